// TPGImage: the scrolling image view. It owns one pixel graphic and shows it
// in a paint box (TPicBox) whose bounds are always exactly the displayed
// image: stretched, zoomed, centred, tiled and mirrored as its settings say.
// The user drags the image, or creates, moves and resizes a selection on it.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pgraphic/core/PixelGraphic.h"
#include "platform/gdi/Canvas.h"
#include "platform/ui/PaintBox.h"
#include "platform/ui/ScrollBox.h"
#include "platform/ui/Timers.h"

class TCreatePaintPGThread;

enum TActionMode : uint8_t {
  amMoveImage,
  amMoveResizeCreateSelection,
  amMoveSelection,
  amMoveSelectionMoveImage,
  amCreateSelection,
  amNone
};

enum TStretch : uint8_t {
  sNeverKAR,
  sAlways,
  sAlwaysKAR,
  sShrink,
  sShrinkKAR,
  sEnlarge,
  sEnlargeKAR,
  sAlwaysLongerEdgeKAR,
  sShrinkLongerEdgeKAR,
  sEnlargeShrinkLongerEdgeKAR,
  sEnlargeLongerEdgeKAR,
  sZoomKAR
};

enum TTiling : uint8_t { tNone, tRepeat, tMirrorHorizontal, tMirrorVertical, tMirror };

using TPGSetCursorEvent = std::function<void(TObject *Sender, ui::HCURSOR &CursorHandle)>;
using TPGINewAutoSizeEvent =
    std::function<void(TObject *Sender, int32_t PGImageWidth, int32_t PGImageHeight)>;

// Whether a child of the view paints through to it: IsTransparentControl of
// the transparent controls.
using TIsTransparentControl = bool (*)(ui::TControl *Control);
extern TIsTransparentControl IsTransparentControlHook;

// One tile that Paint draws: its rectangle in client coordinates and its
// mirroring.
struct TPGTile {
  TRect Rect;
  int32_t Row = 0, Column = 0;
  bool MirrorHorizontal = false, MirrorVertical = false;
};

// The tiles covering the client: rows RowFirst..RowLast and columns
// ColumnFirst..ColumnLast around the paint box's tile (0, 0).
struct TPGTileSet {
  bool Empty = true;
  int32_t RowFirst = 0, RowLast = 0, ColumnFirst = 0, ColumnLast = 0;
  TRect Base; // the paint box rectangle, tile (0, 0)
  bool FlipHorizontal = false, FlipVertical = false;
  TTiling Tiling = tNone;
  TPGTile Tile(int32_t Row, int32_t Column) const;
  int64_t Count() const {
    return Empty ? 0 : int64_t(RowLast - RowFirst + 1) * int64_t(ColumnLast - ColumnFirst + 1);
  }
};

// The paint box of the view. Each of mouse-down, mouse-move, mouse-up and
// paint has an internal slot (the view's) and a user slot; mouse-up calls the
// user slot first, the others the internal slot first.
class TPicBox : public ui::TPaintBox {
public:
  TPicBox();

  void SetInternalOnMouseDown(ui::TMouseEvent E) { FInternalMouseDown = std::move(E); }
  void SetInternalOnMouseMove(ui::TMouseMoveEvent E) { FInternalMouseMove = std::move(E); }
  void SetInternalOnMouseUp(ui::TMouseEvent E) { FInternalMouseUp = std::move(E); }
  void SetInternalOnPaint(TNotifyEvent E) { FInternalPaint = std::move(E); }
  void SetUserOnMouseDown(ui::TMouseEvent E) { FUserMouseDown = std::move(E); }
  void SetUserOnMouseMove(ui::TMouseMoveEvent E) { FUserMouseMove = std::move(E); }
  void SetUserOnMouseUp(ui::TMouseEvent E) { FUserMouseUp = std::move(E); }
  void SetUserOnPaint(TNotifyEvent E) { FUserPaint = std::move(E); }
  const ui::TMouseEvent &GetUserOnMouseDown() const { return FUserMouseDown; }
  const ui::TMouseMoveEvent &GetUserOnMouseMove() const { return FUserMouseMove; }
  const ui::TMouseEvent &GetUserOnMouseUp() const { return FUserMouseUp; }
  const TNotifyEvent &GetUserOnPaint() const { return FUserPaint; }

private:
  ui::TMouseEvent FInternalMouseDown, FUserMouseDown, FInternalMouseUp, FUserMouseUp;
  ui::TMouseMoveEvent FInternalMouseMove, FUserMouseMove;
  TNotifyEvent FInternalPaint, FUserPaint;
};

