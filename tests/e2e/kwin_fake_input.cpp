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
#include <cstdio>
#include <cstring>
#include <wayland-client.h>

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

struct TGlobals {
  wl_proxy *Input = nullptr;
  uint32_t Version = 0;
};

void OnGlobal(void *Data, wl_registry *Registry, uint32_t Id, const char *Interface,
              uint32_t Version) {
  auto *G = static_cast<TGlobals *>(Data);
  if (std::strcmp(Interface, FakeInput.name) == 0 && !G->Input) {
    G->Version = Version < 4 ? Version : 4;
    G->Input = static_cast<wl_proxy *>(wl_registry_bind(Registry, Id, &FakeInput, G->Version));
  }
}
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

int main() {
  wl_display *Display = wl_display_connect(nullptr);
  if (!Display) {
    std::fprintf(stderr, "kwin_fake_input: no Wayland display\n");
    return 1;
  }
  TGlobals G;
  wl_registry *Registry = wl_display_get_registry(Display);
  wl_registry_add_listener(Registry, &RegistryListener, &G);
  wl_display_roundtrip(Display);
  if (!G.Input) {
    std::fprintf(stderr,
                 "kwin_fake_input: the compositor does not offer fake input to this program\n");
    return 1;
  }
  if (G.Version < 4) {
    std::fprintf(stderr, "kwin_fake_input: fake input version %u has no keyboard\n", G.Version);
    return 1;
  }
  wl_proxy_marshal(G.Input, Authenticate, "quillmark test", "end-to-end test input");
  wl_display_roundtrip(Display);
  if (wl_display_get_error(Display)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  constexpr uint32_t LeftButton = 0x110; // BTN_LEFT
  char Line[128];
  while (std::fgets(Line, sizeof Line, stdin)) {
    unsigned X, Y, Key;
    if (std::sscanf(Line, "move %u %u", &X, &Y) == 2)
      wl_proxy_marshal(G.Input, MotionAbsolute, wl_fixed_from_int(int(X)),
                       wl_fixed_from_int(int(Y)));
    else if (std::strncmp(Line, "down", 4) == 0)
      wl_proxy_marshal(G.Input, Button, LeftButton, 1u);
    else if (std::strncmp(Line, "up", 2) == 0)
      wl_proxy_marshal(G.Input, Button, LeftButton, 0u);
    else if (std::sscanf(Line, "press %u", &Key) == 1)
      wl_proxy_marshal(G.Input, KeyboardKey, Key, 1u);
    else if (std::sscanf(Line, "release %u", &Key) == 1)
      wl_proxy_marshal(G.Input, KeyboardKey, Key, 0u);
    else
      continue;
    if (wl_display_roundtrip(Display) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  return 0;
}
