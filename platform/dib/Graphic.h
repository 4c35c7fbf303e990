// The abstract graphic class: what every kind of picture offers to the
// component layer (drawing onto a canvas, size, palette, streaming).
#pragma once

#include <stdexcept>
#include <string>

#include "platform/dib/Gdi.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/Types.h"

class TCanvas;
class TStream;
namespace kernel {
class GlobalMemory;
}
using HGLOBAL = kernel::GlobalMemory *;
using TClipboardFormat = uint16_t;
constexpr TClipboardFormat CF_BITMAP = 2;
constexpr TClipboardFormat CF_DIB = 8;

// Raised when Assign is given a source of a class it cannot copy.
class EConvertError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// Assign and the stream, property-stream and clipboard operations are for the
// library's users, through TPixelGraphic; nothing in the tree calls them.
class TGraphic : public TObject {
public:
  ~TGraphic() override = default;

  virtual void Assign(const TGraphic *Source) = 0;
  virtual void Changed() = 0;
  virtual void Draw(TCanvas &ACanvas, const TRect &R) = 0;
  virtual bool GetEmpty() const = 0;
  virtual int32_t GetHeight() const = 0;
  virtual gdi::HPALETTE GetPalette() = 0;
  virtual bool GetTransparent() const = 0;
  virtual int32_t GetWidth() const = 0;
  // The picture as part of a larger stream: ReadData stops at its end.
  virtual void ReadData(TStream &Stream) = 0;
  virtual void SetHeight(int32_t Value) = 0;
  virtual void SetTransparent(bool Value) = 0;
  virtual void SetWidth(int32_t Value) = 0;
  virtual void WriteData(TStream &Stream) = 0;
  virtual void LoadFromFile(const std::string &FileName) = 0;
  virtual void SaveToFile(const std::string &FileName) = 0;
  virtual void LoadFromStream(TStream &Stream) = 0;
  virtual void SaveToStream(TStream &Stream) = 0;
  virtual void LoadFromClipboardFormat(TClipboardFormat Format, HGLOBAL Data,
                                       gdi::HPALETTE Palette) = 0;
  virtual void SaveToClipboardFormat(TClipboardFormat &Format, HGLOBAL &Data,
                                     gdi::HPALETTE &Palette) = 0;
};
