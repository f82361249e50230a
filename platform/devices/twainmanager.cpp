// Our TWAIN source manager: application connections, the source list, the
// default source and the user's choice, opening and closing sources, and
// the routing of source triplets.
#include "platform/devices/twainmanager.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/devices/twainfake.h"

namespace plat {

// Takes each triplet through Entry, which sends those without a destination to ManagerEntry and
// hands the rest to the open source they name. All state hangs off the session map: MSG_OPENDSM
// creates a session, later calls find it by the application's Id, and it holds the listing
// snapshot, the open sources and the condition code that the next DAT_STATUS reads. Sources must
// be closed before their session can be. Source Ids and the default source belong to the manager,
// so all connections share them.
void TWSetString(char (&Field)[34], const std::string& Text) {
  std::memset(Field, 0, sizeof Field);
  std::memcpy(Field, Text.data(), std::min<size_t>(Text.size(), sizeof Field - 1));
}

std::string TWGetString(const char (&Field)[34]) { return std::string(Field, strnlen(Field, sizeof Field)); }

struct TTwainManager::TOpenSource : TTwainSourceSite {
  TTwainManager* Manager = nullptr;
  TW_IDENTITY Id{};
  std::shared_ptr<TTwainSource> Source;
  uintptr_t Window = 0;

  const TW_IDENTITY& Identity() const override { return Id; }
  void PostEvent(TW_UINT32 Event) override {
    // Without a window or a host callback the event is dropped. The source's manager Id travels as
    // WParam.
    if (Window != 0 && Manager->fHost.PostMessage)
      Manager->fHost.PostMessage(Window, TWM_DSEVENT, Id.Id, static_cast<intptr_t>(Event));
  }
};

TTwainManager::TTwainManager() = default;

TTwainManager::~TTwainManager() { CloseConnections(); }

void TTwainManager::CloseConnections() {
  // Sources are closed while their TOpenSource still exists, because each holds it as its site
  // until Close; only then does clearing the map destroy them.
  for (auto& [id, session] : fSessions)
    for (auto& [sid, open] : session.Sources) open->Source->Close();
  fSessions.clear();
}

void TTwainManager::SetProviders(std::vector<std::shared_ptr<TTwainSourceProvider>> Providers) {
  fProviders = std::move(Providers);
  // A flag of its own, not a test for an empty vector, so that setting no providers at all is kept
  // and the default ones don't come back.
  fProvidersSet = true;
  fDefaultSource.clear();
}

const std::vector<std::shared_ptr<TTwainSourceProvider>>& TTwainManager::Providers() {
  EnsureProviders();
  return fProviders;
}

void TTwainManager::EnsureProviders() {
  if (fProvidersSet) return;
  fProviders = DefaultTwainProviders();
  fProvidersSet = true;
}

TW_UINT32 TTwainManager::SourceId(const std::string& Key) {
  auto it = fSourceIds.find(Key);
  if (it != fSourceIds.end()) return it->second;
  // Ids start at 1, which leaves 0 free to mean "no Id given" in MSG_OPENDS.
  const TW_UINT32 id = fNextSourceId++;
  fSourceIds.emplace(Key, id);
  return id;
}

std::vector<TTwainManager::TListed> TTwainManager::ListSources() {
  EnsureProviders();
  std::vector<TListed> out;
  std::map<std::string, int> used;
  for (const auto& provider : fProviders) {
    if (!provider) continue;
    std::vector<TW_IDENTITY> ids;
    provider->List(ids);
    for (const TW_IDENTITY& original : ids) {
      TW_IDENTITY id = original;
      // Two sources of one name (two scanners of a model) are told apart by
      // a number, within the 33 characters a name may have.
      std::string name = TWGetString(id.ProductName);
      // The count is raised after the test: the first "X" sees 0 and keeps its name, the second
      // sees 1 and becomes "X (2)". That suffix takes 4 characters, so a long name is cut to 29 to
      // stay within 33.
      if (!name.empty() && used[name]++ > 0) {
        const std::string suffix = " (" + std::to_string(used[name]) + ")";
        name = name.substr(0, 33 - suffix.size()) + suffix;
        TWSetString(id.ProductName, name);
      }
      id.Id = SourceId(provider->Prefix() + ":" + name);
      // Both identities are kept: the application sees the manager's Id and numbered name, while
      // the provider can only find its source by the identity it gave.
      out.push_back({id, original, provider});
    }
  }
  return out;
}

TW_UINT16 TTwainManager::Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                               TW_MEMREF Data) {
  try {
    if (!Origin) return TWRC_FAILURE;
    if (!Dest) {
      if (DG != DG_CONTROL) return TWRC_FAILURE;
      return ManagerEntry(Origin, DAT, MSG, Data);
    }
    auto session = fSessions.find(TW_UINT32{Origin->Id});
    // With no session there is nowhere to store a condition code, so the caller gets only the
    // failure.
    if (session == fSessions.end()) return TWRC_FAILURE;
    auto open = session->second.Sources.find(TW_UINT32{Dest->Id});
    if (open == session->second.Sources.end()) {
      session->second.Condition = TWCC_BADDEST;
      return TWRC_FAILURE;
    }
    TOpenSource& src = *open->second;
    // The window is noted before the source sees the triplet, so an event posted while it is being
    // enabled already goes there. A null hParent falls back to the window given at MSG_OPENDSM.
    if (DG == DG_CONTROL && DAT == DAT_USERINTERFACE && (MSG == MSG_ENABLEDS || MSG == MSG_ENABLEDSUIONLY) && Data) {
      const auto* ui = static_cast<const TW_USERINTERFACE*>(Data);
      src.Window = ui->hParent ? reinterpret_cast<uintptr_t>(ui->hParent) : session->second.Parent;
    }
    std::shared_ptr<TTwainSource> keep = src.Source;  // the call may close it
    return keep->Entry(DG, DAT, MSG, Data);
  } catch (...) {
    return TWRC_FAILURE;  // the protocol's entry point: its failure code is the answer the caller reads
  }
}

