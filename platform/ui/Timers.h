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

  uint32_t GetInterval() const { return FInterval; }
  void SetInterval(uint32_t Value);
  bool GetEnabled() const { return FEnabled; }
  void SetEnabled(bool Value);
  void SetOnTimer(TNotifyEvent Value);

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
