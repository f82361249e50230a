// The TWAIN protocol layer over our manager and scripted sources: loading
// the manager library, the states of opening, enabling and closing, the
// first failure, custom data, the message hook and the log.
#include <filesystem>

#include "tests/acquisition/twain/fixture.h"

using namespace ie;
using namespace twaintest;
namespace fs = std::filesystem;

namespace {

// Restores the manager's folder after a test that points it elsewhere.
struct FolderGuard {
  std::string Saved = IETW_ManagerFolder();
  ~FolderGuard() { IETW_SetManagerFolder(Saved); }
};

plat::TTwainFakeScript Named(const std::string& Name) {
  plat::TTwainFakeScript s;
  s.Name = Name;
  return s;
}

}  // namespace

using TwainProtocol = TwainTest;

TEST_F(TwainProtocol, LoadsTheManagerOnlyFromItsFolderAndOnlyWithItsEntry) {
  FolderGuard guard;
  const std::string built = IETW_ManagerFolder();
  StartLog();
  // No library in the folder: nothing is loaded and only the step's name is
  // logged.
  IETW_SetManagerFolder(fDir.Path().string());
  tgrec g;
  IETW_InitGrec(g);
  g.PTwainShared = &Params().TwainShared;
  EXPECT_FALSE(IETW_LoadSourceManager(g));
  EXPECT_EQ(g.nState, 1);
  EXPECT_EQ(LogLines(), std::vector<std::string>{"IETW_LoadSourceManager"});

  // A library of that name without the entry is released again.
  IETW_SetManagerFolder(TWAIN_NOSYM_FOLDER);
  EXPECT_FALSE(IETW_LoadSourceManager(g));
  EXPECT_EQ(g.nState, 1);
  EXPECT_EQ(Params().TwainShared.hDSMLib, nullptr);
  EXPECT_EQ(Params().TwainShared.DSM_Entry, nullptr);

  // The folder given with its trailing separator gets no second one.
  IETW_SetManagerFolder(built + "/");
  ASSERT_TRUE(IETW_LoadSourceManager(g));
  EXPECT_EQ(g.nState, 2);
  EXPECT_NE(Params().TwainShared.hDSMLib, nullptr);
  // Unloading without force keeps the library for the next acquisition,
  // which finds it in the shared record.
  EXPECT_TRUE(IETW_UnloadSourceManager(g, false));
  EXPECT_EQ(g.nState, 1);
  EXPECT_NE(Params().TwainShared.hDSMLib, nullptr);
  tgrec second;
  IETW_InitGrec(second);
  second.PTwainShared = &Params().TwainShared;
  EXPECT_TRUE(IETW_LoadSourceManager(second));
  EXPECT_EQ(LogLines().back(), "  IETW_LoadSourceManager : already loaded");
  EXPECT_TRUE(IETW_UnloadSourceManager(second, true));
  EXPECT_EQ(Params().TwainShared.hDSMLib, nullptr);
}

TEST_F(TwainProtocol, OpensTheSelectedSourceAndTheDefaultOneForAnUnknownOrMissingName) {
  Serve({Named("Alpha"), Named("Beta")});
  ASSERT_EQ(Params().SourceCount(), 2);
  Params().SetSelectedSource(1);
  const int32_t betaOpens = Source("Beta")->OpenCount();
  tgrec g = OpenManager(Params());
  ASSERT_TRUE(IETW_OpenSource(g));
  EXPECT_EQ(plat::TWGetString(g.SourceId.ProductName), "Beta");
  EXPECT_EQ(Source("Beta")->OpenCount(), betaOpens + 1);
  CloseAll(g);

  // The list names a source the manager no longer has: its default opens.
  fProvider = plat::CreateFakeTwainProvider({Named("Gamma"), Named("Alpha")});
  plat::TwainSourceManager().SetProviders({fProvider});
  g = OpenManager(Params());
  ASSERT_TRUE(IETW_OpenSource(g));
  EXPECT_EQ(plat::TWGetString(g.SourceId.ProductName), "Gamma");
  CloseAll(g);

  // A selection of -1 (what GetDefaultSource gives without sources) names
  // no source: the default one opens instead of the step raising.
  fParams.reset();
  Params().SetSelectedSource(-1);
  EXPECT_EQ(Params().GetSourceName(-1), "");
  g = OpenManager(Params());
  ASSERT_TRUE(IETW_OpenSource(g));
  EXPECT_EQ(plat::TWGetString(g.SourceId.ProductName), "Gamma");
  CloseAll(g);
}

