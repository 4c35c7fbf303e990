#include "platform/ui/HotKey.h"

#include <QPointer>
#include <QWidget>
#include <vector>

#include "platform/ui/Desktop.h"
#include "platform/ui/PortalHotKey.h"
#include "platform/ui/X11Desktop.h"

namespace ui {

namespace {

struct THotKey {
  QPointer<QWidget> Window; // a window that goes ends its hot keys' delivery
  QWidget *Key;             // the window as registered, for lookups
  int Id;
  UINT Modifiers, VirtualKey;
  uint32_t KeyCode, Mask;
};

std::vector<THotKey> &HotKeys() {
  static std::vector<THotKey> list;
  return list;
}

void Deliver(uint32_t KeyCode, uint32_t State, uint32_t) {
  // Copies: a handler may register or unregister hot keys.
  const std::vector<THotKey> list = HotKeys();
  for (const THotKey &h : list)
    if (h.KeyCode == KeyCode && h.Mask == State && h.Window)
      PostMessage(h.Window.data(), WM_HOTKEY, WPARAM(h.Id),
                  LPARAM(h.Modifiers | (h.VirtualKey << 16)));
}

} // namespace

bool RegisterHotKey(HWND Window, int Id, UINT Modifiers, UINT VirtualKey) {
  if (!Window) return false;
  if (IsWaylandSession()) return portal::RegisterHotKey(Window, Id, Modifiers, VirtualKey);
  if (!x11::Available()) return false;
  auto &list = HotKeys();
  // Windows that went without unregistering give their grabs back.
  for (auto it = list.begin(); it != list.end();)
    if (!it->Window) {
      x11::UngrabRootKey(it->KeyCode, it->Mask);
      it = list.erase(it);
    } else {
      ++it;
    }
  for (const THotKey &h : list)
    if ((h.Key == Window && h.Id == Id) || (h.Modifiers == Modifiers && h.VirtualKey == VirtualKey))
      return false;
  const uint32_t code = x11::KeyCodeOf(VirtualKey);
  const uint32_t mask = x11::ModifierMask(Modifiers);
  if (!code || !x11::GrabRootKey(code, mask)) return false;
  x11::SetRootKeyHandler(Deliver);
  list.push_back({Window, Window, Id, Modifiers, VirtualKey, code, mask});
  return true;
}

bool UnregisterHotKey(HWND Window, int Id) {
  if (portal::UnregisterHotKey(Window, Id)) return true;
  auto &list = HotKeys();
  for (auto it = list.begin(); it != list.end(); ++it)
    if (it->Key == Window && it->Id == Id) {
      x11::UngrabRootKey(it->KeyCode, it->Mask);
      list.erase(it);
      return true;
    }
  return false;
}

int32_t HotKeyCount() {
  return int32_t(HotKeys().size()) + portal::HotKeyCount();
}

} // namespace ui
