/*
 * Opens the connection and runs the command loop for the input helpers, with a blocking roundtrip
 * both to collect the globals and to confirm each handled command.
 */
#include "wayland_input.h"

#include <cstdio>

namespace e2e {

wl_display *ConnectAndBind(const char *AProgram, const TOnGlobal &AOnGlobal) {
  wl_display *display = wl_display_connect(nullptr);
  if (!display) {
    std::fprintf(stderr, "%s: no Wayland display\n", AProgram);
    return nullptr;
  }
  static const wl_registry_listener listener = {
      [](void *AData, wl_registry *ARegistry, uint32_t AId, const char *AInterface,
         uint32_t AVersion) {
        (*static_cast<const TOnGlobal *>(AData))(ARegistry, AId, AInterface, AVersion);
      },
      [](void *, wl_registry *, uint32_t) {}};
  wl_registry *registry = wl_display_get_registry(display);
  // The listener's lambdas capture nothing, so AOnGlobal reaches them through the data pointer;
  // they cast it back to const.
  wl_registry_add_listener(registry, &listener, const_cast<TOnGlobal *>(&AOnGlobal));
  wl_display_roundtrip(display);
  // What was bound stays; globals that come later are of no interest, and
  // AOnGlobal is not to be called once this returns.
  wl_registry_destroy(registry);
  return display;
}

bool ServeCommands(wl_display *ADisplay, const std::function<bool(const char *ALine)> &AHandle) {
  std::printf("ready\n");
  std::fflush(stdout);
  char line[128];
  while (std::fgets(line, sizeof line, stdin)) {
    if (!AHandle(line)) continue;
    if (wl_display_roundtrip(ADisplay) < 0) return false;
    std::printf("ok\n");
    // Output to a pipe is fully buffered, so without this flush a caller waiting for the answer
    // would hang.
    std::fflush(stdout);
  }
  // End of input is the normal finish, not a failure.
  return true;
}

} // namespace e2e
