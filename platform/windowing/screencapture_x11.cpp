// The foreground window of an X display, read from the X server through a
// connection of its own (so that any program's window is found, not only
// the windows of this program).
#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/windowing/screencapture_x11_p.h"

namespace plat {

namespace {

template <typename T>
struct TFree {
  void operator()(T* p) const { std::free(p); }
};
template <typename T>
using TReply = std::unique_ptr<T, TFree<T>>;

class TConnection {
 public:
  TConnection() {
    const char* display = std::getenv("DISPLAY");
    if (display == nullptr || *display == 0) return;
    int screen = 0;
    c_ = xcb_connect(display, &screen);
    if (xcb_connection_has_error(c_)) return;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; i < screen && it.rem > 0; ++i) xcb_screen_next(&it);
    if (it.rem > 0) screen_ = it.data;
  }
  ~TConnection() {
    if (c_ != nullptr) xcb_disconnect(c_);
  }
  TConnection(const TConnection&) = delete;
  TConnection& operator=(const TConnection&) = delete;

  bool Ok() const { return screen_ != nullptr; }
  xcb_connection_t* C() const { return c_; }
  xcb_window_t Root() const { return screen_->root; }

  xcb_atom_t Atom(const char* Name) const {
    TReply<xcb_intern_atom_reply_t> r(
        xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 1, static_cast<uint16_t>(std::strlen(Name)), Name), nullptr));
    return r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  }

  // The 32-bit values of a property (windows, atoms); empty when it is not
  // there.
  std::vector<uint32_t> Property32(xcb_window_t W, xcb_atom_t Name, xcb_atom_t Type) const {
    std::vector<uint32_t> out;
    if (Name == XCB_ATOM_NONE) return out;
    TReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, W, Name, Type, 0, 1024), nullptr));
    if (!r || r->format != 32) return out;
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r.get()));
    out.assign(v, v + xcb_get_property_value_length(r.get()) / 4);
    return out;
  }

  bool HasProperty(xcb_window_t W, xcb_atom_t Name) const {
    if (Name == XCB_ATOM_NONE) return false;
    TReply<xcb_get_property_reply_t> r(
        xcb_get_property_reply(c_, xcb_get_property(c_, 0, W, Name, XCB_GET_PROPERTY_TYPE_ANY, 0, 0), nullptr));
    return r && r->type != XCB_ATOM_NONE;
  }

  // The window's parent; XCB_NONE when it cannot be read.
  xcb_window_t Parent(xcb_window_t W) const {
    TReply<xcb_query_tree_reply_t> r(xcb_query_tree_reply(c_, xcb_query_tree(c_, W), nullptr));
    return r ? r->parent : XCB_NONE;
  }

  // The window's inside in screen coordinates.
  bool Rect(xcb_window_t W, int32_t& X, int32_t& Y, int32_t& Width, int32_t& Height) const {
    TReply<xcb_get_geometry_reply_t> g(xcb_get_geometry_reply(c_, xcb_get_geometry(c_, W), nullptr));
    TReply<xcb_translate_coordinates_reply_t> t(
        xcb_translate_coordinates_reply(c_, xcb_translate_coordinates(c_, W, Root(), 0, 0), nullptr));
    if (!g || !t) return false;
    X = t->dst_x;
    Y = t->dst_y;
    Width = g->width;
    Height = g->height;
    return true;
  }

  bool Viewable(xcb_window_t W) const {
    TReply<xcb_get_window_attributes_reply_t> a(
        xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, W), nullptr));
    return a && a->map_state == XCB_MAP_STATE_VIEWABLE;
  }

 private:
  xcb_connection_t* c_ = nullptr;
  xcb_screen_t* screen_ = nullptr;
};

}  // namespace

bool X11ForegroundArea(bool Client, TX11CaptureArea& Area) {
  TConnection x;
  if (!x.Ok()) return false;
  const xcb_window_t root = x.Root();
  xcb_window_t focus = XCB_NONE;
  {
    TReply<xcb_get_input_focus_reply_t> f(xcb_get_input_focus_reply(x.C(), xcb_get_input_focus(x.C()), nullptr));
    if (f) focus = f->focus;
  }
  if (focus == XCB_NONE || focus == XCB_INPUT_FOCUS_POINTER_ROOT || focus == root) {
    // The keyboard follows the pointer or rests on the desktop: the window
    // manager's active window, when it names one.
    const std::vector<uint32_t> a = x.Property32(root, x.Atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW);
    focus = a.empty() ? XCB_NONE : a[0];
  }
  if (focus == XCB_NONE || focus == root) return false;
  // Up to the child of the root: the frame. The program's top-level window is
  // the one the window manager marked with WM_STATE; without a window
  // manager it is the frame itself.
  const xcb_atom_t wmState = x.Atom("WM_STATE");
  xcb_window_t frame = focus, client = XCB_NONE;
  for (int depth = 0; depth < 64; ++depth) {
    if (client == XCB_NONE && x.HasProperty(frame, wmState)) client = frame;
    const xcb_window_t parent = x.Parent(frame);
    if (parent == XCB_NONE) return false;
    if (parent == root) break;
    frame = parent;
  }
  if (x.Parent(frame) != root) return false;
  if (client == XCB_NONE) client = frame;
  if (!x.Viewable(frame)) return false;

  int32_t fx, fy, fw, fh;
  if (!x.Rect(frame, fx, fy, fw, fh)) return false;
  if (Client) {
    int32_t cx, cy, cw, ch;
    if (!x.Rect(client, cx, cy, cw, ch)) return false;
    Area = TX11CaptureArea{client, 0, 0, cw, ch, cx, cy};
    return true;
  }
  // A maximised window (both directions) is read from the screen's edge:
  // the frame's parts left of and above the screen are skipped, and the area
  // reaches to the frame's right and bottom edges.
  const std::vector<uint32_t> state = x.Property32(client, x.Atom("_NET_WM_STATE"), XCB_ATOM_ATOM);
  const xcb_atom_t vert = x.Atom("_NET_WM_STATE_MAXIMIZED_VERT"), horz = x.Atom("_NET_WM_STATE_MAXIMIZED_HORZ");
  bool v = false, h = false;
  for (uint32_t a : state) {
    v = v || (a == vert && vert != XCB_ATOM_NONE);
    h = h || (a == horz && horz != XCB_ATOM_NONE);
  }
  if (v && h) {
    const int32_t sx = fx < 0 ? -fx : 0, sy = fy < 0 ? -fy : 0;
    Area = TX11CaptureArea{frame, sx, sy, fx + fw - sx, fy + fh - sy, fx + sx, fy + sy};
  } else {
    Area = TX11CaptureArea{frame, 0, 0, fw, fh, fx, fy};
  }
  return true;
}

}  // namespace plat
