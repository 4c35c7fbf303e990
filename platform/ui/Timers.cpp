#include "platform/ui/Timers.h"

#include <QTimer>
#include <atomic>

#include "platform/ui/Application.h"

namespace ui {

namespace {
std::atomic<int32_t> Live{0};
}

TTimer::TTimer(uint32_t Interval, TNotifyEvent OnTimer, bool Enabled)
    : FInterval(Interval), FEnabled(Enabled), FOnTimer(std::move(OnTimer)),
      FTimer(std::make_unique<QTimer>()) {
  ++Live;
  QObject::connect(FTimer.get(), &QTimer::timeout, [this] {
    // A handler may free this timer: keep the handler alive while it runs
    // and touch nothing of the timer once it is gone.
    TNotifyEvent handler = FOnTimer;
    if (!handler) return;
    bool deleted = false;
    FDeletedFlag = &deleted;
    GuardedCall([&] { handler(this); });
    if (!deleted) FDeletedFlag = nullptr;
  });
  Restart();
}

TTimer::~TTimer() {
  FTimer->stop();
  if (FDeletedFlag) {
    // Freed by its own handler: the Qt timer is still emitting.
    *FDeletedFlag = true;
    FTimer.release()->deleteLater();
  }
  --Live;
}

int32_t TTimer::LiveCount() {
  return Live;
}

void TTimer::SetEnabled(bool Value) {
  if (Value == FEnabled) return;
  FEnabled = Value;
  Restart();
}

void TTimer::Restart() {
  FTimer->stop();
  if (FEnabled && FInterval > 0 && FOnTimer) FTimer->start(int(FInterval));
}

} // namespace ui
