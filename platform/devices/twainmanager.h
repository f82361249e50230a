// Our TWAIN source manager: the other side of the entry an application
// calls (DSM_Entry). It answers the manager's own triplets (opening and
// closing the manager, the source list, the default source, the user's
// choice of source, opening and closing sources, status) and passes every
// triplet addressed to an open source on to that source.
//
// Sources come from providers: SANE's scanners (twainsane.cpp) and scripted
// fake sources (twainfake.h). The process's manager starts with SANE's
// scanners and, when IE_FAKE_DEVICES names "scanner", a fake scanner.
//
// Each application connection (MSG_OPENDSM) gets an identity Id of its own,
// so an application may hold several connections at once, as the layer
// above does when it lists sources while a source is open. A source is open
// for one connection at a time.
//
// The manager knows nothing of windows: what it needs of the program above
// it (posting a window message, showing the source choice) comes through
// TTwainHost, which the TWAIN layer sets when it loads the manager.
//
// The manager as a loadable library: the module libietwaindsm.so exports
// DSM_Entry, and TWShimAttach, through which the program hands the module
// the entry of its own manager (TwainManagerEntry) right after loading it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/devices/twain.h"

namespace plat {

// What the manager needs of the program.
struct TTwainHost {
  // Posts a message to a window; false when the window is gone.
  std::function<bool(uintptr_t Window, uint32_t Msg, uintptr_t WParam, intptr_t LParam)> PostMessage;
  // The manager's choice of source: the names in the manager's order, Index
  // the entry chosen when the choice opens; true with the chosen Index.
  std::function<bool(const std::vector<std::string>& Names, int32_t& Index)> SelectSource;
};

// Through which an open source reaches its manager.
class TTwainSourceSite {
 public:
  virtual ~TTwainSourceSite() = default;
  // The source's identity as the manager listed it (Id included).
  virtual const TW_IDENTITY& Identity() const = 0;
  // Tells the application about a transfer ready or a close request: posts
  // TWM_DSEVENT with Event as LParam to the window the source was enabled
  // with. The low 16 bits of Event are the message (MSG_XFERREADY,
  // MSG_CLOSEDSREQ, MSG_CLOSEDSOK), the high 16 bits are the source's own.
  virtual void PostEvent(TW_UINT32 Event) = 0;
};

// One data source.
class TTwainSource {
 public:
  virtual ~TTwainSource() = default;
  // The manager opened it for an application; Site stays valid until Close.
  // False refuses the opening (the manager answers TWRC_FAILURE with
  // LastCondition).
  virtual bool Open(TTwainSourceSite& Site) = 0;
  virtual void Close() = 0;
  virtual TW_UINT16 LastCondition() const = 0;
  // A triplet addressed to the source (DG_CONTROL or DG_IMAGE).
  virtual TW_UINT16 Entry(TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data) = 0;
};

// A kind of source.
class TTwainSourceProvider {
 public:
  virtual ~TTwainSourceProvider() = default;
  virtual std::string Prefix() const = 0;
  // The identities of the sources it offers now; each Id is the
  // provider's own key of the source (the manager lists its own Ids).
  virtual void List(std::vector<TW_IDENTITY>& Out) = 0;
  // The source of an identity as List gave it; nullptr when it cannot be
  // opened.
  virtual std::shared_ptr<TTwainSource> Open(const TW_IDENTITY& Identity) = 0;
};

class TTwainManager {
 public:
  TTwainManager();
  ~TTwainManager();
  TTwainManager(const TTwainManager&) = delete;
  TTwainManager& operator=(const TTwainManager&) = delete;

  TW_UINT16 Entry(TW_IDENTITY* Origin, TW_IDENTITY* Dest, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);

  void SetHost(TTwainHost Host) { fHost = std::move(Host); }
  const TTwainHost& Host() const { return fHost; }
  // The providers, listed in this order. Setting them closes nothing: do it
  // while no source is open. The user's choice of a default among the
  // sources listed before is forgotten: none is chosen among the new ones.
  void SetProviders(std::vector<std::shared_ptr<TTwainSourceProvider>> Providers);
  const std::vector<std::shared_ptr<TTwainSourceProvider>>& Providers();
  // Application connections open now (tests check that nothing stays open).
  int32_t OpenConnections() const { return static_cast<int32_t>(fSessions.size()); }
  // Closes every connection with its sources (an application that went
  // away without closing them).
  void CloseConnections();

 private:
  struct TListed {
    TW_IDENTITY Identity;  // as the manager lists it
    TW_IDENTITY Original;  // as the provider gave it
    std::shared_ptr<TTwainSourceProvider> Provider;
  };
  struct TOpenSource;
  struct TSession {
    uintptr_t Parent = 0;
    TW_UINT16 Condition = TWCC_SUCCESS;
    std::vector<TListed> Listing;  // the snapshot MSG_GETFIRST took
    size_t Next = 0;
    std::map<TW_UINT32, std::unique_ptr<TOpenSource>> Sources;
  };

  TW_UINT16 ManagerEntry(TW_IDENTITY* Origin, TW_UINT16 DAT, TW_UINT16 MSG, TW_MEMREF Data);
  TW_UINT16 IdentityEntry(TW_IDENTITY* Origin, TSession& S, TW_UINT16 MSG, TW_IDENTITY* Id);
  std::vector<TListed> ListSources();
  TW_UINT32 SourceId(const std::string& Key);
  void EnsureProviders();

  TTwainHost fHost;
  std::vector<std::shared_ptr<TTwainSourceProvider>> fProviders;
  bool fProvidersSet = false;
  std::map<TW_UINT32, TSession> fSessions;
  std::map<std::string, TW_UINT32> fSourceIds;  // provider prefix + name -> Id, stable for the process
  TW_UINT32 fNextAppId = 1;
  TW_UINT32 fNextSourceId = 1;
  std::string fDefaultSource;  // the product name the user chose last
  friend struct TTwainManagerAccess;
};

// The process's manager (made on first use; its providers are made when a
// listing first needs them).
TTwainManager& TwainSourceManager();
// The providers of the process's manager when nothing else was set: the
// fake scanner when IE_FAKE_DEVICES names "scanner", then SANE's scanners.
std::vector<std::shared_ptr<TTwainSourceProvider>> DefaultTwainProviders();
std::shared_ptr<TTwainSourceProvider> CreateSaneTwainProvider();

// The entry of the process's manager, in the entry's form.
extern "C" TW_UINT16 TwainManagerEntry(TW_IDENTITY* pOrigin, TW_IDENTITY* pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                       TW_UINT16 MSG, TW_MEMREF pData);

// The module's attach function: hands it the entry it forwards to.
extern "C" {
using TWSHIMATTACHPROC = void (*)(DSMENTRYPROC Entry);
}

// Puts up to 33 characters of Text into a 34-character identity field.
void TWSetString(char (&Field)[34], const std::string& Text);
// The text of a 34-character field (stops at the first zero or the end).
std::string TWGetString(const char (&Field)[34]);

}  // namespace plat
