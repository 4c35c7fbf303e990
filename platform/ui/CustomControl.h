// TCustomControl: a windowed control that paints itself on a canvas, with a
// caption, a font and a brush; and the drawing helpers the standard
// controls share.
#pragma once

#include <string>

#include "platform/ui/Controls.h"

namespace ui {

enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

class TCustomControl : public TWinControl {
public:
  TCustomControl();

  // Bound to the window's device context while Paint runs.
  TCanvas &GetCanvas() { return FCanvas; }
  TFont &GetFont() { return FFont; }
  // The brush the control answers control-colour requests with.
  TBrush &GetBrush() { return FBrush; }
  const std::string &GetCaption() const { return FCaption; }
  void SetCaption(const std::string &Value);

  void PaintWindow(gdi::HDC DC) override;
  // Draws the control on its canvas; PaintWindow binds the canvas and calls it.
  virtual void Paint() {}

private:
  TCanvas FCanvas;
  TFont FFont;
  TBrush FBrush;
  std::string FCaption;
};

// Copies name, height, style and colour.
void AssignFont(TFont &Dest, const TFont &Source);

// DrawText on the canvas's device context with the canvas's font, the font
// colour as text colour, the brush colour as background colour and the given
// background mode (gdi::TRANSPARENT or gdi::OPAQUE). System colours are
// resolved. Returns the text height.
int DrawCanvasText(TCanvas &Canvas, const std::string &Text, TRect &Rect, gdi::UINT Format,
                   int BkMode);

// A solid brush of the colour on the canvas (system colours resolved). A
// canvas keeps its brush between paints, so a clear style set by an earlier
// paint must not linger.
void SetSolidBrush(TCanvas &Canvas, TColor Color);

// Fills R with a colour (system colours resolved).
void FillSolid(gdi::HDC DC, const TRect &R, TColor Color);

// Draws Width rings inside R, each with its top and left edges in TopColor
// and its bottom and right edges in BottomColor, and moves R in by Width on
// every side.
void Frame3D(gdi::HDC DC, TRect &R, TColor TopColor, TColor BottomColor, int32_t Width);

// DT_LEFT, DT_RIGHT or DT_CENTER for an alignment.
gdi::UINT AlignmentFormat(TAlignment Alignment);

} // namespace ui
