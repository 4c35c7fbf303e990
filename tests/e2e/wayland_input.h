// What the end-to-end tests' input helpers share: each is a Wayland client
// that binds one input interface of the compositor, prints "ready", then
// takes commands on standard input, one a line, and answers each with "ok"
// once the compositor has it.
#pragma once
#include <cstdint>
#include <functional>
#include <wayland-client.h>

namespace e2e {

// The left button, as the kernel's input codes name it (BTN_LEFT).
constexpr uint32_t LeftButton = 0x110;

using TOnGlobal = std::function<void(wl_registry *ARegistry, uint32_t AId, const char *AInterface,
                                     uint32_t AVersion)>;

// Connects to the compositor and hands each global it offers to AOnGlobal;
// null, with a message that names AProgram, when there is no display.
wl_display *ConnectAndBind(const char *AProgram, const TOnGlobal &AOnGlobal);

// Says "ready", then hands each line of standard input to AHandle, which
// sends the line's requests and returns false for a line it does not know
// (passed over). Each known line is answered with "ok" once the compositor
// has it. Returns false when the connection is lost.
bool ServeCommands(wl_display *ADisplay, const std::function<bool(const char *ALine)> &AHandle);

} // namespace e2e