class TPGImage : public ui::TScrollBox {
public:
  TPGImage();
  ~TPGImage() override;

  // ---- the picture
  TPixelGraphic *GetPixelGraphic() const { return FPixelGraphic.get(); }
  // Takes ownership and frees the graphic held before. Handing over the
  // graphic already held keeps it (it is not freed) and re-runs the change
  // processing.
  void SetPixelGraphic(std::unique_ptr<TPixelGraphic> Value);
  // Changes the held graphic's pixels safely: stops the preparation job
  // first, runs Modify between BeginUpdate and EndUpdate, so the view
  // processes the change once. Does nothing without a graphic.
  void ModifyPixelGraphic(const std::function<void(TPixelGraphic &)> &Modify);
  TPixelGraphic *GetPaintPixelGraphic() const { return FPaintPixelGraphic.get(); }
  std::string GetFileName() const { return FFileName; }
  // Stores the name and loads image 0 of that file (see LoadFile).
  void SetFileName(const std::string &Value);
  virtual void SaveToFile(const std::string &AFileName);
  TPicBox *GetPicBox() const { return FPicBox.get(); }
  TCanvas &GetCanvas() { return FCanvas; }
  TCreatePaintPGThread *GetPaintThread() const { return FPaintThread.get(); }
  gdi::HPALETTE GetPalette();
  // The image size the change processing took over (0 without a graphic).
  int32_t GetImageWidth() const { return FImageWidth; }
  int32_t GetImageHeight() const { return FImageHeight; }

  // ---- settings of the display copy (painting)
  bool GetAllow24BitStretch() const { return FAllow24BitStretch; }
  void SetAllow24BitStretch(bool Value);
  bool GetDither() const { return FDither; }
  void SetDither(bool Value);
  uint8_t GetDitherErrorLimit() const { return FDitherErrorLimit; }
  void SetDitherErrorLimit(uint8_t Value);
  bool GetDitherErrorLimitAuto() const { return FDitherErrorLimitAuto; }
  void SetDitherErrorLimitAuto(bool Value);
  bool GetDitherErrorLimitSoft() const { return FDitherErrorLimitSoft; }
  void SetDitherErrorLimitSoft(bool Value);
  bool GetKeepOldPaintPixelGraphic() const { return FKeepOldPaintPixelGraphic; }
  void SetKeepOldPaintPixelGraphic(bool Value) { FKeepOldPaintPixelGraphic = Value; }
  TPalette8BitSys24BitGraphic GetPalette8BitSys24BitGraphic() const { return FPalette8Sys24; }
  void SetPalette8BitSys24BitGraphic(TPalette8BitSys24BitGraphic Value);
  TPalette8BitSys8BitGraphic GetPalette8BitSys8BitGraphic() const { return FPalette8Sys8; }
  void SetPalette8BitSys8BitGraphic(TPalette8BitSys8BitGraphic Value);
  TColor GetPicBoxFrameColor() const { return FPicBoxFrameColor; }
  void SetPicBoxFrameColor(TColor Value) { FPicBoxFrameColor = Value; }
  bool GetProgress5Clocks() const { return FProgress5Clocks; }
  void SetProgress5Clocks(bool Value) { FProgress5Clocks = Value; }
  TColor GetProgressClockBkColor() const { return FProgressClockBkColor; }
  void SetProgressClockBkColor(TColor Value) { FProgressClockBkColor = Value; }
  TColor GetProgressClockLineColor() const { return FProgressClockLineColor; }
  void SetProgressClockLineColor(TColor Value) { FProgressClockLineColor = Value; }
  bool GetProgressClockVisible() const { return FProgressClockVisible; }
  void SetProgressClockVisible(bool Value) { FProgressClockVisible = Value; }
  bool GetRGBWeighting() const { return FRGBWeighting; }
  void SetRGBWeighting(bool Value);
  bool GetReduceOnLoad() const { return FReduceOnLoad; }
  void SetReduceOnLoad(bool Value) { FReduceOnLoad = Value; }
  TStretchMode GetStretchMode() const { return FStretchMode; }
  void SetStretchMode(TStretchMode Value);
  bool GetUseThread() const { return FUseThread; }
  void SetUseThread(bool Value);