// Serves what Inner serves now, counting how often the sources are listed.
class CountingProvider : public plat::TTwainSourceProvider {
 public:
  std::shared_ptr<plat::TTwainFakeProvider> Inner;
  int32_t Lists = 0;
  std::string Prefix() const override { return Inner->Prefix(); }
  void List(std::vector<TW_IDENTITY>& Out) override {
    ++Lists;
    Inner->List(Out);
  }
  std::shared_ptr<plat::TTwainSource> Open(const TW_IDENTITY& Identity) override { return Inner->Open(Identity); }
};

TEST_F(TwainProtocol, OpeningTakesTheWalkedListingAndStillFindsASourceThatCameLater) {
  auto counting = std::make_shared<CountingProvider>();
  counting->Inner = plat::CreateFakeTwainProvider({Named("Alpha"), Named("Beta")});
  plat::TwainSourceManager().SetProviders({counting});
  ASSERT_EQ(Params().SourceCount(), 2);
  Params().SetSelectedSource(1);
  tgrec g = OpenManager(Params());
  const int32_t before = counting->Lists;
  ASSERT_TRUE(IETW_OpenSource(g));
  EXPECT_EQ(plat::TWGetString(g.SourceId.ProductName), "Beta");
  EXPECT_EQ(counting->Lists, before + 1) << "the sources were listed again to open one just listed";

  // A source that appeared after the walk (chosen in the manager's dialog,
  // say) opens under its name on the same connection.
  counting->Inner = plat::CreateFakeTwainProvider({Named("Gamma"), Named("Alpha"), Named("Beta")});
  TW_IDENTITY gamma{};
  plat::TWSetString(gamma.ProductName, "Gamma");
  ASSERT_TRUE(IETW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_OPENDS, &gamma));
  EXPECT_EQ(plat::TWGetString(gamma.ProductName), "Gamma");
  EXPECT_EQ(counting->Inner->Source("Gamma")->OpenCount(), 1);
  EXPECT_TRUE(IETW_Mgr(g, DG_CONTROL, DAT_IDENTITY, MSG_CLOSEDS, &gamma));
  CloseAll(g);
}

TEST_F(TwainProtocol, EnablingCountsCheckStatusAsSuccessAndCancelOrFailureAsFailure) {
  struct Case {
    plat::TW_UINT16 Answer;
    bool Enabled;
  };
  for (const Case c : {Case{plat::TWRC_SUCCESS, true}, Case{plat::TWRC_CHECKSTATUS, true},
                       Case{plat::TWRC_CANCEL, false}, Case{plat::TWRC_FAILURE, false}}) {
    plat::TTwainFakeScript s = Named("Scanner");
    s.XferReadyOnEnable = false;
    s.Answer = [c](const plat::TTwainFakeCall& call, plat::TW_UINT16 rc) {
      return call.DAT == plat::DAT_USERINTERFACE && call.MSG == plat::MSG_ENABLEDS ? c.Answer : rc;
    };
    Serve(s);
    fParams.reset();
    tgrec g = OpenManager(Params());
    ASSERT_TRUE(IETW_OpenSource(g));
    EXPECT_EQ(IETW_EnableSource(g, 0), c.Enabled) << c.Answer;
    EXPECT_EQ(g.nState, c.Enabled ? 5 : 4);
    EXPECT_EQ(g.nErrDetail, c.Enabled ? ED_NONE : ED_DS_FAILURE);
    CloseAll(g);
    EXPECT_EQ(g.nState, 1);
  }
}

