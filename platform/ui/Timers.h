// Timers of the user-interface thread: a TTimer fires OnTimer every Interval
// milliseconds while it is enabled and its owner holds it.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/kernel/Object.h"

class QTimer;

namespace ui {

class TTimer : public TObject {
public:
  explicit TTimer(uint32_t Interval = 1000, TNotifyEvent OnTimer = nullptr, bool Enabled = true);
  ~TTimer() override;
  TTimer(const TTimer &) = delete;
  TTimer &operator=(const TTimer &) = delete;

  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);

  // Timers alive in the process (tests check that owners free theirs).
  static int32_t LiveCount();

private:
  void Restart();
  uint32_t FInterval;
  bool FEnabled;
  TNotifyEvent FOnTimer;
  std::unique_ptr<QTimer> FTimer;
  bool *FDeletedFlag = nullptr;
};

} // namespace ui
