// The DVD navigator over libdvdnav, loaded when first used (only its headers
// are used here; the library is not linked).
#include "platform/media/dvdnav.h"

#include <dvdnav/dvdnav.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <mutex>
#include <thread>

#include "platform/core/lazylib.h"
#include "platform/media/ffmpeg_p.h"

namespace plat {

namespace {

// clang-format off
#define IE_DVDNAV_FUNCS(X)                                                                                       \
  X(dvdnav_open2) X(dvdnav_close) X(dvdnav_err_to_string) X(dvdnav_set_PGC_positioning_flag)                     \
  X(dvdnav_get_next_block) X(dvdnav_still_skip) X(dvdnav_wait_skip) X(dvdnav_menu_call) X(dvdnav_part_play)      \
  X(dvdnav_current_title_info) X(dvdnav_get_current_nav_pci) X(dvdnav_get_current_nav_dsi)                       \
  X(dvdnav_get_current_highlight) X(dvdnav_get_highlight_area) X(dvdnav_mouse_select) X(dvdnav_button_activate)  \
  X(dvdnav_is_domain_vmgm) X(dvdnav_is_domain_vtsm) X(dvdnav_is_domain_vts) X(dvdnav_get_angle_info)             \
  X(dvdnav_angle_change) X(dvdnav_next_pg_search) X(dvdnav_current_title_program)
// clang-format on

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

// A sub-picture is drawn only inside this square (the DVD's picture is at
// most 720 x 576): a unit claiming more is cut.
constexpr int32_t kMaxSubpictureSide = 1024;

// The decoder's colour table: entry i holds the number i, so the colour it
// gives a code is the entry of the program chain's table the unit chose.
constexpr const char* kEntryNumbers = "0,1,2,3,4,5,6,7,8,9,a,b,c,d,e,f";

}  // namespace

uint32_t DvdYCrCbToRgb(uint32_t Entry) {
  const double y = 1.164 * (static_cast<double>(Entry >> 16 & 0xFF) - 16);
  const double cr = static_cast<double>(Entry >> 8 & 0xFF) - 128, cb = static_cast<double>(Entry & 0xFF) - 128;
  const auto clamp = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
  return clamp(y + 1.596 * cr) << 16 | clamp(y - 0.813 * cr - 0.392 * cb) << 8 | clamp(y + 2.017 * cb);
}

void TDvdSubpicture::Reset(int32_t Stream) {
  fStream = Stream & 0x1F;
  fPending.clear();
  fUnit.clear();
  fLeft = fTop = fWidth = fHeight = 0;
  fCodes.clear();
}

void TDvdSubpicture::AddBlock(const uint8_t* B, size_t Size) {
  // A pack: its MPEG-2 header (14 bytes and the stuffing it names), then
  // packets, each a start code, an id and its length.
  if (!B || Size < 14 || B[0] != 0 || B[1] != 0 || B[2] != 1 || B[3] != 0xBA || (B[4] & 0xC0) != 0x40) return;
  size_t pos = 14 + (B[13] & 7);
  while (pos + 6 <= Size && B[pos] == 0 && B[pos + 1] == 0 && B[pos + 2] == 1) {
    const uint8_t id = B[pos + 3];
    const size_t end = pos + 6 + (size_t{B[pos + 4]} << 8 | B[pos + 5]);
    if (id == 0xB9 || end > Size) return;  // the program's end, or a packet cut
    // Private stream 1: the MPEG-2 header (its length in its third byte),
    // then the sub-stream's number (0x20 + n for sub-picture stream n).
    const uint8_t* p = B + pos + 6;
    const size_t len = end - pos - 6;
    if (id == 0xBD && len >= 4 && (p[0] & 0xC0) == 0x80 && size_t{p[2]} + 4 <= len && p[3 + p[2]] == 0x20 + fStream) {
      const bool starts = (p[1] & 0x80) != 0;  // a time stamp: a unit starts here
      const uint8_t* data = p + 4 + p[2];
      const size_t n = len - 4 - p[2];
      if (starts) fPending.clear();
      fPending.insert(fPending.end(), data, data + n);
      // A unit begins with its size; one whole is kept, the rest of its
      // packet (padding) dropped.
      if (fPending.size() >= 2) {
        const size_t unit = size_t{fPending[0]} << 8 | fPending[1];
        if (unit < 4) {
          fPending.clear();
        } else if (fPending.size() >= unit) {
          fUnit.assign(fPending.begin(), fPending.begin() + static_cast<std::ptrdiff_t>(unit));
          fPending.clear();
        }
      }
    }
    pos = end;
  }
}

bool TDvdSubpicture::Decode() {
  fLeft = fTop = fWidth = fHeight = 0;
  fCodes.clear();
  std::string why;
  if (fUnit.empty() || !AvAvailable(why)) return false;
  const TFfmpegApi& a = Av();
  const AVCodec* codec = a.avcodec_find_decoder(AV_CODEC_ID_DVD_SUBTITLE);
  if (!codec) return false;
  AVCodecContext* ctx = a.avcodec_alloc_context3(codec);
  AVPacket* pkt = a.av_packet_alloc();
  AVDictionary* opt = nullptr;
  a.av_dict_set(&opt, "palette", kEntryNumbers, 0);
  AVSubtitle sub{};
  int got = 0;
  if (ctx && pkt && a.avcodec_open2(ctx, codec, &opt) >= 0 &&
      a.av_new_packet(pkt, static_cast<int>(fUnit.size())) >= 0) {
    std::memcpy(pkt->data, fUnit.data(), fUnit.size());
    if (a.avcodec_decode_subtitle2(ctx, &sub, &got, pkt) < 0) got = 0;
  }
  a.av_dict_free(&opt);
  if (got) {
    // The unit's one picture: a code per pixel, indices into its four
    // colours.
    const AVSubtitleRect* r = nullptr;
    for (unsigned i = 0; i < sub.num_rects && !r; ++i)
      if (sub.rects[i] && sub.rects[i]->type == SUBTITLE_BITMAP && sub.rects[i]->nb_colors >= 1 &&
          sub.rects[i]->nb_colors <= 4 && sub.rects[i]->data[0] && sub.rects[i]->data[1])
        r = sub.rects[i];
    if (r && r->x >= 0 && r->y >= 0 && r->w > 0 && r->h > 0 && r->x < kMaxSubpictureSide && r->y < kMaxSubpictureSide &&
        r->linesize[0] >= r->w) {
      fLeft = r->x;
      fTop = r->y;
      fWidth = std::min(r->w, kMaxSubpictureSide - r->x);
      fHeight = std::min(r->h, kMaxSubpictureSide - r->y);
      fCodes.resize(static_cast<size_t>(fWidth) * static_cast<size_t>(fHeight));
      for (int32_t y = 0; y < fHeight; ++y) {
        const uint8_t* src = r->data[0] + static_cast<ptrdiff_t>(y) * r->linesize[0];
        for (int32_t x = 0; x < fWidth; ++x)
          fCodes[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)] =
              static_cast<uint8_t>(src[x] < r->nb_colors ? src[x] : 0);
      }
      // The colours: the entry number in the low bits, the contrast x 17 as
      // the alpha.
      uint32_t colours[4] = {};
      std::memcpy(colours, r->data[1], sizeof(uint32_t) * static_cast<size_t>(r->nb_colors));
      for (int i = 0; i < 4; ++i) {
        fColour[i] = static_cast<uint8_t>(colours[i] & 0xF);
        fContrast[i] = static_cast<uint8_t>((colours[i] >> 24) / 17);
      }
    }
    a.avsubtitle_free(&sub);
  }
  a.av_packet_free(&pkt);
  a.avcodec_free_context(&ctx);
  return Decoded();
}

