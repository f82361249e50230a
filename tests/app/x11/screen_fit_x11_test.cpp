// The program opens within the screen's free area, its window manager's
// frame included: the program itself (the executable, on the sample data)
// started on X servers of its own with a laptop's small screen (1024 x 600)
// and a larger one, under a window manager (openbox). Each step waits for
// the event it needs (the server's display number, the manager announced,
// the window framed and shown), up to a generous deadline, never for a time.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/app/x11/windowmanager.h"

namespace {

namespace fs = std::filesystem;
using hair::test::x11::Atom;
using hair::test::x11::Card;
using hair::test::x11::Child;
using hair::test::x11::ManagerRunning;
using hair::test::x11::PrivateServer;

// Only a guard against a broken step: each of these comes within seconds,
// and a loaded machine (a sanitized program started under it) stays far
// from it.
constexpr auto kDeadline = std::chrono::minutes(3);

std::vector<xcb_window_t> Children(xcb_connection_t* C, xcb_window_t W) {
  std::vector<xcb_window_t> out;
  if (xcb_query_tree_reply_t* t = xcb_query_tree_reply(C, xcb_query_tree(C, W), nullptr)) {
    const xcb_window_t* c = xcb_query_tree_children(t);
    out.assign(c, c + xcb_query_tree_children_length(t));
    std::free(t);
  }
  return out;
}

bool Viewable(xcb_connection_t* C, xcb_window_t W) {
  bool v = false;
  if (auto* a = xcb_get_window_attributes_reply(C, xcb_get_window_attributes(C, W), nullptr)) {
    v = a->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(a);
  }
  return v;
}

struct Frame {
  int x = 0, y = 0, w = 0, h = 0;
};

// The frame the window manager put around the shown window of process Pid
// (a child of the root holding a client whose _NET_WM_PID is Pid), once
// the manager has framed it; nothing before.
std::optional<Frame> FrameOf(xcb_connection_t* C, xcb_window_t Root, uint32_t Pid) {
  const xcb_atom_t pidAtom = Atom(C, "_NET_WM_PID"), extents = Atom(C, "_NET_FRAME_EXTENTS");
  for (xcb_window_t top : Children(C, Root)) {
    if (!Viewable(C, top)) continue;
    for (xcb_window_t client : Children(C, top)) {
      if (Card(C, client, pidAtom, XCB_ATOM_CARDINAL) != Pid || !Viewable(C, client)) continue;
      // Framed: the manager has told the client its frame's extents.
      xcb_get_property_reply_t* p =
          xcb_get_property_reply(C, xcb_get_property(C, 0, client, extents, XCB_ATOM_CARDINAL, 0, 4), nullptr);
      const bool framed = p != nullptr && xcb_get_property_value_length(p) == 16;
      std::free(p);
      if (!framed) continue;
      auto* g = xcb_get_geometry_reply(C, xcb_get_geometry(C, top), nullptr);
      if (g == nullptr) continue;
      Frame f{g->x, g->y, g->width + 2 * g->border_width, g->height + 2 * g->border_width};
      std::free(g);
      return f;
    }
  }
  return std::nullopt;
}

// Waits for Condition, looking again at every event of the root's
// children (and at least every second), up to the deadline.
template <typename F>
bool WaitFor(xcb_connection_t* C, F&& Condition) {
  const auto end = std::chrono::steady_clock::now() + kDeadline;
  while (std::chrono::steady_clock::now() < end) {
    if (Condition()) return true;
    pollfd p{xcb_get_file_descriptor(C), POLLIN, 0};
    poll(&p, 1, 1000);
    while (xcb_generic_event_t* e = xcb_poll_for_event(C)) std::free(e);
    if (xcb_connection_has_error(C) != 0) return false;
  }
  return Condition();
}

TEST(ScreenFit, TheWindowOpensWithinTheScreensFreeAreaFrameIncluded) {
  struct Screen {
    int w, h;
  };
  for (const Screen s : {Screen{1024, 600}, Screen{1280, 800}}) {
    SCOPED_TRACE(std::to_string(s.w) + " x " + std::to_string(s.h));
    PrivateServer server(s.w, s.h);
    ASSERT_NE(server.Display(), "") << "Xvfb did not start";
    xcb_connection_t* c = xcb_connect(server.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(c, root, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    {
      Child manager({"openbox", "--sm-disable"}, {"DISPLAY=" + server.Display()});
      ASSERT_GT(manager.Pid(), 0) << "openbox cannot be started (tools/setup.sh installs it)";
      ASSERT_TRUE(WaitFor(c, [&] { return ManagerRunning(c, root); })) << "the window manager did not come up";

      // The program on a copy of its sample data.
      char tmpl[] = "/tmp/hairfit_XXXXXX";
      ASSERT_NE(mkdtemp(tmpl), nullptr);
      const fs::path data = tmpl;
      fs::copy(HAIR_SAMPLE_DATA_DIR, data, fs::copy_options::recursive);
      {
        Child program({HAIR_PROGRAM},
                      {"DISPLAY=" + server.Display(), "HAIR_DATA_ROOT=" + data.string(), "QT_QPA_PLATFORM=xcb",
                       "ASAN_OPTIONS=detect_leaks=0:intercept_tls_get_addr=0"});
        ASSERT_GT(program.Pid(), 0);
        std::optional<Frame> frame;
        EXPECT_TRUE(WaitFor(c, [&] { return (frame = FrameOf(c, root, static_cast<uint32_t>(program.Pid()))).has_value(); }))
            << "the program's window was never shown";
        if (frame) {
          EXPECT_GE(frame->x, 0);
          EXPECT_GE(frame->y, 0);
          EXPECT_LE(frame->x + frame->w, s.w) << "the frame is " << frame->w << " wide";
          EXPECT_LE(frame->y + frame->h, s.h) << "the frame is " << frame->h << " high";
          // And it uses the room: the window is no smaller than it must be.
          EXPECT_GE(frame->h, std::min(s.h, 740) - 60);
        }
      }
      std::error_code ec;
      fs::remove_all(data, ec);
    }
    xcb_disconnect(c);
  }
}

}  // namespace
