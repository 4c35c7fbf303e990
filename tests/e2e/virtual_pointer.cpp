// Gives a headless wlroots compositor's seat a pointer: a compositor without
// input devices offers its clients no pointer at all, so the cursor that
// `swaymsg seat seat0 cursor ...` moves reaches nobody. This adds a virtual
// pointer device (the wlroots virtual-pointer protocol) and keeps it until
// it is ended; it prints "ready" once the compositor has it. Commands on
// standard input, one a line, drive it (a drag must move the pointer while
// the button is down, which `swaymsg seat seat0 cursor` cannot):
//   move X Y W H   the pointer to (X, Y) of a W x H layout
//   down / up      the left button
// Each is answered with "ok" when the compositor has it.
#include <cstdio>
#include <cstring>
#include <ctime>
#include <wayland-client.h>

namespace {

// The two interfaces of the protocol, as its XML defines them (requests
// only; neither has events).
extern const wl_interface VirtualPointer;
const wl_interface *PointerTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};
const wl_message PointerRequests[] = {
    {"motion", "uff", PointerTypes},   {"motion_absolute", "uuuuu", PointerTypes},
    {"button", "uuu", PointerTypes},   {"axis", "uuf", PointerTypes},
    {"frame", "", PointerTypes},       {"axis_source", "u", PointerTypes},
    {"axis_stop", "uu", PointerTypes}, {"axis_discrete", "uufi", PointerTypes},
    {"destroy", "", PointerTypes},
};
const wl_interface VirtualPointer = {"zwlr_virtual_pointer_v1", 2, 9, PointerRequests, 0, nullptr};

const wl_interface *CreateTypes[] = {&wl_seat_interface, &VirtualPointer};
const wl_interface *CreateWithOutputTypes[] = {&wl_seat_interface, &wl_output_interface,
                                               &VirtualPointer};
const wl_message ManagerRequests[] = {
    {"create_virtual_pointer", "?on", CreateTypes},
    {"destroy", "", PointerTypes},
    {"create_virtual_pointer_with_output", "2?o?on", CreateWithOutputTypes},
};
const wl_interface Manager = {"zwlr_virtual_pointer_manager_v1", 2, 3, ManagerRequests, 0, nullptr};

struct TGlobals {
  wl_seat *Seat = nullptr;
  wl_proxy *Manager = nullptr;
};

void OnGlobal(void *Data, wl_registry *Registry, uint32_t Id, const char *Interface, uint32_t) {
  auto *G = static_cast<TGlobals *>(Data);
  if (std::strcmp(Interface, wl_seat_interface.name) == 0 && !G->Seat)
    G->Seat = static_cast<wl_seat *>(wl_registry_bind(Registry, Id, &wl_seat_interface, 1));
  else if (std::strcmp(Interface, Manager.name) == 0)
    G->Manager = static_cast<wl_proxy *>(wl_registry_bind(Registry, Id, &Manager, 1));
}
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

} // namespace

int main() {
  wl_display *Display = wl_display_connect(nullptr);
  if (!Display) {
    std::fprintf(stderr, "virtual_pointer: no Wayland display\n");
    return 1;
  }
  TGlobals G;
  wl_registry *Registry = wl_display_get_registry(Display);
  wl_registry_add_listener(Registry, &RegistryListener, &G);
  wl_display_roundtrip(Display);
  if (!G.Seat || !G.Manager) {
    std::fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointers\n");
    return 1;
  }
  wl_proxy *Pointer = wl_proxy_marshal_constructor(G.Manager, 0, &VirtualPointer, G.Seat, nullptr);
  wl_display_roundtrip(Display);
  if (!Pointer || wl_display_get_error(Display)) return 1;
  std::printf("ready\n");
  std::fflush(stdout);
  constexpr uint32_t LeftButton = 0x110; // BTN_LEFT of the kernel's input codes
  const auto Now = [] {
    timespec T;
    clock_gettime(CLOCK_MONOTONIC, &T);
    return uint32_t(T.tv_sec * 1000 + T.tv_nsec / 1000000);
  };
  char Line[128];
  while (std::fgets(Line, sizeof Line, stdin)) {
    unsigned X, Y, W, H;
    if (std::sscanf(Line, "move %u %u %u %u", &X, &Y, &W, &H) == 4)
      wl_proxy_marshal(Pointer, 1, Now(), X, Y, W, H); // motion_absolute
    else if (std::strncmp(Line, "down", 4) == 0)
      wl_proxy_marshal(Pointer, 2, Now(), LeftButton, 1u); // button, pressed
    else if (std::strncmp(Line, "up", 2) == 0)
      wl_proxy_marshal(Pointer, 2, Now(), LeftButton, 0u);
    else
      continue;
    wl_proxy_marshal(Pointer, 4); // frame
    if (wl_display_roundtrip(Display) < 0) return 1;
    std::printf("ok\n");
    std::fflush(stdout);
  }
  wl_proxy_marshal(Pointer, 8); // destroy
  wl_display_roundtrip(Display);
  return 0;
}