TEST_F(TwainProtocol, DisablingReachesStateFourEvenWhenTheSourceRefuses) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.XferReadyOnEnable = false;
  s.Answer = [](const plat::TTwainFakeCall& call, plat::TW_UINT16 rc) {
    return call.MSG == plat::MSG_DISABLEDS ? plat::TW_UINT16{plat::TWRC_FAILURE} : rc;
  };
  auto src = Serve(s);
  tgrec g = OpenManager(Params());
  ASSERT_TRUE(IETW_OpenSource(g));
  ASSERT_TRUE(IETW_EnableSource(g, 0));
  EXPECT_TRUE(IETW_DisableSource(g));
  EXPECT_EQ(g.nState, 4);
  CloseAll(g);
}

TEST_F(TwainProtocol, KeepsOnlyTheFirstFailureWithItsReturnAndConditionCodes) {
  plat::TTwainFakeScript s = Named("Broken");
  s.FailOpen = true;
  Serve(s);
  tgrec g = OpenManager(Params());
  EXPECT_FALSE(IETW_OpenSource(g));
  EXPECT_EQ(g.nState, 3);
  EXPECT_EQ(g.nErrDetail, ED_DSM_FAILURE);
  EXPECT_EQ(g.nErrRC, plat::TWRC_FAILURE);
  EXPECT_EQ(g.nErrCC, plat::TWCC_OPERATIONERROR);
  IETW_RecordError(g, ED_DS_FAILURE);
  EXPECT_EQ(g.nErrDetail, ED_DSM_FAILURE);
  IETW_ClearError(g);
  IETW_RecordError(g, ED_BAD_CONTYPE);  // not a call's failure: no codes
  EXPECT_EQ(g.nErrDetail, ED_BAD_CONTYPE);
  EXPECT_EQ(g.nErrRC, 0);
  EXPECT_EQ(g.nErrCC, 0);
  CloseAll(g);
  // Below state 3 there is nobody to ask.
  EXPECT_EQ(IETW_GetConditionCode(g), plat::TWCC_SEQERROR);
}

TEST_F(TwainProtocol, ConditionTexts) {
  EXPECT_EQ(IETW_ConditionText(0), "Operation worked.");
  EXPECT_EQ(IETW_ConditionText(11), "Illegal operation for current Source Manager Source state.");
  EXPECT_EQ(IETW_ConditionText(20), IETW_ConditionText(21));
  EXPECT_EQ(IETW_ConditionText(7), "Unknown Condition 7");
  EXPECT_EQ(IETW_ConditionText(400), "Unknown Condition 400");
}

TEST_F(TwainProtocol, CustomDataGoesToTheSourceAtOpeningAndComesBackOnConfirmation) {
  plat::TTwainFakeScript s = Named("Scanner");
  s.XferReadyOnEnable = false;
  auto src = Serve(s);
  // Empty settings send nothing.
  tgrec g = OpenManager(Params());
  ASSERT_TRUE(IETW_OpenSource(g));
  for (const auto& call : src->Calls) EXPECT_NE(call.DAT, plat::DAT_CUSTOMDSDATA);
  // The source's settings of length 0 leave ours as they are.
  Params().SourceSettings()->Write("keep", 4);
  IETW_GetCustomDSData(g);
  EXPECT_EQ(Params().SourceSettings()->Size(), 4);
  CloseAll(g);

  // Settings of ours reach the source when it opens; the source's come back
  // when it confirms its settings dialog.
  g = OpenManager(Params());
  ASSERT_TRUE(IETW_OpenSource(g));
  EXPECT_EQ(std::string(src->Script().CustomData.begin(), src->Script().CustomData.end()), "keep");
  src->Script().CustomData = {'n', 'e', 'w'};
  g.uionly = true;
  ASSERT_TRUE(IETW_EnableSource(g, 0));
  TMessage confirm;
  confirm.Msg = plat::TWM_DSEVENT;
  confirm.WParam = g.SourceId.Id;
  confirm.LParam = plat::MSG_CLOSEDSOK | (1 << 16);  // the source's first enabling
  EXPECT_TRUE(IETW_MessageHook(g, 0, confirm));
  EXPECT_EQ(g.nState, 4);
  ASSERT_EQ(Params().SourceSettings()->Size(), 3);
  EXPECT_EQ(std::memcmp(Params().SourceSettings()->Memory(), "new", 3), 0);
  CloseAll(g);
}

