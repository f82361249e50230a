// The DVD navigator over libdvdnav, loaded when first used (only its headers
// are used here; the library is not linked).
#include "platform/media/dvdnav.h"

#include <dvdnav/dvdnav.h>

#include <algorithm>
#include <cstdarg>
#include <mutex>

#include "platform/core/lazylib.h"

namespace plat {

namespace {

#define IE_DVDNAV_FUNCS(X)                                                                                        \
  X(dvdnav_open2)                                                                                                 \
  X(dvdnav_close) X(dvdnav_err_to_string) X(dvdnav_set_PGC_positioning_flag) X(dvdnav_get_next_block)            \
      X(dvdnav_still_skip) X(dvdnav_wait_skip) X(dvdnav_menu_call) X(dvdnav_part_play)                            \
          X(dvdnav_current_title_info) X(dvdnav_get_current_nav_pci) X(dvdnav_get_current_nav_dsi)                \
              X(dvdnav_get_current_highlight) X(dvdnav_mouse_select) X(dvdnav_button_activate)                    \
                  X(dvdnav_is_domain_vmgm) X(dvdnav_is_domain_vtsm) X(dvdnav_is_domain_vts)

struct TDvdnavApi {
  IE_DVDNAV_FUNCS(PLAT_LAZY_DECLARE)
};

void FillDvdnav(TLazyLibrary& Lib, TDvdnavApi& Api) { IE_DVDNAV_FUNCS(PLAT_LAZY_RESOLVE) }

// Under its soname only: another major version has another interface.
const std::vector<std::string> kSystemNames = {"libdvdnav.so.4"};

// The library under the names in force. Loaders replaced by the test hook
// stay alive: navigators opened through them keep their functions.
std::mutex gLoaderLock;
std::vector<std::unique_ptr<TLazyApi<TDvdnavApi>>>& Loaders() {
  static std::vector<std::unique_ptr<TLazyApi<TDvdnavApi>>> loaders;
  return loaders;
}
TLazyApi<TDvdnavApi>& Loader() {
  std::lock_guard<std::mutex> g(gLoaderLock);
  if (Loaders().empty())
    Loaders().push_back(std::make_unique<TLazyApi<TDvdnavApi>>("libdvdnav", kSystemNames, FillDvdnav));
  return *Loaders().back();
}

// libdvdnav and libdvdread report on stderr unless given a logger: their
// messages are dropped (failures come back as results).
void DropLog(void*, dvdnav_logger_level_t, const char*, va_list) {}
const dvdnav_logger_cb kLogger = {DropLog};

// Blocks of the disc read for one Advance at most (512 MiB), and events.
constexpr int64_t kMaxBlocks = 1 << 18;
constexpr int64_t kMaxEvents = 1 << 16;

}  // namespace

struct TDvdNavigator::Impl {
  const TDvdnavApi* api = nullptr;
  dvdnav_t* nav = nullptr;
  int32_t vts = 0;  // the title set the program is in (0 the manager)
  uint8_t block[DVD_VIDEO_LB_LEN] = {};

  ~Impl() {
    if (nav) api->dvdnav_close(nav);
  }

