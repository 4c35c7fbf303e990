// TPGImage: structure, properties, the attached pixel graphic, the change
// processing, files and window messages.
#include "pgraphic/view/PGImage.h"

#include <algorithm>

#include "pgraphic/controls/PGTransparent.h"
#include "pgraphic/core/PGMessages.h"
#include "pgraphic/view/CreatePaintPGThread.h"

TIsTransparentControl IsTransparentControlHook = [](ui::TControl *Control) {
  return IsTransparentControl(Control);
};

// ------------------------------------------------------------------ TPicBox

TPicBox::TPicBox() {
  SetOnMouseDown([this](TObject *, ui::TMouseButton B, ui::TShiftState S, int32_t X, int32_t Y) {
    if (FInternalMouseDown) FInternalMouseDown(this, B, S, X, Y);
    if (FUserMouseDown) FUserMouseDown(this, B, S, X, Y);
  });
  SetOnMouseMove([this](TObject *, ui::TShiftState S, int32_t X, int32_t Y) {
    if (FInternalMouseMove) FInternalMouseMove(this, S, X, Y);
    if (FUserMouseMove) FUserMouseMove(this, S, X, Y);
  });
  // The user's handler of the release runs before the view ends its drag.
  SetOnMouseUp([this](TObject *, ui::TMouseButton B, ui::TShiftState S, int32_t X, int32_t Y) {
    if (FUserMouseUp) FUserMouseUp(this, B, S, X, Y);
    if (FInternalMouseUp) FInternalMouseUp(this, B, S, X, Y);
  });
  SetOnPaint([this](TObject *) {
    if (FInternalPaint) FInternalPaint(this);
    if (FUserPaint) FUserPaint(this);
  });
}

// ----------------------------------------------------------------- TPGImage

TPGImage::TPGImage() {
  // The defaults of the file settings are the members' initial values.
  // The paint box, a child of the view.
  FPicBox = std::make_unique<TPicBox>();
  FPicBox->SetParent(this);
  FPicBoxFrameColor = ui::clBtnShadow;
  // The view's own handlers in the paint box's internal slots.
  FPicBox->SetInternalOnMouseDown([this](TObject *S, ui::TMouseButton B, ui::TShiftState Sh,
                                         int32_t X,
                                         int32_t Y) { PicBoxMouseDown(S, B, Sh, X, Y); });
  FPicBox->SetInternalOnMouseMove([this](TObject *S, ui::TShiftState Sh, int32_t X, int32_t Y) {
    PicBoxMouseMove(S, Sh, X, Y);
  });
  FPicBox->SetInternalOnMouseUp([this](TObject *S, ui::TMouseButton B, ui::TShiftState Sh,
                                       int32_t X, int32_t Y) { PicBoxMouseUp(S, B, Sh, X, Y); });
  FPicBox->SetInternalOnPaint([this](TObject *S) { PicBoxPaint(S); });
  // The remaining defaults are the members' initial values too.
  // The first layout.
  SetHeight(100);
  SetWidth(100);
  // An idle paint thread object, so that there is always one to stop.
  FPaintThread = std::make_unique<TCreatePaintPGThread>(false, true);
}

TPGImage::~TPGImage() {
  StopPaintThread();
  FPaintThread.reset();
  FScrollTimer.reset();
  FAntsTimer.reset();
  FPixelGraphic.reset();
  FPaintPixelGraphic.reset();
  FreeFrameBrushes();
  FCanvas.SetHandle(nullptr);
  // The paint box goes with the members, before the scroll box.
}

void TPGImage::StopPaintThread() {
  if (!FPaintThread) return;
  FPaintThread->Terminate();
  FPaintThread->WaitFor();
  RetirePostedResult();
}

bool TPGImage::PaintJobPending() const {
  const TCreatePaintPGThread *t = FPaintThread.get();
  return t && !t->GetIdle() && t->GetStarted() && !t->GetTerminated() &&
         (!t->GetFinished() || t->GetPostedResult());
}

bool TPGImage::SavingPixelGraphic() const {
  return FPixelGraphic &&
         std::find(FSaving.begin(), FSaving.end(), FPixelGraphic.get()) != FSaving.end();
}