TMediaOverlay TDvdSubpicture::Draw(const uint32_t (&Palette)[16], const TDvdHighlight* Highlight) const {
  TMediaOverlay o;
  if (!Decoded()) return o;
  uint32_t rgb[16];
  for (int i = 0; i < 16; ++i) rgb[i] = DvdYCrCbToRgb(Palette[i]);
  o.Left = fLeft;
  o.Top = fTop;
  o.Width = fWidth;
  o.Height = fHeight;
  o.Bgra.resize(fCodes.size() * 4);
  uint8_t* d = o.Bgra.data();
  for (int32_t y = 0; y < fHeight; ++y)
    for (int32_t x = 0; x < fWidth; ++x, d += 4) {
      const uint8_t code = fCodes[static_cast<size_t>(y) * static_cast<size_t>(fWidth) + static_cast<size_t>(x)] & 3;
      const int32_t X = fLeft + x, Y = fTop + y;
      const bool lit =
          Highlight && X >= Highlight->Left && X <= Highlight->Right && Y >= Highlight->Top && Y <= Highlight->Bottom;
      const uint32_t c = rgb[(lit ? Highlight->Colour[code] : fColour[code]) & 0xF];
      d[0] = static_cast<uint8_t>(c);
      d[1] = static_cast<uint8_t>(c >> 8);
      d[2] = static_cast<uint8_t>(c >> 16);
      d[3] = static_cast<uint8_t>(((lit ? Highlight->Contrast[code] : fContrast[code]) & 0xF) * 17);
    }
  return o;
}

