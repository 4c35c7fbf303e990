// Root of the classes whose instances are passed as event senders.
#pragma once

#include <cstdint>
#include <functional>

class TObject {
public:
  virtual ~TObject() = default;
};

// An event handler that is told only which object fired the event.
using TNotifyEvent = std::function<void(TObject *Sender)>;
