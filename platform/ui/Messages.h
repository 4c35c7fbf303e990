// Window messages of the services the system was designed on, carried as Qt
// events. A posted message may own a payload: the event frees it unless the
// handler takes it, so a payload still queued when its window dies is freed
// with the event.
#pragma once

#include <QEvent>
#include <cstdint>
#include <memory>

#include "platform/kernel/Object.h"

class QWidget;

namespace ui {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
// A window is the Qt widget that stands for it (for a scroll box: its client).
using HWND = QWidget *;

constexpr UINT WM_PAINT = 0x000F;
constexpr UINT WM_ERASEBKGND = 0x0014;
constexpr UINT WM_SETCURSOR = 0x0020;
constexpr UINT WM_DISPLAYCHANGE = 0x007E;
constexpr UINT WM_TIMER = 0x0113;
constexpr UINT WM_MOUSEMOVE = 0x0200;
constexpr UINT WM_QUERYNEWPALETTE = 0x030F;
constexpr UINT WM_PALETTECHANGED = 0x0311;
constexpr UINT WM_HOTKEY = 0x0312;
constexpr UINT WM_USER = 0x0400;

// Hit-test codes of WM_SETCURSOR (low word of lParam).
constexpr int HTNOWHERE = 0;
constexpr int HTCLIENT = 1;

// A window message as its handler sees it; Result answers a sent message.
struct TMessage {
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
  // The payload of a posted message; a handler that keeps it moves it out.
  std::unique_ptr<TObject> *Payload = nullptr;

  std::unique_ptr<TObject> TakePayload() {
    return Payload ? std::move(*Payload) : std::unique_ptr<TObject>();
  }
};

// The Qt event that carries a posted message.
class TMessageEvent : public QEvent {
public:
  static QEvent::Type EventType();
  TMessageEvent(UINT Msg, WPARAM WParam, LPARAM LParam, std::unique_ptr<TObject> Payload)
      : QEvent(EventType()), FMsg(Msg), FWParam(WParam), FLParam(LParam),
        FPayload(std::move(Payload)) {}
  // The message to dispatch; the payload stays with the event until taken.
  TMessage ToMessage() {
    TMessage m;
    m.Msg = FMsg;
    m.WParam = FWParam;
    m.LParam = FLParam;
    m.Payload = &FPayload;
    return m;
  }

private:
  UINT FMsg;
  WPARAM FWParam;
  LPARAM FLParam;
  std::unique_ptr<TObject> FPayload;
};

// Posted messages cross threads through Qt's event queue, whose locking the
// thread sanitizer does not see (Qt is not instrumented): the poster
// publishes the event and the window acquires it before reading it.
#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void *Addr);
extern "C" void __tsan_release(void *Addr);
inline void PublishPostedEvent(QEvent *E) {
  __tsan_release(E);
}
inline void AcquirePostedEvent(QEvent *E) {
  __tsan_acquire(E);
}
#else
inline void PublishPostedEvent(QEvent *) {}
inline void AcquirePostedEvent(QEvent *) {}
#endif

// Queues a message for the window; safe to call from any thread as long as
// the window lives (its owner stops posting threads before it goes). Returns
// false for a null window. With a payload, LParam is set to its address.
bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);
bool PostMessage(HWND Window, UINT Msg, WPARAM WParam, std::unique_ptr<TObject> Payload);
// Delivers the message at once to the control behind the window (UI thread).
LRESULT SendMessage(HWND Window, UINT Msg, WPARAM WParam, LPARAM LParam);

// The foreground window: the active top-level window, or null.
HWND GetForegroundWindow();
bool SetForegroundWindow(HWND Window);

} // namespace ui