void TPGImage::DropPixelGraphic() {
  if (SavingPixelGraphic()) {
    // The save holds a reference to it; it is no longer the view's.
    FPixelGraphic->SetOnChange({});
    FSaveRetired.push_back(std::move(FPixelGraphic));
  }
  FPixelGraphic.reset();
}

void TPGImage::DiscardPaintPixelGraphic() {
  if (FKeepOldPaintPixelGraphic && FUseThread)
    FPaintPixelGraphicOutdated = true;
  else
    FPaintPixelGraphic.reset();
}

void TPGImage::HookPixelGraphic(TPixelGraphic &Graphic, bool WithOnChange) {
  if (WithOnChange) Graphic.SetOnChange([this](TObject *) { PixelGraphicChanged(); });
  Graphic.SetOnProgressStart([this](TObject *Sender) {
    if (FOnPGProgressStart) FOnPGProgressStart(Sender);
  });
  Graphic.SetOnProgress([this](TObject *Sender, int32_t Step, int32_t Max, bool &Abort) {
    if (FOnPGProgress) FOnPGProgress(Sender, Step, Max, Abort);
  });
  Graphic.SetOnProgressEnd([this](TObject *Sender) {
    if (FOnPGProgressEnd) FOnPGProgressEnd(Sender);
  });
}

void TPGImage::SetPixelGraphic(std::unique_ptr<TPixelGraphic> Value) {
  StopPaintThread();
  if (Value && Value.get() == FPixelGraphic.get()) {
    // The graphic held already: keep it, it must not be freed.
    (void)Value.release();
  } else {
    DropPixelGraphic();
    FPixelGraphic = std::move(Value);
  }
  DiscardPaintPixelGraphic();
  if (FPixelGraphic) HookPixelGraphic(*FPixelGraphic, true);
  PixelGraphicChanged();
}

void TPGImage::ModifyPixelGraphic(const std::function<void(TPixelGraphic &)> &Modify) {
  StopPaintThread();
  if (!FPixelGraphic) return;
  TPixelGraphic &g = *FPixelGraphic;
  g.BeginUpdate();
  try {
    Modify(g);
  } catch (...) {
    g.EndUpdate();
    throw;
  }
  g.EndUpdate();
}

void TPGImage::PixelGraphicChanged() {
  StopPaintThread();
  FImageWidth = 0;
  FImageHeight = 0;
  if (FPixelGraphic) {
    FImageWidth = FPixelGraphic->GetWidth();
    FImageHeight = FPixelGraphic->GetHeight();
  }
  int32_t aw = 0, ah = 0;
  ComputeAutoSize(aw, ah);
  if (FOnNewAutoSize) FOnNewAutoSize(this, aw, ah);
  FPaintPixelGraphicOutdated = true;
  if (FAutoSize && (aw != GetWidth() || ah != GetHeight()))
    SetBounds(GetLeft(), GetTop(), aw, ah);
  else
    Rearrange(false);
  if (FOnPixelGraphicChange) FOnPixelGraphicChange(this);
}

// ---- properties whose change is processed

void TPGImage::SetAllow24BitStretch(bool Value) {
  if (Value == FAllow24BitStretch) return;
  FAllow24BitStretch = Value;
  PixelGraphicChanged();
}

void TPGImage::SetAutoSize(bool Value) {
  // Every assignment runs the change processing, also of the same value.
  FAutoSize = Value;
  PixelGraphicChanged();
}

void TPGImage::SetAutoSizeMaxHeight(int32_t Value) {
  if (Value == FAutoSizeMaxHeight) return;
  FAutoSizeMaxHeight = Value;
  if (FAutoSize) PixelGraphicChanged();
}

void TPGImage::SetAutoSizeMinHeight(int32_t Value) {
  if (Value == FAutoSizeMinHeight) return;
  FAutoSizeMinHeight = Value;
  if (FAutoSize) PixelGraphicChanged();
}

void TPGImage::SetAutoSizeMaxWidth(int32_t Value) {
  if (Value == FAutoSizeMaxWidth) return;
  FAutoSizeMaxWidth = Value;
  if (FAutoSize) PixelGraphicChanged();
}