  // The menu's buttons are those of the last navigation packet read, and
  // only while the program stands in a menu.
  pci_t* MenuPci() const {
    if (!api->dvdnav_is_domain_vmgm(nav) && !api->dvdnav_is_domain_vtsm(nav)) return nullptr;
    return api->dvdnav_get_current_nav_pci(nav);
  }
};

std::unique_ptr<TDvdNavigator> TDvdNavigator::Open(const std::string& Path, std::string& Error) {
  const TDvdnavApi* api = Loader().TryGet();
  if (!api) {
    Error = Loader().Error();
    return nullptr;
  }
  std::unique_ptr<TDvdNavigator> n(new TDvdNavigator);
  n->fImpl = std::make_unique<Impl>();
  Impl& m = *n->fImpl;
  m.api = api;
  if (api->dvdnav_open2(&m.nav, nullptr, &kLogger, Path.c_str()) != DVDNAV_STATUS_OK || !m.nav) {
    m.nav = nullptr;
    Error = "libdvdnav cannot read the disc at " + Path;
    return nullptr;
  }
  api->dvdnav_set_PGC_positioning_flag(m.nav, 1);
  // The program starts (first play) with the first block asked for: menu
  // calls need it started.
  int32_t event = 0, len = 0;
  if (api->dvdnav_get_next_block(m.nav, m.block, &event, &len) != DVDNAV_STATUS_OK) {
    Error = std::string("libdvdnav cannot start the disc's program: ") + api->dvdnav_err_to_string(m.nav);
    return nullptr;
  }
  if (event == DVDNAV_VTS_CHANGE && len >= static_cast<int32_t>(sizeof(dvdnav_vts_change_event_t)))
    m.vts = reinterpret_cast<const dvdnav_vts_change_event_t*>(m.block)->new_vtsN;
  return n;
}

TDvdNavigator::~TDvdNavigator() = default;

bool TDvdNavigator::MenuCall(int32_t MenuId) {
  if (MenuId < DVD_MENU_Title || MenuId > DVD_MENU_Part) return false;
  return fImpl->api->dvdnav_menu_call(fImpl->nav, static_cast<DVDMenuID_t>(MenuId)) == DVDNAV_STATUS_OK;
}

bool TDvdNavigator::PlayChapter(int32_t Title, int32_t Chapter) {
  return fImpl->api->dvdnav_part_play(fImpl->nav, Title, Chapter) == DVDNAV_STATUS_OK;
}

TDvdPlace TDvdNavigator::Advance() {
  Impl& m = *fImpl;
  const TDvdnavApi& a = *m.api;
  TDvdPlace place;
  // A menu's cell collected so far.
  TDvdPlace menu;
  bool inMenu = false;
  int64_t blocks = 0;
  for (int64_t events = 0; events < kMaxEvents && blocks < kMaxBlocks; ++events) {
    int32_t event = 0, len = 0;
    if (a.dvdnav_get_next_block(m.nav, m.block, &event, &len) != DVDNAV_STATUS_OK) break;
    switch (event) {
      case DVDNAV_BLOCK_OK: ++blocks; break;
      case DVDNAV_VTS_CHANGE:
        if (len >= static_cast<int32_t>(sizeof(dvdnav_vts_change_event_t)))
          m.vts = reinterpret_cast<const dvdnav_vts_change_event_t*>(m.block)->new_vtsN;
        if (inMenu) return menu;  // the menu's cell ended
        break;
      case DVDNAV_CELL_CHANGE:
        if (inMenu) return menu;
        break;
      case DVDNAV_NAV_PACKET: {
        if (a.dvdnav_is_domain_vts(m.nav)) {
          // A title starts: the graph plays it from the disc's tables.
          place.Domain = TDvdDomain::Title;
          place.TitleSet = m.vts;
          if (a.dvdnav_current_title_info(m.nav, &place.Title, &place.Chapter) != DVDNAV_STATUS_OK) place.Title = 0;
          return place;
        }
        const bool vmgm = a.dvdnav_is_domain_vmgm(m.nav) > 0;
        if (!vmgm && a.dvdnav_is_domain_vtsm(m.nav) <= 0) break;  // first play
        const dsi_t* dsi = a.dvdnav_get_current_nav_dsi(m.nav);
        if (!dsi) break;
        inMenu = true;
        menu.Domain = vmgm ? TDvdDomain::ManagerMenu : TDvdDomain::TitleSetMenu;
        menu.TitleSet = vmgm ? 0 : m.vts;
        // The unit of video this packet heads: from it to its end address.
        const int64_t first = dsi->dsi_gi.nv_pck_lbn;
        const int64_t last = first + dsi->dsi_gi.vobu_ea;
        if (!menu.Sectors.empty() && menu.Sectors.back().second + 1 >= first && first >= menu.Sectors.back().first)
          menu.Sectors.back().second = std::max(menu.Sectors.back().second, last);
        else
          menu.Sectors.emplace_back(first, last);
        break;
      }
      case DVDNAV_STILL_FRAME:
        // A menu waits here for a button; a still inside a title is passed.
        if (inMenu) return menu;
        a.dvdnav_still_skip(m.nav);
        break;
      case DVDNAV_WAIT: a.dvdnav_wait_skip(m.nav); break;
      case DVDNAV_STOP: place.Domain = TDvdDomain::Stopped; return place;
      default: break;
    }
  }
  if (inMenu) return menu;
  return place;
}

std::vector<TDvdButton> TDvdNavigator::Buttons() const {
  std::vector<TDvdButton> list;
  const pci_t* pci = fImpl->MenuPci();
  if (!pci) return list;
  const int count = std::min<int>(pci->hli.hl_gi.btn_ns, 36);
  for (int i = 0; i < count; ++i) {
    const btni_t& b = pci->hli.btnit[i];
    list.push_back({static_cast<int32_t>(b.x_start), static_cast<int32_t>(b.y_start), static_cast<int32_t>(b.x_end),
                    static_cast<int32_t>(b.y_end)});
  }
  return list;
}

int32_t TDvdNavigator::CurrentButton() const {
  if (!fImpl->MenuPci()) return 0;
  int32_t button = 0;
  if (fImpl->api->dvdnav_get_current_highlight(fImpl->nav, &button) != DVDNAV_STATUS_OK) return 0;
  return button;
}

bool TDvdNavigator::SelectAt(int32_t X, int32_t Y) {
  pci_t* pci = fImpl->MenuPci();
  return pci && fImpl->api->dvdnav_mouse_select(fImpl->nav, pci, X, Y) == DVDNAV_STATUS_OK;
}

bool TDvdNavigator::Activate() {
  pci_t* pci = fImpl->MenuPci();
  return pci && fImpl->api->dvdnav_button_activate(fImpl->nav, pci) == DVDNAV_STATUS_OK;
}

bool DvdNavigatorAvailable(std::string& Why) {
  Why = Loader().Error();
  return Loader().Available();
}

void SetDvdNavLibraryNamesForTest(std::vector<std::string> Names) {
  std::lock_guard<std::mutex> g(gLoaderLock);
  Loaders().push_back(
      std::make_unique<TLazyApi<TDvdnavApi>>("libdvdnav", Names.empty() ? kSystemNames : std::move(Names), FillDvdnav));
}

}  // namespace plat
