/*
 * Asks the compositor over a short connection of its own whether it announces the decoration
 * protocol, and keeps the result in Answer for later calls. Off Wayland, or when the connection
 * fails, the answer is no, and that is kept as well.
 */
#include "platform/ui/WindowFrames.h"

#include <QGuiApplication>
#include <cstring>
#include <wayland-client.h>

namespace ui {

namespace {

int Answer = -1; // -1 not asked yet

void OnGlobal(void *Data, wl_registry *, uint32_t, const char *Interface, uint32_t) {
  // The decoration protocol Qt asks for server-side frames with.
  if (std::strcmp(Interface, "zxdg_decoration_manager_v1") == 0) *static_cast<bool *>(Data) = true;
}
void OnGlobalRemove(void *, wl_registry *, uint32_t) {}
const wl_registry_listener RegistryListener = {OnGlobal, OnGlobalRemove};

bool CompositorLeavesFrames() {
  if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) return false;
  wl_display *display = wl_display_connect(nullptr);
  if (!display) return false;
  bool serverFrames = false;
  wl_registry *registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &RegistryListener, &serverFrames);
  const bool answered = wl_display_roundtrip(display) >= 0;
  wl_registry_destroy(registry);
  wl_display_disconnect(display);
  // A failed round trip also leaves serverFrames false, so it must not pass for a compositor that
  // offers no frames.
  return answered && !serverFrames;
}

} // namespace

bool ProgramDrawsFrames() {
  if (Answer < 0) Answer = CompositorLeavesFrames() ? 1 : 0;
  return Answer == 1;
}

void SetProgramDrawsFramesForTest(int Value) {
  Answer = Value;
}

} // namespace ui
