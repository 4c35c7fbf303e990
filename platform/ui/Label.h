// The label: a windowless control that shows a caption. Opaque, it fills
// its bounds with Color first; transparent, only the text is drawn and the
// parent shows around it.
#pragma once

#include <string>

#include "platform/ui/CustomControl.h"

namespace ui {

enum TTextLayout : uint8_t { tlTop, tlCenter, tlBottom };

class TLabel : public TGraphicControl {
public:
  TLabel();

  const std::string &GetCaption() const { return FCaption; }
  void SetCaption(const std::string &Value);
  TFont &GetFont() { return FFont; }
  TAlignment GetAlignment() const { return FAlignment; }
  void SetAlignment(TAlignment Value);
  TTextLayout GetLayout() const { return FLayout; }
  void SetLayout(TTextLayout Value);
  // Fits the bounds to the text whenever caption or font change.
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  bool GetWordWrap() const { return FWordWrap; }
  void SetWordWrap(bool Value);
  // '&' marks the access key (shown underlined) unless this is false.
  bool GetShowAccelChar() const { return FShowAccelChar; }
  void SetShowAccelChar(bool Value);
  // Transparent labels are not opaque (csOpaque is off) and draw no background.
  bool GetTransparent() const { return FTransparent; }
  void SetTransparent(bool Value);

  void Paint() override;

protected:
  // With AutoSize, fits the bounds to the caption in the font.
  void AdjustBounds();
  // The DrawText flags of the alignment, word-wrap and access-key settings.
  gdi::UINT TextFormat() const;

private:
  std::string FCaption;
  TFont FFont;
  TAlignment FAlignment = taLeftJustify;
  TTextLayout FLayout = tlTop;
  bool FAutoSize = true;
  bool FWordWrap = false;
  bool FShowAccelChar = true;
  bool FTransparent = false;
};

} // namespace ui
