/*
 * Turns activations of portal shortcuts into WM_HOTKEY messages for windows. Registration and
 * delivery share one process-wide list: RegisterHotKey binds the combination and then adds an
 * entry, and the bound handler searches that list on each activation. UnregisterHotKey therefore
 * only removes the entry; the shortcut stays bound but finds nobody to post to.
 */
#include "platform/ui/PortalHotKey.h"

#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/ui/Application.h"
#include "platform/ui/HotKey.h"
#include "platform/ui/Portal.h"

namespace ui::portal {

namespace {

struct THotKey {
  QPointer<QWidget> Window;
  // The bare address, used only for comparison and never dereferenced, because Window turns null
  // once the widget is destroyed.
  QWidget *Key;
  int Id;
  UINT Modifiers, VirtualKey;
};

std::vector<THotKey> &HotKeys() {
  static std::vector<THotKey> List;
  return List;
}

void Deliver(UINT Modifiers, UINT VirtualKey) {
  const std::vector<THotKey> List = HotKeys(); // a handler may unregister
  for (const THotKey &h : List)
    if (h.Modifiers == Modifiers && h.VirtualKey == VirtualKey && h.Window)
      PostMessage(h.Window.data(), WM_HOTKEY, WPARAM(h.Id),
                  LPARAM(h.Modifiers | (h.VirtualKey << 16)));
}

} // namespace

std::string ShortcutTrigger(UINT Modifiers, UINT VirtualKey) {
  std::string Key;
  if (VirtualKey >= VK_F1 && VirtualKey < VK_F1 + 24) {
    // Appended, not "F" + ...: GCC 12 warns falsely about that operator+.
    Key = 'F';
    // VK_F1 + 11 gives "F12".
    Key += std::to_string(VirtualKey - VK_F1 + 1);
  } else if ((VirtualKey >= '0' && VirtualKey <= '9') || (VirtualKey >= 'A' && VirtualKey <= 'Z')) {
    // Virtual-key codes of digits and letters equal their ASCII codes.
    Key = std::string(1, char(VirtualKey));
  } else {
    return {};
  }
  std::string Trigger;
  if (Modifiers & MOD_CONTROL) Trigger += "CTRL+";
  if (Modifiers & MOD_ALT) Trigger += "ALT+";
  if (Modifiers & MOD_SHIFT) Trigger += "SHIFT+";
  if (Modifiers & MOD_WIN) Trigger += "LOGO+";
  return Trigger + Key;
}

bool RegisterHotKey(HWND Window, int Id, UINT Modifiers, UINT VirtualKey) {
  auto &List = HotKeys();
  // Entries of destroyed windows would otherwise keep their combination taken, and could match a
  // new window created at the same address.
  std::erase_if(List, [](const THotKey &h) { return !h.Window; });
  for (const THotKey &h : List)
    if ((h.Key == Window && h.Id == Id) || (h.Modifiers == Modifiers && h.VirtualKey == VirtualKey))
      return false;
  const std::string Trigger = ShortcutTrigger(Modifiers, VirtualKey);
  if (Trigger.empty()) return false;
  // One shortcut per combination, bound for the rest of the program:
  // binding again could ask the user again.
  const std::string Name = ApplicationTitle();
  // The handler captures the combination, not the window, so a later holder of the same
  // combination is served by the same shortcut.
  if (!BindShortcut("hotkey-" + Trigger, (Name.empty() ? "Hot key" : Name) + ": " + Trigger,
                    Trigger, [Modifiers, VirtualKey] { Deliver(Modifiers, VirtualKey); }))
    return false;
  List.push_back({Window, Window, Id, Modifiers, VirtualKey});
  return true;
}

bool UnregisterHotKey(HWND Window, int Id) {
  auto &List = HotKeys();
  for (auto It = List.begin(); It != List.end(); ++It)
    if (It->Key == Window && It->Id == Id) {
      List.erase(It);
      return true;
    }
  return false;
}

int HotKeyCount() {
  return int(HotKeys().size());
}

} // namespace ui::portal
