// The label: a windowless control that shows a caption. Opaque, it fills
// its bounds with Color first; transparent, only the text is drawn and the
// parent shows around it.
#pragma once

#include <string>

#include "platform/ui/CustomControl.h"

namespace ui {

class TLabel : public TGraphicControl {
public:
  TLabel();

  // '&' marks the access key (shown underlined).
  const std::string &GetCaption() const { return FCaption; }
  void SetCaption(const std::string &Value);
  TFont &GetFont() { return FFont; }
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  // Fits the bounds to the text whenever caption or font change; on unless
  // a test (the seam) turns it off to give a label bounds of its own.
  void SetAutoSize(bool Value);
  // Transparent labels are not opaque (csOpaque is off) and draw no background.
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  void Paint() override;

protected:
  // With AutoSize, fits the bounds to the caption in the font.
  void AdjustBounds();
  // The DrawText flags of the alignment.
  gdi::UINT TextFormat() const;

private:
  std::string FCaption;
  TFont FFont;
  TAlignment FAlignment = taLeftJustify;
  bool FAutoSize = true;
  bool FTransparent = false;
};

} // namespace ui
