/*
 * Settles who draws the window frames by opening a short-lived Wayland connection apart from Qt's,
 * noting which globals the compositor announces, and keeping the verdict in one variable that
 * tests can overwrite.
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
  wl_display *Display = wl_display_connect(nullptr);
  if (!Display) return false;
  bool ServerFrames = false;
  wl_registry *Registry = wl_display_get_registry(Display);
  wl_registry_add_listener(Registry, &RegistryListener, &ServerFrames);
  // The registry's announcements are handled during this round trip, so the flag is settled when
  // it returns. A negative result means the connection failed, and the answer is then no.
  const bool Answered = wl_display_roundtrip(Display) >= 0;
  wl_registry_destroy(Registry);
  wl_display_disconnect(Display);
  return Answered && !ServerFrames;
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
