// TWAIN capabilities: FIX32 numbers, the readers over every container
// (including containers that lie about their size), the list setters'
// change sets, the negotiation's order recorded on a scripted source, and
// the cache reader with and without sending first.
#include <cmath>
#include <cstring>

#include "imaging/views/imagegrid.h"
#include "imaging/views/multiimageio.h"
#include "tests/acquisition/twain/fixture.h"

using namespace ie;
using namespace twaintest;
using plat::TTwainCapValue;

namespace {

// Builds a container's raw bytes, packed without padding: value n is written in Sizes[n] bytes.
// There must be at least as many values as sizes, because the value iterator is not checked.
// Bytes({5, 3}, {2, 4}) gives 05 00 03 00 00 00.
std::vector<uint8_t> Bytes(std::initializer_list<uint32_t> Words16and32, std::initializer_list<int> Sizes) {
  std::vector<uint8_t> out;
  auto w = Words16and32.begin();
  for (int size : Sizes) {
    const uint32_t v = *w++;
    // The low byte goes first and bits beyond the size are dropped: 0x1234 in two bytes becomes 34
    // 12.
    for (int i = 0; i < size; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  return out;
}

// Turns a number into the 32-bit item a container holds, to be passed to Bytes with size 4.
uint32_t Fix(double v) { return plat::Fix32ToItem(plat::DoubleToFix32(v)); }

// The capabilities a set call named, in order, a capability named once for
// its run of calls.
std::vector<plat::TW_UINT16> SetOrder(const plat::TTwainFakeSource& Src) {
  std::vector<plat::TW_UINT16> out;
  for (const auto& call : Src.Calls) {
    // The acquire frame is sent as an image layout and has no capability number, so 0xFFFF marks
    // it in the order.
    plat::TW_UINT16 id = 0;
    if (call.DAT == plat::DAT_CAPABILITY && call.MSG == plat::MSG_SET) id = call.Cap;
    else if (call.DAT == plat::DAT_IMAGELAYOUT && call.MSG == plat::MSG_SET) id = 0xFFFF;
    else continue;
    // Repeats are merged only when adjacent: calls for A, A, B, A give A, B, A, so a capability
    // that is sent again later still shows.
    if (out.empty() || out.back() != id) out.push_back(id);
  }
  return out;
}

// Collects every set call for one capability, unmerged and in order. The calls are copied, so the
// result outlives a later clearing of the source's log.
std::vector<plat::TTwainFakeCall> SetsOf(const plat::TTwainFakeSource& Src, plat::TW_UINT16 Cap) {
  std::vector<plat::TTwainFakeCall> out;
  for (const auto& call : Src.Calls)
    if (call.DAT == plat::DAT_CAPABILITY && call.MSG == plat::MSG_SET && call.Cap == Cap) out.push_back(call);
  return out;
}

}  // namespace

using TwainCaps = TwainTest;

TEST_F(TwainCaps, Fix32RoundsToTheNearest65536thAndOverflowsToZero) {
  // Whole is signed and Frac counts 65536ths upwards from it, so negative numbers round down in
  // Whole: -1.5 is -2 plus 0x8000 / 65536.
  struct Case {
    double In;
    int16_t Whole;
    uint16_t Frac;
  };
  // 1/131072 is half of a 65536th and rounds up to Frac 1. 40000 and -40000 do not fit the signed
  // 16-bit whole part and give 0, as NaN does.
  for (const Case c : {Case{0, 0, 0}, Case{1.5, 1, 0x8000}, Case{-1.5, -2, 0x8000}, Case{300, 300, 0},
                       Case{-0.25, -1, 0xC000}, Case{1.0 / 131072, 0, 1}, Case{40000, 0, 0}, Case{-40000, 0, 0},
                       Case{NAN, 0, 0}}) {
    const plat::TW_FIX32 f = plat::DoubleToFix32(c.In);
    EXPECT_EQ(f.Whole, c.Whole) << c.In;
    EXPECT_EQ(f.Frac, c.Frac) << c.In;
  }
  // These values are exact multiples of 1/65536 within the range, so they must come back unchanged
  // and can be compared for equality.
  for (double v : {0.0, 1.5, -1.5, 300.0, -0.25, 32767.5, -32768.0})
    EXPECT_EQ(plat::Fix32ToDouble(plat::DoubleToFix32(v)), v);
}

TEST_F(TwainCaps, ListReadersTakeEveryContainerAndNeverReadPastOne) {
  using plat::TWON_ARRAY;
  using plat::TWON_ENUMERATION;
  using plat::TWON_ONEVALUE;
  using plat::TWON_RANGE;
  const uint16_t F = plat::TWTY_FIX32, U = plat::TWTY_UINT16;
  // Fix32 picks the reader, which has to suit the capability. Items, Current and RangeMax are
  // compared just for cases that are to succeed.
  struct Case {
    const char* What;
    plat::TW_UINT16 Cap;
    plat::TW_UINT16 ConType;
    std::vector<uint8_t> Container;
    bool Fix32;
    bool Ok;
    std::vector<double> Items;
    double Current;
    double RangeMax;
  };
  // An enumeration holds item type, item count, current index, default index and then the items:
  // in the first one index 1 selects 150 out of 75, 150, 300. A range holds type, minimum,
  // maximum, step, default and current, so its current value is 100 and its maximum 600, with no
  // items. The case claiming 1000 items holds two, and the reader must refuse it instead of
  // reading on.
  const std::vector<Case> cases = {
      {"one value", plat::ICAP_CONTRAST, TWON_ONEVALUE, Bytes({F, Fix(150.5)}, {2, 4}), true, true, {150.5}, 150.5, 0},
      {"a negative resolution reads 300", plat::ICAP_XRESOLUTION, TWON_ONEVALUE, Bytes({F, Fix(-5)}, {2, 4}), true,
       true, {300}, 300, 0},
      {"enumeration", plat::ICAP_XRESOLUTION, TWON_ENUMERATION,
       Bytes({F, 3, 1, 0, Fix(75), Fix(150), Fix(300)}, {2, 4, 4, 4, 4, 4, 4}), true, true, {75, 150, 300}, 150, 0},
      {"a current index past the items gives no current value", plat::ICAP_XRESOLUTION, TWON_ENUMERATION,
       Bytes({F, 2, 7, 0, Fix(75), Fix(150)}, {2, 4, 4, 4, 4, 4}), true, true, {75, 150}, 0, 0},
      {"an empty FIX32 enumeration fails", plat::ICAP_XRESOLUTION, TWON_ENUMERATION, Bytes({F, 0, 0, 0}, {2, 4, 4, 4}),
       true, false, {}, 0, 0},
      {"an empty UINT16 enumeration is an empty list", plat::ICAP_PIXELTYPE, TWON_ENUMERATION,
       Bytes({U, 0, 0, 0}, {2, 4, 4, 4}), false, true, {}, 0, 0},
      {"more items claimed than held", plat::ICAP_PIXELTYPE, TWON_ENUMERATION,
       Bytes({U, 1000, 0, 0, 1, 2}, {2, 4, 4, 4, 2, 2}), false, false, {}, 0, 0},
      {"array", plat::ICAP_PIXELTYPE, TWON_ARRAY, Bytes({U, 3, 0, 1, 2}, {2, 4, 2, 2, 2}), false, true, {0, 1, 2}, 0, 0},
      {"range", plat::ICAP_XRESOLUTION, TWON_RANGE,
       Bytes({F, Fix(50), Fix(600), Fix(1), Fix(75), Fix(100)}, {2, 4, 4, 4, 4, 4}), true, true, {}, 100, 600},
      {"a short range", plat::ICAP_XRESOLUTION, TWON_RANGE, Bytes({F, Fix(50)}, {2, 4}), true, false, {}, 0, 0},
      {"an unknown container", plat::ICAP_XRESOLUTION, 9, Bytes({F, Fix(50)}, {2, 4}), true, false, {}, 0, 0},
      {"an unknown item type", plat::ICAP_XRESOLUTION, TWON_ONEVALUE, Bytes({99, 5}, {2, 4}), true, false, {}, 0, 0},
  };
  for (const Case& c : cases) {
    plat::TTwainFakeScript s;
    s.Name = "Scanner";
    // A raw capability hands the reader the bytes as written here, which allows containers that
    // are cut short or contradict themselves.
    s.RawCaps[c.Cap] = {c.ConType, c.Container};
    Serve(s);
    // Dropped so that the next call to Params starts with a new object and nothing cached in the
    // previous case carries over.
    fParams.reset();
    tgrec g = OpenSource(Params());
    TIEDoubleList doubles;
    TIEIntegerList integers;
    // Both readers are held to the same table, each filling its own list type; the list of the
    // other type stays unused.
    const bool ok = c.Fix32 ? GetFix32asDouble(g, &doubles, c.Cap) : GetUINT16asInteger(g, &integers, c.Cap);
    EXPECT_EQ(ok, c.Ok) << c.What;
    if (ok) {
      std::vector<double> items;
      for (int32_t i = 0; i < (c.Fix32 ? doubles.Count() : integers.Count()); ++i)
        items.push_back(c.Fix32 ? doubles.GetItem(i) : integers.GetItem(i));
      EXPECT_EQ(items, c.Items) << c.What;
      EXPECT_EQ(c.Fix32 ? doubles.CurrentValue() : integers.CurrentValue(), c.Current) << c.What;
      EXPECT_EQ(c.Fix32 ? doubles.RangeMax() : integers.RangeMax(), c.RangeMax) << c.What;
    }
    CloseAll(g);
  }
}

TEST_F(TwainCaps, OneValueReadersNeedAOneValueAndLeaveTheVariableOtherwise) {
  plat::TTwainFakeScript s;
  s.Name = "Scanner";
  s.Caps[plat::CAP_CAPTION] = TTwainCapValue::Str("Page one");
  s.Caps[plat::ICAP_GAMMA] = TTwainCapValue::One(plat::TWTY_FIX32, 1.8);
  s.Caps[plat::CAP_XFERCOUNT] = TTwainCapValue::One(plat::TWTY_INT16, -1);
  // This value does not fit in 16 bits, so a reader that passed through a shorter integer would be
  // caught. The -1 above does the same for the sign.
  s.Caps[plat::ICAP_AUTODISCARDBLANKPAGES] = TTwainCapValue::One(plat::TWTY_INT32, -70000);
  s.RawCaps[plat::CAP_AUTHOR] = {plat::TWON_ONEVALUE, {plat::TWTY_STR255, 0, 'a', 'b', 'c'}};  // no terminating zero
  Serve(s);
  tgrec g = OpenSource(Params());
  std::string text;
  EXPECT_TRUE(GetOneStringCapability(g, text, plat::CAP_CAPTION));
  EXPECT_EQ(text, "Page one");
  EXPECT_TRUE(GetOneStringCapability(g, text, plat::CAP_AUTHOR));
  EXPECT_EQ(text, "abc");
  double gamma = 0;
  EXPECT_TRUE(GetOneFIX32asDouble(g, gamma, plat::ICAP_GAMMA));
  // 1.8 is no multiple of 1/65536, so the value that comes back can differ by a rounding step.
  EXPECT_NEAR(gamma, 1.8, 1.0 / 65536);
  int16_t count = 0;
  EXPECT_TRUE(GetOneINT16Capability(g, count, plat::CAP_XFERCOUNT));
  EXPECT_EQ(count, -1);
  int32_t discard = 0;
  EXPECT_TRUE(GetOneINT32Capability(g, discard, plat::ICAP_AUTODISCARDBLANKPAGES));
  EXPECT_EQ(discard, -70000);
  // Starts as true so that the check after the two failing reads would notice a variable reset to
  // false.
  bool flag = true;
  EXPECT_FALSE(GetOneBoolCapability(g, flag, plat::ICAP_XFERMECH));  // an enumeration
  EXPECT_FALSE(GetOneBoolCapability(g, flag, plat::CAP_DUPLEX));      // unknown to the source
  EXPECT_TRUE(flag);
  CloseAll(g);
}

TEST_F(TwainCaps, ListSettersSendWhatTheChangeSetNamesAndKnownCapabilitiesOnly) {
  plat::TTwainFakeScript s;
  s.Name = "Scanner";
  // The arguments are minimum, maximum, step and current value, after the item type.
  s.Caps[plat::ICAP_XRESOLUTION] = TTwainCapValue::Range(plat::TWTY_FIX32, 50, 600, 1, 100);
  s.Caps[plat::ICAP_PIXELTYPE] = TTwainCapValue::Enum(plat::TWTY_UINT16, {0, 1, 2}, 2);
  auto src = Serve(s);
  tgrec g = OpenSource(Params());
  TIEIntegerList types;
  // No change flags: nothing is sent, the support test's answer is the result.
  src->Calls.clear();
  EXPECT_TRUE(SetIntegerAsUINT16Capability(g, &types, plat::ICAP_PIXELTYPE));
  EXPECT_TRUE(SetsOf(*src, plat::ICAP_PIXELTYPE).empty());
  // Items whose current value is not among them: current index -1.
  types.Add(0);
  types.Add(1);
  types.SetCurrentValue(2);
  src->Calls.clear();
  SetIntegerAsUINT16Capability(g, &types, plat::ICAP_PIXELTYPE);
  auto sets = SetsOf(*src, plat::ICAP_PIXELTYPE);
  // A changed item list and a changed current value make two calls: first the enumeration 0, 1,
  // then the single value 2. The enumeration carries index -1 because 2 is not among its items.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].ConType, plat::TWON_ENUMERATION);
  EXPECT_EQ(sets[0].Items, (std::vector<double>{0, 1}));
  EXPECT_EQ(sets[0].CurrentIndex, -1);
  EXPECT_EQ(sets[1].ConType, plat::TWON_ONEVALUE);
  EXPECT_EQ(sets[1].Value, 2);
  // Sending leaves the change set as it was.
  EXPECT_TRUE(types.Changed().Contains(ielItems));
  // The range goes as a range, after the current value.
  TIEDoubleList res;
  res.SetRangeMin(75);
  res.SetRangeMax(300);
  res.SetRangeStep(25);
  res.SetCurrentValue(150);
  src->Calls.clear();
  EXPECT_TRUE(SetDoubleAsFIX32Capability(g, &res, plat::ICAP_XRESOLUTION));
  sets = SetsOf(*src, plat::ICAP_XRESOLUTION);
  // For a range the single value goes first. The range follows with 75, 300, 25 as minimum,
  // maximum and step, and carries the current value 150 as well.
  ASSERT_EQ(sets.size(), 2u);
  EXPECT_EQ(sets[0].ConType, plat::TWON_ONEVALUE);
  EXPECT_EQ(sets[1].ConType, plat::TWON_RANGE);
  EXPECT_EQ(sets[1].Items, (std::vector<double>{75, 300, 25}));
  EXPECT_EQ(sets[1].Value, 150);
  // A capability the source does not know is never set.
  src->Calls.clear();
  // The setter tests for support before sending, so the failure comes without a set call reaching
  // the source.
  EXPECT_FALSE(SetOneUINT16Capability(g, 1, plat::ICAP_ORIENTATION));
  EXPECT_TRUE(SetsOf(*src, plat::ICAP_ORIENTATION).empty());
  CloseAll(g);
}

// A source that knows every capability of the negotiation.
plat::TTwainFakeScript EveryCapability() {
  plat::TTwainFakeScript s;
  s.Name = "Everything";
  // The capabilities are grouped by the item type they are exchanged in. Their values start at
  // zero, so a setting that differs from zero later must have been sent or stored by a test.
  for (plat::TW_UINT16 id : {plat::ICAP_AUTOBRIGHT, plat::ICAP_UNDEFINEDIMAGESIZE, plat::CAP_FEEDERENABLED,
                             plat::CAP_AUTOFEED, plat::ICAP_AUTOMATICDESKEW, plat::ICAP_AUTOMATICBORDERDETECTION,
                             plat::ICAP_AUTOMATICROTATE, plat::CAP_AUTOSCAN, plat::CAP_INDICATORS,
                             plat::CAP_DUPLEXENABLED})
    s.Caps[id] = TTwainCapValue::One(plat::TWTY_BOOL, 0);
  for (plat::TW_UINT16 id : {plat::ICAP_BRIGHTNESS, plat::ICAP_CONTRAST, plat::ICAP_THRESHOLD, plat::ICAP_ROTATION,
                             plat::ICAP_XRESOLUTION, plat::ICAP_YRESOLUTION, plat::ICAP_XSCALING, plat::ICAP_YSCALING,
                             plat::ICAP_HIGHLIGHT, plat::ICAP_SHADOW})
    s.Caps[id] = TTwainCapValue::One(plat::TWTY_FIX32, 0);
  for (plat::TW_UINT16 id : {plat::ICAP_PIXELTYPE, plat::ICAP_BITDEPTH, plat::ICAP_FILTER, plat::ICAP_SUPPORTEDSIZES,
                             plat::ICAP_ORIENTATION})
    s.Caps[id] = TTwainCapValue::One(plat::TWTY_UINT16, 0);
  s.Caps[plat::ICAP_AUTODISCARDBLANKPAGES] = TTwainCapValue::One(plat::TWTY_INT32, 0);
  // Units in centimetres and planar pixels: both are set back.
  s.Caps[plat::ICAP_UNITS] = TTwainCapValue::Enum(plat::TWTY_UINT16, {0, 1}, 1);
  s.Caps[plat::ICAP_PLANARCHUNKY] = TTwainCapValue::Enum(plat::TWTY_UINT16, {0, 1}, 1);
  return s;
}

TEST_F(TwainCaps, TheNegotiationSendsItsThirtyThreeItemsInTheirOrder) {
  auto src = Serve(EveryCapability());
  TIETwainParams& p = Params();
  TIETWSourceCaps& c = p.Capabilities();
  // Marks the cache as filled, so that reading a setting does not first fetch the source's values.
  p.SetCapabilitiesValid(true);
  // A list is sent when its change set names something, so each list of the negotiation gets a
  // current value here; one left untouched would be missing from the expected order.
  c.fPixelType->SetCurrentValue(2);
  c.fBitDepth->SetCurrentValue(24);
  c.fAutoBright = true;
  c.fBrightness->SetCurrentValue(10);
  c.fUndefinedImageSize = true;
  c.fContrast->SetCurrentValue(20);
  c.fFilter = ietwGreen;
  c.fThreshold->SetCurrentValue(128);
  c.fRotation->SetCurrentValue(90);
  c.fXResolution->SetCurrentValue(300);
  c.fYResolution->SetCurrentValue(300);
  c.fXScaling->SetCurrentValue(1);
  c.fYScaling->SetCurrentValue(1);
  c.fAutoFeed = c.fAutoDeskew = c.fAutoBorderDetection = c.fAutoRotate = true;
  c.fAutoDiscardBlankPages = 1024;
  c.fHighlight = 250;
  c.fShadow = 5;
  c.fAcceptedImages = 3;
  c.fStandardSize->SetCurrentValue(1);
  c.fOrientation->SetCurrentValue(0);
  c.fAcquireFrameEnabled = true;
  // Left, top, right and bottom in inches; the right edge of 4.5 is checked on the source at the
  // end.
  c.fAcquireFrame = TIEDRect{0.5, 1, 4.5, 6};
  StartLog();
  tgrec g = OpenSource(p);
  g.TransferMode = tmBuffered;
  // Opening the source may already have made calls, so the record starts empty here. The log's
  // length is taken for the same reason, and lines before it are skipped.
  src->Calls.clear();
  const size_t logged = LogLines().size();
  EXPECT_TRUE(IETW_SetCapabilities(g));

  using namespace plat;
  // The order is part of what is tested, so an item added to or moved in the negotiation has to be
  // changed here and in the list of log names below.
  const std::vector<TW_UINT16> expected = {
      ICAP_PIXELTYPE,  ICAP_BITDEPTH,       ICAP_UNITS,          ICAP_AUTOBRIGHT,     ICAP_BRIGHTNESS,
      ICAP_UNDEFINEDIMAGESIZE, ICAP_CONTRAST, ICAP_FILTER,       ICAP_THRESHOLD,      ICAP_ROTATION,
      ICAP_PIXELFLAVOR, ICAP_COMPRESSION,   ICAP_XRESOLUTION,    ICAP_YRESOLUTION,    ICAP_XSCALING,
      ICAP_YSCALING,   ICAP_PLANARCHUNKY,   ICAP_XFERMECH,       CAP_FEEDERENABLED,   CAP_AUTOFEED,
      ICAP_AUTOMATICDESKEW, ICAP_AUTOMATICBORDERDETECTION, ICAP_AUTOMATICROTATE, ICAP_AUTODISCARDBLANKPAGES,
      ICAP_HIGHLIGHT,  ICAP_SHADOW,         CAP_AUTOSCAN,        CAP_XFERCOUNT,       ICAP_SUPPORTEDSIZES,
      ICAP_ORIENTATION, CAP_INDICATORS,     CAP_DUPLEXENABLED,   0xFFFF /* the frame */};
  EXPECT_EQ(SetOrder(*src), expected);

  std::vector<std::string> names;
  const auto lines = LogLines();
  const std::string prefix = "  IETW_SetCapabilities : ";
  // Other log lines are passed over: rfind with position 0 matches only a line that begins with
  // the prefix, and the rest of the line is the name.
  for (size_t i = logged; i < lines.size(); ++i)
    if (lines[i].rfind(prefix, 0) == 0) names.push_back(lines[i].substr(prefix.size()));
  // The same 33 steps as logged, followed by a closing "end". Two of them also name the value they
  // send.
  const std::vector<std::string> expectedNames = {
      "ICAP_PIXELTYPE", "ICAP_BITDEPTH", "ICAP_UNITS", "ICAP_AUTOBRIGHT", "ICAP_BRIGHTNESS",
      "ICAP_UNDEFINEDIMAGESIZE", "ICAP_CONTRAST", "ICAP_FILTER", "ICAP_THRESHOLD", "ICAP_ROTATION",
      "ICAP_PIXELFLAVOR", "ICAP_COMPRESSION", "ICAP_XRESOLUTION", "ICAP_YRESOLUTION", "ICAP_XSCALING",
      "ICAP_YSCALING", "TWPC_CHUNKY - ICAP_PLANARCHUNKY", "TWSX_MEMORY - ICAP_XFERMECH", "CAP_FEEDERENABLED",
      "CAP_AUTOFEED", "ICAP_AUTOMATICDESKEW", "ICAP_AUTOMATICBORDERDETECTION", "ICAP_AUTOMATICROTATE",
      "ICAP_AUTODISCARDBLANKPAGES", "ICAP_HIGHLIGHT", "ICAP_SHADOW", "CAP_AUTOSCAN", "CAP_XFERCOUNT",
      "ICAP_SUPPORTEDSIZES", "ICAP_ORIENTATION", "CAP_INDICATORS", "CAP_DUPLEXENABLED", "SETACQUIREFRAME", "end"};
  EXPECT_EQ(names, expectedNames);

  // What went with some of them.
  EXPECT_EQ(SetsOf(*src, ICAP_FILTER).front().Value, 1);  // green is 1
  // The last set call counts here, since it decides which unit the source is left with; the script
  // started it in centimetres.
  EXPECT_EQ(SetsOf(*src, ICAP_UNITS).back().Value, TWUN_INCHES);
  EXPECT_EQ(SetsOf(*src, ICAP_PLANARCHUNKY).back().Value, TWPC_CHUNKY);
  // The number of accepted images, 3, is what is sent as the transfer count.
  EXPECT_EQ(SetsOf(*src, CAP_XFERCOUNT).front().Value, 3);
  EXPECT_EQ(g.TransferMode, tmBuffered);
  TW_FRAME frame{};
  // The frame is read from the source's own state, which shows that it was stored there and not
  // just sent.
  ASSERT_TRUE(src->Script().HasFrame);
  frame = src->Script().Frame;
  EXPECT_EQ(Fix32ToDouble(frame.Right), 4.5);
  CloseAll(g);
}

TEST_F(TwainCaps, TheNegotiationFallsBackAndSendsOnlyChangedLists) {
  using namespace plat;
  // A plain source: the capabilities every source of ours has, and pixel
  // types (without them a buffered transfer becomes native).
  plat::TTwainFakeScript plain;
  plain.Name = "Plain";
  // The source offers grey and RGB and starts in grey, so RGB arriving below must come from the
  // negotiation.
  plain.Caps[ICAP_PIXELTYPE] = TTwainCapValue::Enum(TWTY_UINT16, {TWPT_GRAY, TWPT_RGB}, TWPT_GRAY);
  auto src = Serve(plain);
  TIETwainParams& p = Params();
  p.SetCapabilitiesValid(true);
  p.Capabilities().fPixelType->SetCurrentValue(TWPT_CMY);  // above RGB: RGB is sent
  tgrec g = OpenSource(p);
  g.TransferMode = tmBuffered;
  src->Calls.clear();
  IETW_SetCapabilities(g);
  // The pixel type is the one list changed. The other four go out although nothing in the settings
  // asked for them.
  EXPECT_EQ(SetOrder(*src),
            (std::vector<TW_UINT16>{ICAP_PIXELTYPE, ICAP_PIXELFLAVOR, ICAP_COMPRESSION, ICAP_XFERMECH, CAP_INDICATORS}));
  EXPECT_EQ(SetsOf(*src, ICAP_PIXELTYPE).front().Value, TWPT_RGB);
  // The replacement is written back to the cache as well, so the settings agree with what the
  // source was told.
  EXPECT_EQ(p.Capabilities().fPixelType->CurrentValue(), TWPT_RGB);
  EXPECT_EQ(g.TransferMode, tmBuffered);
  EXPECT_FALSE(g.BWToInvert);
  CloseAll(g);

  // Without memory transfers a buffered request becomes native; a file
  // request stays; white-as-zero pixels ask for inverting.
  plat::TTwainFakeScript old;
  old.Name = "Old";
  old.Caps[ICAP_PIXELTYPE] = plain.Caps[ICAP_PIXELTYPE];
  // Memory is absent from the offered mechanisms, which forces the fallback for a buffered
  // request, while file is offered and can stay.
  old.Caps[ICAP_XFERMECH] = TTwainCapValue::Enum(TWTY_UINT16, {TWSX_NATIVE, TWSX_FILE}, TWSX_NATIVE);
  old.Caps[ICAP_PIXELFLAVOR] = TTwainCapValue::Enum(TWTY_UINT16, {TWPF_VANILLA}, TWPF_VANILLA);
  Serve(old);
  fParams.reset();
  Params().SetCapabilitiesValid(true);
  // Each pair is the mode asked for and the mode expected. The source is opened anew for each,
  // because the negotiation changes the mode in the session record.
  for (const auto& [asked, got] : {std::pair{tmBuffered, tmNative}, std::pair{tmFile, tmFile}, std::pair{tmNative, tmNative}}) {
    g = OpenSource(Params());
    g.TransferMode = asked;
    IETW_SetCapabilities(g);
    EXPECT_EQ(g.TransferMode, got) << asked;
    EXPECT_TRUE(g.BWToInvert);
    CloseAll(g);
  }

  // In compatibility mode nothing is sent and the transfer is by file.
  src = Serve(plain);
  fParams.reset();
  Params().SetCapabilitiesValid(true);
  Params().SetCompatibilityMode(true);
  g = OpenSource(Params());
  g.TransferMode = tmBuffered;
  src->Calls.clear();
  IETW_SetCapabilities(g);
  EXPECT_TRUE(SetOrder(*src).empty());
  // The buffered request is overruled too, although this source supports memory transfers, as the
  // first part showed.
  EXPECT_EQ(g.TransferMode, tmFile);
  CloseAll(g);
}

TEST_F(TwainCaps, TheCacheReaderMirrorsTheSourceOrKeepsPendingSettings) {
  using namespace plat;
  plat::TTwainFakeScript s;
  s.Name = "Scanner";
  s.Caps[ICAP_XRESOLUTION] = TTwainCapValue::Enum(TWTY_FIX32, {100, 200, 300}, 100);
  // Both axes offer the same list; the other capabilities are left out on purpose where the
  // fallbacks are checked below.
  s.Caps[ICAP_YRESOLUTION] = s.Caps[ICAP_XRESOLUTION];
  s.Caps[ICAP_PHYSICALWIDTH] = TTwainCapValue::One(TWTY_FIX32, 8.5, false);
  s.Caps[CAP_FEEDERENABLED] = TTwainCapValue::One(TWTY_BOOL, 1);
  s.Caps[ICAP_FILTER] = TTwainCapValue::One(TWTY_UINT16, 8);
  auto src = Serve(s);
  TIETwainParams& p = Params();
  // Reading a getter fills the cache once; a second read asks nothing.
  EXPECT_FALSE(p.CapabilitiesValid());
  // The first getter finds the cache invalid and fills it from the source, which is why the flag
  // changes between the two checks.
  EXPECT_EQ(p.XResolution()->Count(), 3);
  EXPECT_TRUE(p.CapabilitiesValid());
  // Taken after the fill, so an unchanged count shows that the next getter was answered from the
  // cache.
  const int32_t opens = src->OpenCount();
  EXPECT_EQ(p.PhysicalWidth(), 8.5);
  EXPECT_EQ(src->OpenCount(), opens);
  // Mirrored: the lists carry no change, the fallbacks stand for what the
  // source does not know.
  EXPECT_TRUE(p.XResolution()->Changed().Empty());
  EXPECT_EQ(p.XResolution()->CurrentValue(), 100);
  EXPECT_TRUE(p.FeederEnabled());
  // The source's filter value 8 reads as black.
  EXPECT_EQ(p.Filter(), ietwBlack);
  // From here on most values are fallbacks for capabilities missing from the script: gamma 2.2, a
  // scaling list holding just 1.0, and -2 for discarding blank pages.
  EXPECT_EQ(p.Gamma(), 2.2);
  EXPECT_EQ(p.XScaling()->Count(), 1);
  EXPECT_EQ(p.XScaling()->GetItem(0), 1.0);
  EXPECT_EQ(p.Orientation()->Count(), 1);
  EXPECT_EQ(p.AcceptedImages(), -1);  // every source of ours answers CAP_XFERCOUNT
  EXPECT_EQ(p.AutoDiscardBlankPages(), -2);
  EXPECT_TRUE(p.ProgressIndicators());

  // Update sends the pending settings first and keeps them pending.
  p.XResolution()->SetCurrentValue(200);
  src->Calls.clear();
  // The pending 200 must be sent before the source is read; the other way round, the source's 100
  // would replace it.
  p.Update();
  EXPECT_EQ(SetsOf(*src, ICAP_XRESOLUTION).size(), 1u);
  EXPECT_EQ(p.XResolution()->CurrentValue(), 200);
  // Still marked as changed, so the value will be sent again at the next negotiation. An explicit
  // read, as below, is what clears the mark.
  EXPECT_TRUE(p.XResolution()->Changed().Contains(ielCurrentValue));
  // Reading again mirrors the source, which now says 200.
  EXPECT_TRUE(p.GetFromScanner());
  EXPECT_EQ(p.XResolution()->CurrentValue(), 200);
  EXPECT_TRUE(p.XResolution()->Changed().Empty());

  // A source that cannot be opened: false, the cache keeps its values.
  src->Script().FailOpen = true;
  // The read gives up before touching the cache, so the three resolutions and the width of 8.5
  // from the earlier read remain.
  EXPECT_FALSE(p.GetFromScanner());
  EXPECT_EQ(p.XResolution()->Count(), 3);
  EXPECT_EQ(p.PhysicalWidth(), 8.5);

  // Compatibility mode reads only the resolutions.
  src->Script().FailOpen = false;
  fParams.reset();
  Params().SetCompatibilityMode(true);
  EXPECT_TRUE(Params().GetFromScanner());
  EXPECT_EQ(Params().XResolution()->Count(), 3);
  // Read straight from the stored capabilities. It is 0 although the source would answer 8.5,
  // which shows that the width was not asked for.
  EXPECT_EQ(Params().Capabilities().fPhysicalWidth, 0);
  EXPECT_TRUE(Params().FileTransfer());
}

// Settings stored before the cache is first filled stay as they were set
// (the fill only gives the source's values to what nobody set); reading
// the source explicitly mirrors it again. A grid's settings start with the
// feeder, automatic feed and duplex, which the fill keeps too.
TEST_F(TwainCaps, SettingsStoredBeforeTheFirstFillSurviveIt) {
  using namespace plat;
  // Almost everything here is zero or off, so a value that survives below can only be the one
  // stored through the setters.
  auto src = Serve(EveryCapability());
  // Switched on at the source because the stored setting is off; with both off the check could not
  // tell them apart.
  src->Script().Caps[CAP_INDICATORS] = TTwainCapValue::One(TWTY_BOOL, 1);
  TIETwainParams& p = Params();
  p.SetFeederEnabled(true);
  p.SetAutoDeskew(true);
  p.SetAutoDiscardBlankPages(1024);
  p.SetFilter(ietwBlue);
  p.SetHighlight(250);
  p.SetAcceptedImages(3);
  p.SetAutoScan(true);
  p.SetProgressIndicators(false);
  p.SetDuplexEnabled(true);
  p.SetAcquireFrameEnabled(true);
  p.SetAcquireFrameRight(4.5);
  // Storing a setting does not fill the cache, so all of the setters above ran before the first
  // fill.
  ASSERT_FALSE(p.CapabilitiesValid());
  EXPECT_EQ(p.XResolution()->Count(), 1);  // the fill
  EXPECT_TRUE(p.CapabilitiesValid());
  EXPECT_TRUE(p.FeederEnabled());
  EXPECT_TRUE(p.AutoDeskew());
  EXPECT_EQ(p.AutoDiscardBlankPages(), 1024);
  EXPECT_EQ(p.Filter(), ietwBlue);
  EXPECT_EQ(p.Highlight(), 250);
  EXPECT_EQ(p.AcceptedImages(), 3);
  EXPECT_TRUE(p.AutoScan());
  EXPECT_FALSE(p.ProgressIndicators());
  EXPECT_TRUE(p.DuplexEnabled());
  EXPECT_EQ(p.AcquireFrameRight(), 4.5);
  // Untouched settings took the source's values.
  EXPECT_FALSE(p.AutoFeed());
  // The script's value, taken over because no setter touched the shadow.
  EXPECT_EQ(p.Shadow(), 0);
  // A copy keeps what was set through the fill of its own cache.
  TIETwainParams copy(nullptr);
  // The copy must take along which settings were stored, not just their values, or filling its own
  // cache would replace them with the source's.
  copy.Assign(&p);
  EXPECT_TRUE(copy.FeederEnabled());
  EXPECT_EQ(copy.Filter(), ietwBlue);
  // The settings reach the source at the acquisition.
  tgrec g = OpenSource(p);
  src->Calls.clear();
  IETW_SetCapabilities(g);
  // Checked first because back() on an empty vector is undefined.
  ASSERT_FALSE(SetsOf(*src, CAP_FEEDERENABLED).empty());
  EXPECT_EQ(SetsOf(*src, CAP_FEEDERENABLED).back().Value, 1);
  EXPECT_EQ(SetsOf(*src, CAP_XFERCOUNT).back().Value, 3);
  CloseAll(g);
  // Read explicitly, the cache mirrors the source (which holds what was
  // sent to it), also where a setting was stored meanwhile.
  p.SetShadow(7);
  // An explicit read differs from the first fill: the shadow of 7 stored just before gives way to
  // the source's 0. Feeder and filter keep their values because the negotiation had sent them to
  // the source.
  EXPECT_TRUE(p.GetFromScanner());
  EXPECT_EQ(p.Shadow(), 0);
  EXPECT_TRUE(p.FeederEnabled());
  EXPECT_EQ(p.Filter(), ietwBlue);

  TRedarAzMView grid(nullptr);
  {
    // Made for the grid's input and output object, in a block of its own so that it is destroyed
    // before the grid.
    TIETwainParams owned(grid.MIO());
    EXPECT_TRUE(owned.FeederEnabled());
    // This is the telling check: automatic feed was off in the settings sent before, so it is on
    // here because a grid's settings start that way and not because the source says so.
    EXPECT_TRUE(owned.AutoFeed());
    EXPECT_TRUE(owned.DuplexEnabled());
    EXPECT_TRUE(owned.CapabilitiesValid());
  }
}