  // ---- settings of files
  TRGB GetBackGroundColor() const { return FBackGroundColor; }
  void SetBackGroundColor(TRGB Value) { FBackGroundColor = Value; }
  TPGWarningAction GetReadWarningAction() const { return FReadWarningAction; }
  void SetReadWarningAction(TPGWarningAction Value) { FReadWarningAction = Value; }
  TPGWarningAction GetSaveColorResWarningAction() const { return FSaveColorResWarningAction; }
  void SetSaveColorResWarningAction(TPGWarningAction Value) { FSaveColorResWarningAction = Value; }
  bool GetShowHourGlass() const { return FShowHourGlass; }
  void SetShowHourGlass(bool Value) { FShowHourGlass = Value; }

  // ---- layout
  bool GetAutoSize() const { return FAutoSize; }
  void SetAutoSize(bool Value);
  int32_t GetAutoSizeMaxHeight() const { return FAutoSizeMaxHeight; }
  void SetAutoSizeMaxHeight(int32_t Value);
  int32_t GetAutoSizeMinHeight() const { return FAutoSizeMinHeight; }
  void SetAutoSizeMinHeight(int32_t Value);
  int32_t GetAutoSizeMaxWidth() const { return FAutoSizeMaxWidth; }
  void SetAutoSizeMaxWidth(int32_t Value);
  int32_t GetAutoSizeMinWidth() const { return FAutoSizeMinWidth; }
  void SetAutoSizeMinWidth(int32_t Value);
  bool GetCenter() const { return FCenter; }
  void SetCenter(bool Value);
  bool GetFlipHorizontal() const { return FFlipHorizontal; }
  void SetFlipHorizontal(bool Value);
  bool GetFlipVertical() const { return FFlipVertical; }
  void SetFlipVertical(bool Value);
  bool GetRearrangeAlways() const { return FRearrangeAlways; }
  void SetRearrangeAlways(bool Value) { FRearrangeAlways = Value; }
  TStretch GetStretch() const { return FStretch; }
  void SetStretch(TStretch Value);
  TTiling GetTiling() const { return FTiling; }
  void SetTiling(TTiling Value);
  long double GetZoomFactor() const { return FZoomFactor; }
  void SetZoomFactor(long double Value);
  // The scale of the last layout: 1.0 own size, -1.0 stretched without
  // keeping the aspect ratio, else the factor of both axes.
  long double GetEffectiveZoom() const { return FEffectiveZoom; }
  bool GetLayoutInProgress() const { return FLayoutInProgress; }

