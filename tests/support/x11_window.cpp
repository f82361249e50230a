// Another program's window for the screen-capture tests: a frame window of
// one colour holding a client window of another, arranged as a reparenting
// window manager would (the client marked with WM_STATE), optionally marked
// maximised (_NET_WM_STATE). The client takes the keyboard focus; then the
// program prints "ready" and waits until its standard input closes.
//
//   ie_x11_window X Y WIDTH HEIGHT FRAME_RGB CLIENT_RGB INSET TITLE [max]
//
// The client lies INSET pixels inside the frame on the left, right and
// bottom, and TITLE pixels below its top. Colours are hexadecimal RRGGBB.
#include <unistd.h>
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r =
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  std::free(r);
  return a;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 9) {
    std::fprintf(stderr, "usage: %s X Y WIDTH HEIGHT FRAME_RGB CLIENT_RGB INSET TITLE [max]\n", argv[0]);
    return 2;
  }
  const int x = std::atoi(argv[1]), y = std::atoi(argv[2]), w = std::atoi(argv[3]), h = std::atoi(argv[4]);
  const uint32_t frameRgb = static_cast<uint32_t>(std::strtoul(argv[5], nullptr, 16));
  const uint32_t clientRgb = static_cast<uint32_t>(std::strtoul(argv[6], nullptr, 16));
  const int inset = std::atoi(argv[7]), title = std::atoi(argv[8]);
  const bool maximised = argc > 9 && std::string(argv[9]) == "max";
  int screenNo = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNo);
  if (xcb_connection_has_error(c)) return 3;
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNo; ++i) xcb_screen_next(&it);
  xcb_screen_t* screen = it.data;
  // A 24-bit true-colour screen takes RRGGBB as its pixel value.
  const xcb_window_t frame = xcb_generate_id(c), client = xcb_generate_id(c);
  uint32_t values[2] = {frameRgb, XCB_EVENT_MASK_EXPOSURE | XCB_EVENT_MASK_STRUCTURE_NOTIFY};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, frame, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                    static_cast<uint16_t>(w), static_cast<uint16_t>(h), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
  values[0] = clientRgb;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, client, frame, static_cast<int16_t>(inset), static_cast<int16_t>(title),
                    static_cast<uint16_t>(w - 2 * inset), static_cast<uint16_t>(h - title - inset), 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK,
                    values);
  const xcb_atom_t wmState = Atom(c, "WM_STATE");
  const uint32_t normal[2] = {1, 0};  // NormalState, no icon
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, wmState, wmState, 32, 2, normal);
  if (maximised) {
    const xcb_atom_t state[2] = {Atom(c, "_NET_WM_STATE_MAXIMIZED_VERT"), Atom(c, "_NET_WM_STATE_MAXIMIZED_HORZ")};
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, client, Atom(c, "_NET_WM_STATE"), XCB_ATOM_ATOM, 32, 2, state);
  }
  xcb_map_window(c, client);
  xcb_map_window(c, frame);
  xcb_flush(c);
  // Mapped and painted: the client's first exposure.
  while (xcb_generic_event_t* e = xcb_wait_for_event(c)) {
    const bool exposed = (e->response_type & 0x7F) == XCB_EXPOSE &&
                         reinterpret_cast<xcb_expose_event_t*>(e)->window == client;
    std::free(e);
    if (exposed) break;
  }
  xcb_set_input_focus(c, XCB_INPUT_FOCUS_PARENT, client, XCB_CURRENT_TIME);
  // A round trip: the focus and the painting are done when this answers.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::printf("ready\n");
  std::fflush(stdout);
  char buf[64];
  while (read(0, buf, sizeof buf) > 0) {
  }
  xcb_disconnect(c);
  return 0;
}
