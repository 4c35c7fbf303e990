#include "platform/ui/Colors.h"

namespace ui {

TColor ColorToRGB(TColor Color) {
  if (!(Color & clSystemColor)) return Color & 0xFFFFFF;
  // The classic desktop scheme (blue, green, red from the top byte down).
  static const TColor scheme[] = {
      0xC8C8C8, // scroll bar
      0x808000, // background
      0x800000, // active caption
      0x808080, // inactive caption
      0xC0C0C0, // menu
      0xFFFFFF, // window
      0x000000, // window frame
      0x000000, // menu text
      0x000000, // window text
      0xFFFFFF, // caption text
      0xC0C0C0, // active border
      0xC0C0C0, // inactive border
      0x808080, // application workspace
      0x800000, // highlight
      0xFFFFFF, // highlight text
      0xC0C0C0, // button face
      0x808080, // button shadow
      0x808080, // grey text
      0x000000, // button text
      0xC0C0C0, // inactive caption text
      0xFFFFFF, // button highlight
      0x000000, // 3D dark shadow
      0xC0C0C0, // 3D light
      0x000000, // info text
      0xE1FFFF, // info background
  };
  const uint32_t index = Color & 0xFF;
  return index < sizeof(scheme) / sizeof(scheme[0]) ? scheme[index] : 0;
}

} // namespace ui