TW_UINT16 TTwainManager::ManagerEntry(TW_IDENTITY* Origin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) {
  auto session = fSessions.find(TW_UINT32{Origin->Id});
  if (DAT == DAT_PARENT && MSG == MSG_OPENDSM) {
    // An identity whose Id still names a live session can't open a second one; another connection
    // needs an identity with a different Id.
    if (session != fSessions.end()) {
      session->second.Condition = TWCC_SEQERROR;
      return TWRC_FAILURE;
    }
    TSession s;
    // Data points to the window handle, it is not the handle itself.
    s.Parent = Data ? *static_cast<const uintptr_t*>(Data) : 0;
    const TW_UINT32 id = fNextAppId++;
    Origin->Id = id;
    fSessions.emplace(id, std::move(s));
    return TWRC_SUCCESS;
  }
  if (session == fSessions.end()) return TWRC_FAILURE;
  TSession& s = session->second;
  switch (DAT) {
    case DAT_PARENT:
      if (MSG != MSG_CLOSEDSM) break;
      if (!s.Sources.empty()) {
        s.Condition = TWCC_SEQERROR;
        return TWRC_FAILURE;
      }
      // This destroys the session that s refers to, so nothing may touch s afterwards.
      fSessions.erase(session);
      return TWRC_SUCCESS;
    case DAT_STATUS:
      if (MSG != MSG_GET || !Data) break;
      static_cast<TW_STATUS*>(Data)->ConditionCode = s.Condition;
      static_cast<TW_STATUS*>(Data)->Reserved = 0;
      // Reading the condition resets it. Successful triplets don't, so an earlier failure stays
      // readable until it is asked for.
      s.Condition = TWCC_SUCCESS;
      return TWRC_SUCCESS;
    case DAT_IDENTITY:
      if (!Data) break;
      return IdentityEntry(Origin, s, MSG, static_cast<TW_IDENTITY*>(Data));
    default: break;
  }
  s.Condition = TWCC_BADPROTOCOL;
  return TWRC_FAILURE;
}