TEST_F(TwainProtocol, TheHookIgnoresATransferReadyWhileATransferRuns) {
  plat::TTwainFakeScript s = Script("Scanner", {plat::MakeFakeTwainImage(8, 4, 24, 1)});
  s.XferReadyOnEnable = true;
  auto src = Serve(s);
  TIEBitmap target;
  tgrec g = OpenManager(Params());
  g.fBitmap = &target;
  ASSERT_TRUE(IETW_OpenSource(g));
  ASSERT_TRUE(IETW_EnableSource(g, 0));  // no window: the event is not posted, the test hands it over
  TMessage ready;
  ready.Msg = plat::TWM_DSEVENT;
  ready.WParam = g.SourceId.Id;
  ready.LParam = plat::MSG_XFERREADY | (1 << 16);
  TMessage other;
  other.Msg = WM_TIMER;
  EXPECT_FALSE(IETW_MessageHook(g, 0, other));
  g.sending = true;
  EXPECT_TRUE(IETW_MessageHook(g, 0, ready));
  EXPECT_EQ(g.nState, 5);
  EXPECT_FALSE(g.transferdone);
  g.sending = false;
  EXPECT_TRUE(IETW_MessageHook(g, 0, ready));
  EXPECT_TRUE(g.transferdone);
  EXPECT_EQ(target.Width(), 8);
  EXPECT_EQ(g.nState, 5);
  // An event of an earlier enabling is not this one's.
  TMessage stale = ready;
  stale.LParam = plat::MSG_CLOSEDSREQ;
  EXPECT_FALSE(IETW_MessageHook(g, 0, stale));
  EXPECT_EQ(g.nState, 5);
  CloseAll(g);
}

TEST_F(TwainProtocol, TheLogHasItsHeaderAndStampedLinesAndNeverStopsAnAcquisition) {
  // Without a name no file is touched.
  IETW_SetLogFile("");
  tgrec g;
  IETW_InitGrec(g);
  IETW_Log("nothing");
  EXPECT_TRUE(fs::is_empty(fDir.Path()));

  StartLog();
  IETW_Log("IETW_Something");
  std::ifstream in(fDir.Path() / "twain.log");
  std::string header, line;
  std::getline(in, header);
  std::getline(in, line);
  EXPECT_EQ(header, "Twain log. Core version 4.1.0 22 2 2012");
  // The local date and time, " : ", the text.
  const size_t at = line.find(" : ");
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(line.substr(at + 3), "IETW_Something");
  EXPECT_GE(std::count(line.begin(), line.begin() + static_cast<long>(at), ':'), 2);

  // A log that cannot be written is skipped: the acquisition goes on.
  IETW_SetLogFile((fDir.Path() / "no such folder" / "twain.log").string());
  Serve(Script("Scanner", {plat::MakeFakeTwainImage(5, 3, 8, 2)}));
  TIEBitmap target;
  EXPECT_TRUE(IETW_Acquire(&target, false, &Params(), nullptr, nullptr, nullptr, &Params().TwainShared, 0, false));
  EXPECT_EQ(target.Width(), 5);
}
