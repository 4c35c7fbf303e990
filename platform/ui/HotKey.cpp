#include "platform/ui/HotKey.h"

#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/ui/Desktop.h"

namespace ui {

namespace {

struct THotKey {
  QPointer<QWidget> Window; // a window that goes ends its hot keys' delivery
  QWidget *Key;             // the window as registered, for lookups
  int Id;
  UINT Modifiers, VirtualKey;
};

std::vector<THotKey> &HotKeys() {
  static std::vector<THotKey> List;
  return List;
}

void Deliver(UINT Modifiers, UINT VirtualKey) {
  // Copies: a handler may register or unregister hot keys.
  const std::vector<THotKey> list = HotKeys();
  for (const THotKey &h : list)
    if (h.Modifiers == Modifiers && h.VirtualKey == VirtualKey && h.Window)
      PostMessage(h.Window.data(), WM_HOTKEY, WPARAM(h.Id),
                  LPARAM(h.Modifiers | (h.VirtualKey << 16)));
}

} // namespace

bool RegisterHotKey(HWND Window, int Id, UINT Modifiers, UINT VirtualKey) {
  if (!Window) return false;
  auto &list = HotKeys();
  // Windows that went without unregistering give their keys back.
  std::erase_if(list, [](const THotKey &H) {
    if (H.Window) return false;
    Session().ReleaseKey(H.Modifiers, H.VirtualKey);
    return true;
  });
  for (const THotKey &h : list)
    if ((h.Key == Window && h.Id == Id) || (h.Modifiers == Modifiers && h.VirtualKey == VirtualKey))
      return false;
  if (!Session().GrabKey(Modifiers, VirtualKey,
                         [Modifiers, VirtualKey] { Deliver(Modifiers, VirtualKey); }))
    return false;
  list.push_back({Window, Window, Id, Modifiers, VirtualKey});
  return true;
}

bool UnregisterHotKey(HWND Window, int Id) {
  auto &list = HotKeys();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->Key == Window && it->Id == Id) {
      Session().ReleaseKey(it->Modifiers, it->VirtualKey);
      list.erase(it);
      return true;
    }
  return false;
}

int32_t HotKeyCount() {
  return int32_t(HotKeys().size());
}

} // namespace ui