void TPGImage::SetAutoSizeMinWidth(int32_t Value) {
  if (Value == FAutoSizeMinWidth) return;
  FAutoSizeMinWidth = Value;
  if (FAutoSize) PixelGraphicChanged();
}

void TPGImage::SetDither(bool Value) {
  if (Value == FDither) return;
  FDither = Value;
  PixelGraphicChanged();
}

void TPGImage::SetDitherErrorLimit(uint8_t Value) {
  if (Value == FDitherErrorLimit) return;
  FDitherErrorLimit = Value;
  if (FDither) PixelGraphicChanged();
}

void TPGImage::SetDitherErrorLimitAuto(bool Value) {
  if (Value == FDitherErrorLimitAuto) return;
  FDitherErrorLimitAuto = Value;
  if (FDither) PixelGraphicChanged();
}

void TPGImage::SetDitherErrorLimitSoft(bool Value) {
  if (Value == FDitherErrorLimitSoft) return;
  FDitherErrorLimitSoft = Value;
  if (FDither) PixelGraphicChanged();
}

void TPGImage::SetPalette8BitSys24BitGraphic(TPalette8BitSys24BitGraphic Value) {
  if (Value == FPalette8Sys24) return;
  FPalette8Sys24 = Value;
  PixelGraphicChanged();
}

void TPGImage::SetPalette8BitSys8BitGraphic(TPalette8BitSys8BitGraphic Value) {
  if (Value == FPalette8Sys8) return;
  FPalette8Sys8 = Value;
  PixelGraphicChanged();
}

void TPGImage::SetRGBWeighting(bool Value) {
  if (Value == FRGBWeighting) return;
  FRGBWeighting = Value;
  PixelGraphicChanged();
}

void TPGImage::SetStretchMode(TStretchMode Value) {
  if (Value == FStretchMode) return;
  FStretchMode = Value;
  PixelGraphicChanged();
}

void TPGImage::SetUseThread(bool Value) {
  if (Value == FUseThread) return;
  StopPaintThread();
  FPaintPixelGraphicOutdated = true;
  FUseThread = Value;
  Invalidate();
}

void TPGImage::SetFlipHorizontal(bool Value) {
  if (Value == FFlipHorizontal) return;
  FFlipHorizontal = Value;
  Invalidate();
}

void TPGImage::SetFlipVertical(bool Value) {
  if (Value == FFlipVertical) return;
  FFlipVertical = Value;
  Invalidate();
}

void TPGImage::SetTiling(TTiling Value) {
  if (Value == FTiling) return;
  FTiling = Value;
  Invalidate();
}

void TPGImage::SetCenter(bool Value) {
  if (Value == FCenter) return;
  FCenter = Value;
  Rearrange(true);
}

void TPGImage::SetStretch(TStretch Value) {
  if (Value == FStretch) return;
  FStretch = Value;
  Rearrange(true);
}

void TPGImage::SetZoomFactor(long double Value) {
  if (Value == FZoomFactor) return;
  FZoomFactor = Value;
  Rearrange(true);
}

void TPGImage::SetActionMode(TActionMode Value) {
  if (Value == FActionMode) return;
  FActionMode = Value;
  Invalidate();
}

// ---- files

namespace {
// The file-name part: what follows the last path or drive separator.
std::string NamePart(const std::string &Path) {
  const size_t p = Path.find_last_of("\\:/");
  return p == std::string::npos ? Path : Path.substr(p + 1);
}
} // namespace

void TPGImage::SetFileName(const std::string &Value) {
  FFileName = Value;
  LoadFile(Value);
}

