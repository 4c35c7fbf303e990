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
  const std::vector<THotKey> List = HotKeys();
  for (const THotKey &H : List)
    if (H.Modifiers == Modifiers && H.VirtualKey == VirtualKey && H.Window)
      PostMessage(H.Window.data(), WM_HOTKEY, WPARAM(H.Id),
                  LPARAM(H.Modifiers | (H.VirtualKey << 16)));
}

} // namespace

bool RegisterHotKey(HWND Window, int Id, UINT Modifiers, UINT VirtualKey) {
  if (!Window) return false;
  auto &List = HotKeys();
  // Windows that went without unregistering give their keys back.
  std::erase_if(List, [](const THotKey &H) {
    if (H.Window) return false;
    Session().ReleaseKey(H.Modifiers, H.VirtualKey);
    return true;
  });
  for (const THotKey &H : List)
    if ((H.Key == Window && H.Id == Id) || (H.Modifiers == Modifiers && H.VirtualKey == VirtualKey))
      return false;
  if (!Session().GrabKey(Modifiers, VirtualKey,
                         [Modifiers, VirtualKey] { Deliver(Modifiers, VirtualKey); }))
    return false;
  List.push_back({Window, Window, Id, Modifiers, VirtualKey});
  return true;
}

bool UnregisterHotKey(HWND Window, int Id) {
  auto &List = HotKeys();
  for (auto It = List.begin(); It != List.end(); ++It)
    if (It->Key == Window && It->Id == Id) {
      Session().ReleaseKey(It->Modifiers, It->VirtualKey);
      List.erase(It);
      return true;
    }
  return false;
}

int32_t HotKeyCount() {
  return int32_t(HotKeys().size());
}

} // namespace ui