  void SetBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight) override;
  void Rearrange(bool LayoutChange);
  // The view's size that auto-size gives for the current image.
  void ComputeAutoSize(int32_t &AWidth, int32_t &AHeight) const;
  // Border width that the layout leaves around the image.
  int32_t FrameSize() const { return BorderWidth(); }
  int32_t ImageToPicBoxX(int32_t X) const;
  int32_t ImageToPicBoxY(int32_t Y) const;
  int32_t PicBoxToImageX(int32_t X) const;
  int32_t PicBoxToImageY(int32_t Y) const;
  TPGTileSet GetTileSet() const;

  // ---- selection
  TActionMode GetActionMode() const { return FActionMode; }
  void SetActionMode(TActionMode Value);
  bool GetSelection() const { return FSelection; }
  void SetSelection(bool Value);
  int32_t GetSelectionLeft() const { return FSelectionLeft; }
  void SetSelectionLeft(int32_t V) {
    SetSelectionBounds(V, FSelectionTop, FSelectionWidth, FSelectionHeight);
  }
  int32_t GetSelectionTop() const { return FSelectionTop; }
  void SetSelectionTop(int32_t V) {
    SetSelectionBounds(FSelectionLeft, V, FSelectionWidth, FSelectionHeight);
  }
  int32_t GetSelectionWidth() const { return FSelectionWidth; }
  void SetSelectionWidth(int32_t V) {
    SetSelectionBounds(FSelectionLeft, FSelectionTop, V, FSelectionHeight);
  }
  int32_t GetSelectionHeight() const { return FSelectionHeight; }
  void SetSelectionHeight(int32_t V) {
    SetSelectionBounds(FSelectionLeft, FSelectionTop, FSelectionWidth, V);
  }
  TRect GetSelectionRect() const;
  void SetSelectionRect(const TRect &R);
  void SetSelectionBounds(int32_t ALeft, int32_t ATop, int32_t AWidth, int32_t AHeight);
  TColor GetSelectionColor1() const { return FSelectionColor1; }
  void SetSelectionColor1(TColor Value);
  TColor GetSelectionColor2() const { return FSelectionColor2; }
  void SetSelectionColor2(TColor Value);
  // The selection in paint-box pixels (right and bottom exclusive).
  TRect SelectionPaintRect() const;
  // The square of handle State (4..11) in paint-box pixels.
  TRect HandleRect(uint8_t State) const;
  // Draws the frame (and handles) on a canvas in paint-box coordinates.
  void DrawSelectionFrame(TCanvas &ACanvas);
  uint8_t GetDragState() const { return FDragState; }
  uint8_t GetAntsPhase() const { return FAntsPhase; }
  TPoint GetGrabOffset() const { return FGrabOffset; }
  bool HasAntsTimer() const { return FAntsTimer != nullptr; }
  bool HasScrollTimer() const { return FScrollTimer != nullptr; }
  bool HasFrameBrushes() const { return FFrameBrushes[0] != nullptr; }
  // One tick of each timer (the timers call these).
  void AntsTick();
  void ScrollTick();

  // ---- forwarded to the paint box
  TColor GetPicBoxColor() const { return FPicBox->GetColor(); }
  void SetPicBoxColor(TColor V) { FPicBox->SetColor(V); }
  ui::TCursor GetPicBoxCursor() const { return FPicBox->GetCursor(); }
  void SetPicBoxCursor(ui::TCursor V) { FPicBox->SetCursor(V); }
  ui::TCursor GetPicBoxDragCursor() const { return FPicBox->GetDragCursor(); }
  void SetPicBoxDragCursor(ui::TCursor V) { FPicBox->SetDragCursor(V); }
  ui::TDragMode GetPicBoxDragMode() const { return FPicBox->GetDragMode(); }
  void SetPicBoxDragMode(ui::TDragMode V) { FPicBox->SetDragMode(V); }
  std::string GetPicBoxHint() const { return FPicBox->GetHint(); }
  void SetPicBoxHint(const std::string &V) { FPicBox->SetHint(V); }
  bool GetPicBoxParentColor() const { return FPicBox->GetParentColor(); }
  void SetPicBoxParentColor(bool V) { FPicBox->SetParentColor(V); }
  bool GetPicBoxParentShowHint() const { return FPicBox->GetParentShowHint(); }
  void SetPicBoxParentShowHint(bool V) { FPicBox->SetParentShowHint(V); }
  ui::TPopupMenu *GetPicBoxPopupMenu() const { return FPicBox->GetPopupMenu(); }
  void SetPicBoxPopupMenu(ui::TPopupMenu *V) { FPicBox->SetPopupMenu(V); }
  bool GetPicBoxShowHint() const { return FPicBox->GetShowHint(); }
  void SetPicBoxShowHint(bool V) { FPicBox->SetShowHint(V); }
  int32_t GetPicBoxTag() const { return FPicBox->GetTag(); }
  void SetPicBoxTag(int32_t V) { FPicBox->SetTag(V); }
  void SetPicBoxOnClick(TNotifyEvent E) { FPicBox->SetOnClick(std::move(E)); }
  void SetPicBoxOnDblClick(TNotifyEvent E) { FPicBox->SetOnDblClick(std::move(E)); }
  void SetPicBoxOnDragDrop(ui::TDragDropEvent E) { FPicBox->SetOnDragDrop(std::move(E)); }
  void SetPicBoxOnDragOver(ui::TDragOverEvent E) { FPicBox->SetOnDragOver(std::move(E)); }
  void SetPicBoxOnEndDrag(ui::TEndDragEvent E) { FPicBox->SetOnEndDrag(std::move(E)); }
  void SetPicBoxOnStartDrag(ui::TStartDragEvent E) { FPicBox->SetOnStartDrag(std::move(E)); }
  void SetPicBoxOnMouseDown(ui::TMouseEvent E) { FPicBox->SetUserOnMouseDown(std::move(E)); }
  void SetPicBoxOnMouseMove(ui::TMouseMoveEvent E) { FPicBox->SetUserOnMouseMove(std::move(E)); }
  void SetPicBoxOnMouseUp(ui::TMouseEvent E) { FPicBox->SetUserOnMouseUp(std::move(E)); }
  void SetPicBoxOnPaint(TNotifyEvent E) { FPicBox->SetUserOnPaint(std::move(E)); }
  void SetPicBoxOnSetCursor(TPGSetCursorEvent E) { FPicBoxOnSetCursor = std::move(E); }

  // ---- events of the view
  void SetOnPainting(TNotifyEvent E) { FOnPainting = std::move(E); }
  void SetOnPaint(TNotifyEvent E) { FOnPaint = std::move(E); }
  void SetOnPixelGraphicChange(TNotifyEvent E) { FOnPixelGraphicChange = std::move(E); }
  void SetOnNewAutoSize(TPGINewAutoSizeEvent E) { FOnNewAutoSize = std::move(E); }
  void SetOnPixelGraphicProgressStart(TNotifyEvent E) { FOnPGProgressStart = std::move(E); }
  void SetOnPixelGraphicProgress(TPGProgressEvent E) { FOnPGProgress = std::move(E); }
  void SetOnPixelGraphicProgressEnd(TNotifyEvent E) { FOnPGProgressEnd = std::move(E); }
  void SetOnZoomFactorChange(TNotifyEvent E) { FOnZoomFactorChange = std::move(E); }
  void SetOnSelectionChange(TNotifyEvent E) { FOnSelectionChange = std::move(E); }
  void SetOnSelectionMade(TNotifyEvent E) { FOnSelectionMade = std::move(E); }
  void SetOnSetCursor(TPGSetCursorEvent E) { FOnSetCursor = std::move(E); }

  // ---- the platform's hooks
  void Invalidate() override;
  void WndProc(ui::TMessage &Message) override;
  void PaintWindow(gdi::HDC DC) override;
  virtual void Paint();

  // ---- the display copy (painting)
  // Whether painting uses the display copy; may start a preparation job.
  bool PreparePaintPixelGraphic();
  void PaintPixelGraphicReady(std::unique_ptr<TPixelGraphic> Graphic);
  // A display copy posted by a job (WM_USER): taken over when it is the
  // current job's result, dropped when an older or stopped job made it.
  void PaintResultArrived(std::unique_ptr<TPixelGraphic> Graphic);
  // Mirrored copies that paints have made so far (tests, benchmarks).
  uint64_t GetMirroredCopyCount() const { return FMirroredCopyCount; }
  // A display-copy job is running, or its result is on its way.
  bool PaintJobPending() const;
  void DrawProgressClocks();
  void NotifyPaletteChange();
  // The change processing: takes over the image size, lays out, notifies.
  void PixelGraphicChanged();

