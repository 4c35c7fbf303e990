// Screen metrics of the screen the user works on (WorkScreen of the desktop
// session: on X11 the monitor under the pointer, or the one frozen; in a
// Wayland session the output with our focus), in device pixels: one image
// pixel is one screen pixel even on a scaled (high-DPI) desktop.
#pragma once

#include <cstdint>

namespace ui {

constexpr int32_t SM_CXSCREEN = 0;
constexpr int32_t SM_CYSCREEN = 1;
// Width of a vertical and height of a horizontal scroll bar.
constexpr int32_t SM_CXVSCROLL = 2;
constexpr int32_t SM_CYHSCROLL = 3;

// SM_CXSCREEN and SM_CYSCREEN: that screen's width and height, read
// afresh at every call. 0 without a screen or for any other index.
// SM_CXVSCROLL and SM_CYHSCROLL: the scroll bar thickness of the scroll box.
int32_t GetSystemMetrics(int32_t Index);

// Makes GetSystemMetrics report a screen of Width x Height for the whole
// process until cleared (tests, whatever screen the machine has).
void SetScreenSizeOverride(int32_t Width, int32_t Height);
void ClearScreenSizeOverride();

} // namespace ui