TW_UINT16 TTwainManager::IdentityEntry(TW_IDENTITY* Origin, TSession& S, TW_UINT16 MSG, TW_IDENTITY* Id) {
  (void)Origin;
  // Falls back to the first source when none was chosen or the chosen one isn't listed now. The
  // result points into the list passed in and is valid only as long as that list.
  auto findDefault = [&](const std::vector<TListed>& list) -> const TListed* {
    for (const TListed& l : list)
      if (TWGetString(l.Identity.ProductName) == fDefaultSource && !fDefaultSource.empty()) return &l;
    return list.empty() ? nullptr : &list.front();
  };
  switch (MSG) {
    case MSG_GETFIRST:
      S.Listing = ListSources();
      S.Next = 0;
      [[fallthrough]];
    case MSG_GETNEXT:
      // MSG_GETNEXT without a MSG_GETFIRST finds an empty listing and ends here too.
      if (S.Next >= S.Listing.size()) return TWRC_ENDOFLIST;
      *Id = S.Listing[S.Next++].Identity;
      return TWRC_SUCCESS;
    case MSG_GETDEFAULT: {
      const auto list = ListSources();
      const TListed* d = findDefault(list);
      if (!d) {
        S.Condition = TWCC_NODS;
        return TWRC_FAILURE;
      }
      *Id = d->Identity;
      return TWRC_SUCCESS;
    }
    case MSG_USERSELECT: {
      const auto list = ListSources();
      if (list.empty()) {
        S.Condition = TWCC_NODS;
        return TWRC_FAILURE;
      }
      if (!fHost.SelectSource) {
        S.Condition = TWCC_BUMMER;
        return TWRC_FAILURE;
      }
      std::vector<std::string> names;
      for (const TListed& l : list) names.push_back(TWGetString(l.Identity.ProductName));
      int32_t index = static_cast<int32_t>(findDefault(list) - list.data());
      // A cancelled choice, or an index outside the list, leaves both the caller's identity and
      // the default as they were.
      if (!fHost.SelectSource(names, index)) return TWRC_CANCEL;
      if (index < 0 || index >= static_cast<int32_t>(list.size())) return TWRC_CANCEL;
      *Id = list[static_cast<size_t>(index)].Identity;
      fDefaultSource = names[static_cast<size_t>(index)];
      return TWRC_SUCCESS;
    }
    case MSG_OPENDS: {
      const std::string name = TWGetString(Id->ProductName);
      // A name takes precedence; the Id counts only when the name is empty.
      auto lookUp = [&](const std::vector<TListed>& list) -> const TListed* {
        const TListed* at = nullptr;
        if (!name.empty()) {
          for (const TListed& l : list)
            if (TWGetString(l.Identity.ProductName) == name) at = &l;
        } else if (Id->Id != 0) {
          for (const TListed& l : list)
            if (l.Identity.Id == Id->Id) at = &l;
        }
        return at;
      };
      // The listing the application just walked first (asking every
      // provider again can be slow), then the sources there are now (one
      // the user chose since, or a default).
      std::vector<TListed> list = S.Listing;
      // With neither name nor Id the default is wanted, which is looked up in a fresh list, not in
      // the snapshot.
      const TListed* found = name.empty() && Id->Id == 0 ? nullptr : lookUp(list);
      if (!found) {
        list = ListSources();
        found = name.empty() && Id->Id == 0 ? findDefault(list) : lookUp(list);
      }
      if (!found) {
        S.Condition = TWCC_NODS;
        return TWRC_FAILURE;
      }
      // Looks through every session, the caller's included, and before the provider is asked to
      // open anything.
      for (const auto& [appId, session] : fSessions)
        if (session.Sources.count(TW_UINT32{found->Identity.Id})) {
          S.Condition = TWCC_MAXCONNECTIONS;
          return TWRC_FAILURE;
        }
      std::shared_ptr<TTwainSource> source = found->Provider->Open(found->Original);
      if (!source) {
        S.Condition = TWCC_OPERATIONERROR;
        return TWRC_FAILURE;
      }
      // Allocated on the heap because the source is given a reference to it as its site: moving
      // the pointer into the map below leaves the object where it is.
      auto open = std::make_unique<TOpenSource>();
      open->Manager = this;
      open->Id = found->Identity;
      open->Source = source;
      open->Window = S.Parent;
      if (!source->Open(*open)) {
        // A source that refuses without giving a reason is reported as a failed operation, so that
        // the failure doesn't read as success.
        S.Condition = source->LastCondition() ? source->LastCondition() : TWCC_OPERATIONERROR;
        return TWRC_FAILURE;
      }
      *Id = found->Identity;
      S.Sources.emplace(TW_UINT32{found->Identity.Id}, std::move(open));
      return TWRC_SUCCESS;
    }
    case MSG_CLOSEDS: {
      auto it = S.Sources.find(TW_UINT32{Id->Id});
      if (it == S.Sources.end()) {
        S.Condition = TWCC_NODS;
        return TWRC_FAILURE;
      }
      // Taken out of the map first, so the source no longer counts as open while it closes, yet
      // its site lives until Close has returned.
      std::unique_ptr<TOpenSource> open = std::move(it->second);
      S.Sources.erase(it);
      open->Source->Close();
      return TWRC_SUCCESS;
    }
    default: break;
  }
  S.Condition = TWCC_BADPROTOCOL;
  return TWRC_FAILURE;
}

TTwainManager& TwainSourceManager() {
  static TTwainManager* manager = new TTwainManager;  // used until the process ends
  return *manager;
}

std::vector<std::shared_ptr<TTwainSourceProvider>> DefaultTwainProviders() {
  std::vector<std::shared_ptr<TTwainSourceProvider>> out;
  // Any value containing "scanner" will do. The fake scanner goes first, which makes it the
  // default until the user chooses another.
  if (const char* fake = std::getenv("IE_FAKE_DEVICES"); fake && std::strstr(fake, "scanner"))
    out.push_back(CreateFakeTwainProvider({FakeTwainScanner()}));
  out.push_back(CreateSaneTwainProvider());
  return out;
}

extern "C" TW_UINT16 TwainManagerEntry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                       TW_UINT16 MSG, TW_MEMREF pData) {
  return TwainSourceManager().Entry(pOrigin, pDest, DG, DAT, MSG, pData);
}

}  // namespace plat
