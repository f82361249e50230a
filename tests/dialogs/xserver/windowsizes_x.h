// A window's sizes as the X server holds them: the size limits the window
// tells a window manager (WM_NORMAL_HINTS), its present size, a new size
// given to it as a window manager gives one (a configure request), and the
// moment the program has received that size (its ConfigureNotify). Each
// call opens a connection of its own and returns once the server has
// answered, so nothing here waits for a time.
#pragma once

#include <xcb/xcb.h>

#include <QAbstractNativeEventFilter>
#include <QByteArray>
#include <QSize>
#include <cstdint>
#include <cstdlib>

namespace ie::xtest {

// True when a client holds the root window's redirection, as every window
// manager does: it would answer a configure request itself, in place of
// the window.
inline bool WindowManagerRuns() {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool held = false;
  if (xcb_connection_has_error(c) == 0) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const uint32_t redirect = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT;
    // Only one client may select it: the request fails while another has.
    xcb_generic_error_t* e =
        xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &redirect));
    held = e != nullptr;
    std::free(e);
    // Taken here: given back at once (the connection's mask set to none).
    if (!held) {
      const uint32_t none = 0;
      xcb_request_check(c, xcb_change_window_attributes_checked(c, root, XCB_CW_EVENT_MASK, &none));
    }
  }
  xcb_disconnect(c);
  return held;
}

// The minimum size Window's WM_NORMAL_HINTS give a window manager;
// (-1, -1) when the hints have none.
inline QSize NormalHintsMinimum(uint32_t Window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  QSize minimum(-1, -1);
  if (xcb_connection_has_error(c) == 0) {
    // The ICCCM's WM_SIZE_HINTS: flags, then four obsolete fields, then
    // the minimum width and height; the flag PMinSize says it is there.
    constexpr uint32_t kPMinSize = 1u << 4;
    xcb_get_property_reply_t* p = xcb_get_property_reply(
        c, xcb_get_property(c, 0, Window, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), nullptr);
    if (p != nullptr && p->format == 32 && xcb_get_property_value_length(p) >= 7 * 4) {
      const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(p));
      if ((v[0] & kPMinSize) != 0) minimum = QSize(static_cast<int>(v[5]), static_cast<int>(v[6]));
    }
    std::free(p);
  }
  xcb_disconnect(c);
  return minimum;
}

// Window's size on the server; (-1, -1) when it is unknown.
inline QSize ServerSize(uint32_t Window) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  QSize size(-1, -1);
  if (xcb_connection_has_error(c) == 0) {
    if (xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, Window), nullptr)) {
      size = QSize(g->width, g->height);
      std::free(g);
    }
  }
  xcb_disconnect(c);
  return size;
}

// Sizes Window to Size, as a window manager does when the user drags its
// frame; returns once the server has done it (the program hears of it
// later, through a ConfigureNotify).
inline bool GiveSize(uint32_t Window, QSize Size) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  bool done = false;
  if (xcb_connection_has_error(c) == 0) {
    const uint32_t values[2] = {static_cast<uint32_t>(Size.width()), static_cast<uint32_t>(Size.height())};
    xcb_generic_error_t* e = xcb_request_check(
        c, xcb_configure_window_checked(c, Window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values));
    done = e == nullptr;
    std::free(e);
  }
  xcb_disconnect(c);
  return done;
}

// Notes, while installed in the application, when the program's own
// connection receives a ConfigureNotify giving Window the size Size: from
// then on the program has been told of it.
class ConfigureSeen : public QAbstractNativeEventFilter {
 public:
  ConfigureSeen(uint32_t Window, QSize Size) : fWindow(Window), fSize(Size) {}
  bool Seen() const { return fSeen; }
  bool nativeEventFilter(const QByteArray& Type, void* Message, qintptr*) override {
    if (Type != "xcb_generic_event_t") return false;
    const auto* e = static_cast<const xcb_generic_event_t*>(Message);
    if ((e->response_type & 0x7F) != XCB_CONFIGURE_NOTIFY) return false;
    const auto* n = reinterpret_cast<const xcb_configure_notify_event_t*>(e);
    if (n->window == fWindow && n->width == fSize.width() && n->height == fSize.height()) fSeen = true;
    return false;
  }

 private:
  uint32_t fWindow;
  QSize fSize;
  bool fSeen = false;
};

}  // namespace ie::xtest