struct TDvdNavigator::Impl {
  const TDvdnavApi* api = nullptr;
  dvdnav_t* nav = nullptr;
  int32_t vts = 0;  // the title set the program is in (0 the manager)
  uint8_t block[DVD_VIDEO_LB_LEN] = {};
  // The program chain's colour table and the sub-picture stream the program
  // chose, as last announced, and the sub-picture of the menu shown.
  uint32_t clut[16] = {};
  int32_t spuStream = 0;
  TDvdSubpicture spu;
  // The thread of an AdvanceAsync, and whether it still runs.
  std::thread worker;
  std::atomic<bool> busy{false};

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

TDvdNavigator::~TDvdNavigator() {
  // The thread of an AdvanceAsync reads through this navigator: it ends
  // before anything of it goes.
  if (fImpl && fImpl->worker.joinable()) fImpl->worker.join();
}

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
  // The menu's cell was read: its sub-picture is decoded.
  const auto shown = [&m](TDvdPlace& Menu) {
    m.spu.Decode();
    return std::move(Menu);
  };
  int64_t blocks = 0;
  for (int64_t events = 0; events < kMaxEvents && blocks < kMaxBlocks; ++events) {
    int32_t event = 0, len = 0;
    if (a.dvdnav_get_next_block(m.nav, m.block, &event, &len) != DVDNAV_STATUS_OK) break;
    switch (event) {
      case DVDNAV_BLOCK_OK:
        ++blocks;
        if (inMenu) m.spu.AddBlock(m.block, static_cast<size_t>(std::clamp<int32_t>(len, 0, DVD_VIDEO_LB_LEN)));
        break;
      case DVDNAV_SPU_CLUT_CHANGE:
        if (len >= static_cast<int32_t>(sizeof m.clut)) std::memcpy(m.clut, m.block, sizeof m.clut);
        break;
      case DVDNAV_SPU_STREAM_CHANGE:
        if (len >= static_cast<int32_t>(sizeof(dvdnav_spu_stream_change_event_t))) {
          const int stream = reinterpret_cast<const dvdnav_spu_stream_change_event_t*>(m.block)->physical_wide;
          if (stream >= 0) m.spuStream = stream & 0x1F;
        }
        break;
      case DVDNAV_VTS_CHANGE:
        if (len >= static_cast<int32_t>(sizeof(dvdnav_vts_change_event_t)))
          m.vts = reinterpret_cast<const dvdnav_vts_change_event_t*>(m.block)->new_vtsN;
        if (inMenu) return shown(menu);  // the menu's cell ended
        break;
      case DVDNAV_CELL_CHANGE:
        if (inMenu) return shown(menu);
        break;
      case DVDNAV_NAV_PACKET: {
        if (a.dvdnav_is_domain_vts(m.nav)) {
          // A title starts: the graph plays it from the disc's tables.
          place.Domain = TDvdDomain::Title;
          place.TitleSet = m.vts;
          if (a.dvdnav_current_title_info(m.nav, &place.Title, &place.Chapter) != DVDNAV_STATUS_OK) place.Title = 0;
          AngleInfo(place.Angle, place.Angles);
          return place;
        }
        const bool vmgm = a.dvdnav_is_domain_vmgm(m.nav) > 0;
        if (!vmgm && a.dvdnav_is_domain_vtsm(m.nav) <= 0) break;  // first play
        const dsi_t* dsi = a.dvdnav_get_current_nav_dsi(m.nav);
        if (!dsi) break;
        if (!inMenu) m.spu.Reset(m.spuStream);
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
        if (inMenu) return shown(menu);
        a.dvdnav_still_skip(m.nav);
        break;
      case DVDNAV_WAIT: a.dvdnav_wait_skip(m.nav); break;
      case DVDNAV_STOP: place.Domain = TDvdDomain::Stopped; return place;
      default: break;
    }
  }
  if (inMenu) return shown(menu);
  return place;
}

namespace {
// Run on the navigator's thread before each AdvanceAsync reads (tests).
std::mutex gAdvanceHookLock;
std::function<void()> gAdvanceHook;
}  // namespace

void SetDvdNavigatorAdvanceHookForTest(std::function<void()> Hook) {
  std::lock_guard<std::mutex> g(gAdvanceHookLock);
  gAdvanceHook = std::move(Hook);
}

void TDvdNavigator::AdvanceAsync(std::function<void(const TDvdPlace&)> Done) {
  Impl& m = *fImpl;
  if (m.worker.joinable()) m.worker.join();
  m.busy = true;
  std::function<void()> hook;
  {
    std::lock_guard<std::mutex> g(gAdvanceHookLock);
    hook = gAdvanceHook;
  }
  m.worker = std::thread([this, &m, hook = std::move(hook), Done = std::move(Done)] {
    if (hook) hook();
    const TDvdPlace place = Advance();
    m.busy = false;
    if (Done) Done(place);
  });
}

bool TDvdNavigator::Busy() const { return fImpl->busy; }

bool TDvdNavigator::EndTitle() {
  const TDvdnavApi& a = *fImpl->api;
  dvdnav_t* nav = fImpl->nav;
  // Program by program to the title's last, whose next is the program
  // chain's post command; a program that is not the next of the one before
  // is where that command went (a title may jump to its own start).
  for (int step = 0; step < 256; ++step) {
    int32_t title = 0, pgcn = 0, pgn = 0;
    if (a.dvdnav_is_domain_vts(nav) <= 0 ||
        a.dvdnav_current_title_program(nav, &title, &pgcn, &pgn) != DVDNAV_STATUS_OK)
      return step > 0;
    if (a.dvdnav_next_pg_search(nav) != DVDNAV_STATUS_OK) return false;
    int32_t title2 = 0, pgcn2 = 0, pgn2 = 0;
    if (a.dvdnav_is_domain_vts(nav) <= 0 ||
        a.dvdnav_current_title_program(nav, &title2, &pgcn2, &pgn2) != DVDNAV_STATUS_OK ||
        title2 != title || pgcn2 != pgcn || pgn2 != pgn + 1)
      return true;
  }
  return false;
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

bool TDvdNavigator::Highlight(TDvdHighlight& H) const {
  pci_t* pci = fImpl->MenuPci();
  const int32_t button = CurrentButton();
  // A button of the table (libdvdread does not hold the count to it), with
  // a colour group (none: not drawn highlighted).
  if (!pci || button < 1 || button > std::min<int>(pci->hli.hl_gi.btn_ns, 36) ||
      pci->hli.btnit[button - 1].btn_coln == 0)
    return false;
  dvdnav_highlight_area_t hl{};
  if (fImpl->api->dvdnav_get_highlight_area(pci, button, 0, &hl) != DVDNAV_STATUS_OK) return false;
  H.Left = static_cast<int32_t>(hl.sx);
  H.Top = static_cast<int32_t>(hl.sy);
  H.Right = static_cast<int32_t>(hl.ex);
  H.Bottom = static_cast<int32_t>(hl.ey);
  // Four colour entries above four contrasts, code 0 lowest in each.
  for (int i = 0; i < 4; ++i) {
    H.Colour[i] = static_cast<uint8_t>(hl.palette >> (16 + 4 * i) & 0xF);
    H.Contrast[i] = static_cast<uint8_t>(hl.palette >> (4 * i) & 0xF);
  }
  return true;
}

TMediaOverlay TDvdNavigator::MenuOverlay() const {
  if (!fImpl->MenuPci() || !fImpl->spu.Decoded()) return {};
  TDvdHighlight h;
  const bool lit = Highlight(h);
  return fImpl->spu.Draw(fImpl->clut, lit ? &h : nullptr);
}

void TDvdNavigator::AngleInfo(int32_t& Current, int32_t& Count) const {
  Current = Count = 1;
  int32_t current = 0, count = 0;
  if (fImpl->api->dvdnav_is_domain_vts(fImpl->nav) <= 0 ||
      fImpl->api->dvdnav_get_angle_info(fImpl->nav, &current, &count) != DVDNAV_STATUS_OK || count < 1)
    return;
  Count = std::min(count, 9);
  Current = std::clamp(current, 1, Count);
}

bool TDvdNavigator::SetAngle(int32_t Angle) {
  int32_t current = 0, count = 0;
  AngleInfo(current, count);
  return fImpl->api->dvdnav_is_domain_vts(fImpl->nav) > 0 && Angle >= 1 && Angle <= count &&
         fImpl->api->dvdnav_angle_change(fImpl->nav, Angle) == DVDNAV_STATUS_OK;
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