protected:
  void StopPaintThread();
  void StartPaintJob(int32_t DisplayBits, bool Resized);
  // After the paint thread was stopped: a result it posted is now stale.
  void RetirePostedResult();
  void DrawTiles(TPixelGraphic &G);
  void DiscardPaintPixelGraphic();
  // Frees the held graphic; one that a save is still writing lives on,
  // detached from the view, until that save is over.
  void DropPixelGraphic();
  // The held graphic is being written by SaveToFile.
  bool SavingPixelGraphic() const;
  void HookPixelGraphic(TPixelGraphic &Graphic, bool WithOnChange);
  void LoadFile(const std::string &Name);

  // Mouse processing of the paint box (internal slots).
  void PicBoxMouseDown(TObject *Sender, ui::TMouseButton Button, ui::TShiftState Shift, int32_t X,
                       int32_t Y);
  void PicBoxMouseMove(TObject *Sender, ui::TShiftState Shift, int32_t X, int32_t Y);
  void PicBoxMouseUp(TObject *Sender, ui::TMouseButton Button, ui::TShiftState Shift, int32_t X,
                     int32_t Y);
  void PicBoxPaint(TObject *Sender);
  void WMSetCursor(ui::TMessage &Message);
  bool ImageScrollable() const;
  uint8_t HandleAt(int32_t X, int32_t Y) const;
  // Invalidates the four strips around the frame as it is now.
  void InvalidateFrameStrips(int32_t StripWidth);
  void BuildFrameBrushes();
  void FreeFrameBrushes();

