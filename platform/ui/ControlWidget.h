// The Qt widget behind a TWinControl. It turns Qt's events into the
// control's messages and mouse calls, keeps the region marked for
// repainting, and lets no exception of a handler unwind into Qt.
#pragma once

#include <QRegion>
#include <QWidget>

#include "platform/kernel/Types.h"

namespace ui {

class TWinControl;

enum TMouseKind : int { MouseKindDown, MouseKindMove, MouseKindUp, MouseKindDblClick };

class TControlWidget : public QWidget {
public:
  // A client widget paints the control and takes its mouse; an outer widget
  // of a control with a frame only hosts the client.
  TControlWidget(TWinControl *Owner, bool IsClient, QWidget *Parent = nullptr);
  ~TControlWidget() override;

  TWinControl *Owner() const { return FOwner; }
  bool IsClient() const { return FIsClient; }
  void SetIsClient(bool Value) { FIsClient = Value; }
  void InvalidateClient(const TRect *R, bool Erase);
  void UpdateClient();
  // What is marked for repainting and whether erasing was asked for.
  const QRegion &InvalidRegion() const { return FInvalid; }
  bool ErasePending() const { return FErase; }
  // Unmarks R (client coordinates; null: all).
  void ValidateClient(const TRect *R) {
    if (R)
      FInvalid -= QRect(R->Left, R->Top, R->Right - R->Left, R->Bottom - R->Top);
    else
      FInvalid = QRegion();
    if (FInvalid.isEmpty()) FErase = false;
  }

protected:
  bool event(QEvent *Event) override;

private:
  bool HandleEvent(QEvent *Event);
  void Mouse(QEvent *Event);
  TWinControl *FOwner;
  bool FIsClient;
  QRegion FInvalid;
  bool FErase = false;
};

} // namespace ui