void TPGImage::LoadFile(const std::string &Name) {
  FFileName.clear();
  const ui::TCursor oldCursor = ui::Screen().GetCursor();
  if (FShowHourGlass) ui::Screen().SetCursor(ui::crHourGlass);
  std::unique_ptr<TPixelGraphic> loaded;
  auto finish = [&] {
    if (FShowHourGlass) ui::Screen().SetCursor(oldCursor);
    loaded.reset(); // a graphic that was not taken over
    PixelGraphicChanged();
  };
  try {
    StopPaintThread();
    DropPixelGraphic();
    DiscardPaintPixelGraphic();
    if (!NamePart(Name).empty()) {
      loaded = std::make_unique<TPixelGraphic>();
      loaded->SetReadWarningAction(FReadWarningAction);
      loaded->SetBackGroundColor(FBackGroundColor);
      // OnChange only once loaded: the load's own changes are not processed.
      HookPixelGraphic(*loaded, false);
      loaded->LoadFromFile(Name);
      HookPixelGraphic(*loaded, true);
      FPixelGraphic = std::move(loaded);
    }
    FFileName = Name;
  } catch (...) {
    finish();
    throw;
  }
  finish();
}

void TPGImage::SaveToFile(const std::string &AFileName) {
  if (!FPixelGraphic) throw EPGEmpty(PGLangStrS1(lsIsEmpty, "PixelGraphic"));
  // The writer classifies the graphic's palette and reads its pixels, so no
  // job may read it meanwhile. A job that was under way is done again
  // afterwards.
  if (FPaintThread->GetStarted() && !FPaintThread->GetFinished()) {
    StopPaintThread();
    FPaintPixelGraphicOutdated = true;
    FJobHeldBySave = true;
  }
  TPixelGraphic &graphic = *FPixelGraphic;
  // A warning box of the save lets events through: until the save is over
  // no job starts on the graphic, and whatever replaces it leaves it alive.
  FSaving.push_back(&graphic);
  struct EndSave {
    TPGImage &View;
    ~EndSave() {
      View.FSaving.pop_back();
      if (!View.FSaving.empty()) return;
      View.FSaveRetired.clear();
      if (View.FJobHeldBySave) {
        View.FJobHeldBySave = false;
        View.Invalidate();
      }
    }
  } endSave{*this};
  graphic.SetSaveColorResWarningAction(FSaveColorResWarningAction);
  graphic.SaveToFile(AFileName);
  FFileName = AFileName;
}

// ---- the platform's hooks

void TPGImage::Invalidate() {
  TScrollBox::Invalidate();
  for (int32_t i = 0; i < ControlCount(); ++i)
    if (IsTransparentControlHook(Controls(i))) Controls(i)->Invalidate();
}

void TPGImage::WndProc(ui::TMessage &Message) {
  switch (Message.Msg) {
  case ui::WM_ERASEBKGND:
    // Paint covers the whole client area: never erase.
    Message.Result = 1;
    return;
  case ui::WM_DISPLAYCHANGE:
    FPaintPixelGraphicOutdated = true;
    Invalidate();
    return;
  case ui::WM_SETCURSOR:
    WMSetCursor(Message);
    return;
  case ui::WM_USER: {
    std::unique_ptr<TObject> payload = Message.TakePayload();
    if (auto *g = dynamic_cast<TPixelGraphic *>(payload.get())) {
      (void)payload.release();
      PaintResultArrived(std::unique_ptr<TPixelGraphic>(g));
    }
    return;
  }
  case ui::WM_USER + 1: {
    FCurrentPhase = int32_t(Message.WParam);
    FCurrentPercent = int32_t(Message.LParam);
    // Over a kept display copy too; a report of a job that is over would
    // leave its clocks on the finished picture.
    struct Reset {
      bool &Flag;
      ~Reset() { Flag = false; }
    } reset{FClocksOverImage};
    FClocksOverImage = PaintJobPending();
    DrawProgressClocks();
    return;
  }
  default:
    TScrollBox::WndProc(Message);
  }
}

void TPGImage::PaintWindow(gdi::HDC DC) {
  FCanvas.SetHandle(DC);
  try {
    Paint();
  } catch (...) {
    FCanvas.SetHandle(nullptr);
    throw;
  }
  FCanvas.SetHandle(nullptr);
}

gdi::HPALETTE TPGImage::GetPalette() {
  TPixelGraphic *g = PreparePaintPixelGraphic() ? FPaintPixelGraphic.get() : FPixelGraphic.get();
  if (!g) return nullptr;
  const TPaletteIdent id = g->GetPaletteIdent();
  if (id == pBlackWhite || id == pSysGray4 || id == pSys16) return nullptr;
  return g->GetPalette();
}