private:
  // Owned objects; the paint box goes last, after the view's destructor body.
  std::unique_ptr<TPicBox> FPicBox;
  std::unique_ptr<TPixelGraphic> FPixelGraphic;
  std::unique_ptr<TPixelGraphic> FPaintPixelGraphic;
  std::unique_ptr<TCreatePaintPGThread> FPaintThread;
  TCanvas FCanvas;
  bool FPaintPixelGraphicOutdated = false;
  int32_t FPaintPixelGraphicWidth = 0, FPaintPixelGraphicHeight = 0;
  int32_t FImageWidth = 0, FImageHeight = 0;
  int32_t FCurrentPhase = 0, FCurrentPercent = 0;
  // Results of stopped jobs still on their way (compared, never used).
  std::vector<const TPixelGraphic *> FStaleResults;
  // The graphics that saves in progress write (a warning box of a save lets
  // events through, so saves can nest), and those of them replaced since.
  std::vector<const TPixelGraphic *> FSaving;
  std::vector<std::unique_ptr<TPixelGraphic>> FSaveRetired;
  // A paint wanted a job while the graphic was being saved.
  bool FJobHeldBySave = false;
  // The repaint of a progress report: the clocks go over whatever shows.
  bool FClocksOverImage = false;
  uint64_t FMirroredCopyCount = 0;
  bool FLayoutInProgress = false;
  long double FEffectiveZoom = 1.0L;

  // properties
  TActionMode FActionMode = amMoveImage;
  bool FAllow24BitStretch = false;
  bool FAutoSize = false;
  int32_t FAutoSizeMaxHeight = 2147483647, FAutoSizeMinHeight = 0;
  int32_t FAutoSizeMaxWidth = 2147483647, FAutoSizeMinWidth = 0;
  TRGB FBackGroundColor = 0;
  bool FCenter = false;
  bool FDither = true;
  uint8_t FDitherErrorLimit = 32;
  bool FDitherErrorLimitAuto = true;
  bool FDitherErrorLimitSoft = true;
  std::string FFileName;
  bool FFlipHorizontal = false, FFlipVertical = false;
  bool FKeepOldPaintPixelGraphic = false;
  TPalette8BitSys24BitGraphic FPalette8Sys24 = pOptimized252Sys16;
  TPalette8BitSys8BitGraphic FPalette8Sys8 = pOptimized252Sys16;
  TColor FPicBoxFrameColor = ui::clBtnShadow;
  bool FProgress5Clocks = true;
  TColor FProgressClockBkColor = ui::clBtnFace;
  TColor FProgressClockLineColor = ui::clBtnShadow;
  bool FProgressClockVisible = true;
  bool FRGBWeighting = true;
  bool FRearrangeAlways = false;
  bool FReduceOnLoad = false;
  TPGWarningAction FReadWarningAction = pgwaOKCancelBox;
  TPGWarningAction FSaveColorResWarningAction = pgwaOKCancelBox;
  bool FShowHourGlass = true;
  TStretch FStretch = sNeverKAR;
  TStretchMode FStretchMode = smFast;
  TTiling FTiling = tNone;
  bool FUseThread = true;
  long double FZoomFactor = 1.0L;

  // selection
  bool FSelection = false;
  int32_t FSelectionLeft = 0, FSelectionTop = 0, FSelectionWidth = 1, FSelectionHeight = 1;
  TColor FSelectionColor1 = 0xFFFFFF, FSelectionColor2 = 0x0000FF;
  uint8_t FAntsPhase = 0;
  std::array<gdi::Owned<gdi::DIBSection>, 8> FFrameBitmaps;
  std::array<std::unique_ptr<TBrush>, 8> FFrameBrushes;
  std::unique_ptr<ui::TTimer> FAntsTimer;
  uint8_t FDragState = 0;
  TPoint FDragStart, FGrabOffset, FAnchor;
  std::unique_ptr<ui::TTimer> FScrollTimer;

  // events
  TNotifyEvent FOnPainting, FOnPaint, FOnPixelGraphicChange;
  TPGINewAutoSizeEvent FOnNewAutoSize;
  TNotifyEvent FOnPGProgressStart, FOnPGProgressEnd;
  TPGProgressEvent FOnPGProgress;
  TNotifyEvent FOnZoomFactorChange, FOnSelectionChange, FOnSelectionMade;
  TPGSetCursorEvent FOnSetCursor, FPicBoxOnSetCursor;
};
