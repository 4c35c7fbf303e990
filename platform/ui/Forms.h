// Forms: top-level windows with a caption, border styles, stay-on-top,
// key preview, a position rule and modal runs that return a result code.
#pragma once

#include <functional>
#include <string>

#include "platform/ui/Controls.h"

namespace ui {

enum TFormStyle : uint8_t { fsNormal, fsStayOnTop };
enum TPosition : uint8_t { poDesigned, poScreenCenter };
enum TCloseAction : uint8_t { caNone, caHide, caFree, caMinimize };

using TModalResult = int32_t; // mrNone, or an ID of MessageBox.h
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;

using TKeyPressEvent = std::function<void(TObject *Sender, char &Key)>;

// A shown top-level window that is about to be hidden, closed or destroyed
// in a Wayland session: stops its painting and waits until no frame
// callback of it is outstanding. Qt 6.4's Wayland client frees an
// outstanding frame callback when a window goes, while its event thread may
// be handling that same callback, which aborts the program. Qt delivers a
// window's update request only once its frame callback has been handled,
// so that delivery is what is waited for. A compositor answers no frame of
// a window it does not show: a window that Qt already holds for unshown (no
// answer to its last frame for a while) is given FrameWaitShortMs, any
// other, whose answer is only slow on a busy machine, FrameWaitLongMs.
// Nothing happens elsewhere or for a hidden window. ResumePainting lets the
// window paint again once it is hidden (or when it stays).
constexpr int FrameWaitShortMs = 500;
constexpr int FrameWaitLongMs = 3000;
void StopPaintingForHiding(QWidget *TopLevel);
void ResumePainting(QWidget *TopLevel);

class TForm : public TWinControl {
public:
  TForm();
  ~TForm() override;

  std::string GetCaption() const { return FCaption; }
  void SetCaption(const std::string &Value);
  // bsNone: no border; bsToolWindow: small caption without system menu.
  void SetBorderStyle(TBorderStyle Value);
  void SetFormStyle(TFormStyle Value);
  // When set the form sees key presses before its focused control.
  void SetKeyPreview(bool Value) { FKeyPreview = Value; }
  TPosition GetPosition() const { return FPosition; }
  void SetPosition(TPosition Value) { FPosition = Value; }

  void Show();
  void Hide();
  void Close();
  // Runs until ModalResult is set (or the form is closed: mrCancel).
  TModalResult ShowModal();
  TModalResult GetModalResult() const { return FModalResult; } // a test seam
  void SetModalResult(TModalResult Value);

  void SetOnShow(TNotifyEvent E) { FOnShow = std::move(E); }
  void SetOnKeyPress(TKeyPressEvent E) { FOnKeyPress = std::move(E); }

  // The caption the form draws itself where the program draws the frames
  // (WindowFrames.h): its height (0 without one) and the title as it shows.
  int32_t GetOwnCaptionHeight() const;
  std::string GetOwnCaptionText() const;

protected:
  bool WidgetEvent(QWidget *Widget, QEvent *Event) override;
  void PaintWindow(gdi::HDC DC) override;
  virtual void DoClose(TCloseAction &Action);
  void BoundsChanged() override;

private:
  void ApplyFlags();
  void Center();
  void UseOwnCaption();
  // The window at the bounds, the caption added above the client.
  void PlaceWindow();
  void PaintOwnCaption(QWidget *Outer);
  TControlWidget *FCaptionClient = nullptr; // the client below the own caption
  std::string FCaption;
  TBorderStyle FBorderStyle = bsSizeable;
  TFormStyle FFormStyle = fsNormal;
  bool FKeyPreview = false;
  TPosition FPosition = poDesigned;
  TModalResult FModalResult = mrNone;
  bool FInModal = false;
  TNotifyEvent FOnShow;
  TKeyPressEvent FOnKeyPress;
};

} // namespace ui
