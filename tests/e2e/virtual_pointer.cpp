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
#include "wayland_input.h"

#include <cstdio>
#include <cstring>
#include <ctime>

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

} // namespace

int main() {
  wl_seat *seat = nullptr;
  wl_proxy *manager = nullptr;
  wl_display *display =
      e2e::ConnectAndBind("virtual_pointer", [&](wl_registry *ARegistry, uint32_t AId,
                                                 const char *AInterface, uint32_t) {
        if (std::strcmp(AInterface, wl_seat_interface.name) == 0 && !seat)
          seat = static_cast<wl_seat *>(wl_registry_bind(ARegistry, AId, &wl_seat_interface, 1));
        else if (std::strcmp(AInterface, Manager.name) == 0)
          manager = static_cast<wl_proxy *>(wl_registry_bind(ARegistry, AId, &Manager, 1));
      });
  if (!display) return 1;
  if (!seat || !manager) {
    std::fprintf(stderr, "virtual_pointer: the compositor offers no virtual pointers\n");
    return 1;
  }
  wl_proxy *pointer = wl_proxy_marshal_constructor(manager, 0, &VirtualPointer, seat, nullptr);
  wl_display_roundtrip(display);
  if (!pointer || wl_display_get_error(display)) return 1;
  const auto now = [] {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return uint32_t(t.tv_sec * 1000 + t.tv_nsec / 1000000);
  };
  const bool served = e2e::ServeCommands(display, [&](const char *ALine) {
    unsigned x, y, w, h;
    if (std::sscanf(ALine, "move %u %u %u %u", &x, &y, &w, &h) == 4)
      wl_proxy_marshal(pointer, 1, now(), x, y, w, h); // motion_absolute
    else if (std::strncmp(ALine, "down", 4) == 0)
      wl_proxy_marshal(pointer, 2, now(), e2e::LeftButton, 1u); // button, pressed
    else if (std::strncmp(ALine, "up", 2) == 0)
      wl_proxy_marshal(pointer, 2, now(), e2e::LeftButton, 0u);
    else
      return false;
    wl_proxy_marshal(pointer, 4); // frame
    return true;
  });
  if (!served) return 1;
  wl_proxy_marshal(pointer, 8); // destroy
  wl_display_roundtrip(display);
  return 0;
}
