// Drives KWin's pointer and keyboard through its fake-input interface, the
// only input a headless KWin takes from a program (it has neither virtual
// keyboards nor virtual pointers). KWin offers the interface only to a
// program that a desktop file names with
// X-KDE-Wayland-Interfaces=org_kde_kwin_fake_input. Prints "ready" once the
// compositor has taken it; then commands on standard input, one a line, each
// answered with "ok" once the compositor has it:
//   move X Y       the pointer to (X, Y) of the layout
//   down / up      the left button
//   press K        a key down (K: its Linux input code, as in linux/input-event-codes.h)
//   release K      that key up
#include "wayland_input.h"

#include <cstdio>
#include <cstring>

namespace {

// The interface's requests as its protocol defines them (it has no events).
const wl_interface *NoTypes[] = {nullptr, nullptr, nullptr};
const wl_message FakeInputRequests[] = {
    {"authenticate", "ss", NoTypes},  {"pointer_motion", "ff", NoTypes},
    {"button", "uu", NoTypes},        {"axis", "uf", NoTypes},
    {"touch_down", "2uff", NoTypes},  {"touch_motion", "2uff", NoTypes},
    {"touch_up", "2u", NoTypes},      {"touch_cancel", "2", NoTypes},
    {"touch_frame", "2", NoTypes},    {"pointer_motion_absolute", "3ff", NoTypes},
    {"keyboard_key", "4uu", NoTypes},
};
const wl_interface FakeInput = {"org_kde_kwin_fake_input", 4, 11, FakeInputRequests, 0, nullptr};
enum : uint32_t { Authenticate = 0, Button = 2, MotionAbsolute = 9, KeyboardKey = 10 };

} // namespace

int main() {
  wl_proxy *input = nullptr;
  uint32_t version = 0;
  wl_display *display =
      e2e::ConnectAndBind("kwin_fake_input", [&](wl_registry *ARegistry, uint32_t AId,
                                                 const char *AInterface, uint32_t AVersion) {
        if (std::strcmp(AInterface, FakeInput.name) == 0 && !input) {
          version = AVersion < 4 ? AVersion : 4;
          input = static_cast<wl_proxy *>(wl_registry_bind(ARegistry, AId, &FakeInput, version));
        }
      });
  if (!display) return 1;
  if (!input) {
    std::fprintf(stderr,
                 "kwin_fake_input: the compositor does not offer fake input to this program\n");
    return 1;
  }
  if (version < 4) {
    std::fprintf(stderr, "kwin_fake_input: fake input version %u has no keyboard\n", version);
    return 1;
  }
  wl_proxy_marshal(input, Authenticate, "quillmark test", "end-to-end test input");
  wl_display_roundtrip(display);
  if (wl_display_get_error(display)) return 1;
  const bool served = e2e::ServeCommands(display, [&](const char *ALine) {
    unsigned x, y, key;
    if (std::sscanf(ALine, "move %u %u", &x, &y) == 2)
      wl_proxy_marshal(input, MotionAbsolute, wl_fixed_from_int(int(x)), wl_fixed_from_int(int(y)));
    else if (std::strncmp(ALine, "down", 4) == 0)
      wl_proxy_marshal(input, Button, e2e::LeftButton, 1u);
    else if (std::strncmp(ALine, "up", 2) == 0)
      wl_proxy_marshal(input, Button, e2e::LeftButton, 0u);
    else if (std::sscanf(ALine, "press %u", &key) == 1)
      wl_proxy_marshal(input, KeyboardKey, key, 1u);
    else if (std::sscanf(ALine, "release %u", &key) == 1)
      wl_proxy_marshal(input, KeyboardKey, key, 0u);
    else
      return false;
    return true;
  });
  return served ? 0 : 1;
}
