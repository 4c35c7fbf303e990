// Modal message boxes. Tests and the command-line tool install a hook that
// answers in place of a person; without a hook a box is shown when a widget
// application runs on this thread, otherwise the text goes to stderr.
#pragma once

#include <functional>
#include <string>

namespace ui {

// Buttons (low nibble).
constexpr unsigned MB_OK = 0x0000;
constexpr unsigned MB_OKCANCEL = 0x0001;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x0002;
constexpr unsigned MB_YESNOCANCEL = 0x0003;
constexpr unsigned MB_YESNO = 0x0004;
constexpr unsigned MB_RETRYCANCEL = 0x0005;
constexpr unsigned MB_TYPEMASK = 0x000F;
// Icons.
constexpr unsigned MB_ICONHAND = 0x0010;
constexpr unsigned MB_ICONERROR = MB_ICONHAND;
constexpr unsigned MB_ICONSTOP = MB_ICONHAND;
constexpr unsigned MB_ICONQUESTION = 0x0020;
constexpr unsigned MB_ICONEXCLAMATION = 0x0030;
constexpr unsigned MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr unsigned MB_ICONASTERISK = 0x0040;
constexpr unsigned MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr unsigned MB_ICONMASK = 0x00F0;
// Default button.
constexpr unsigned MB_DEFBUTTON1 = 0x0000;
constexpr unsigned MB_DEFBUTTON2 = 0x0100;
constexpr unsigned MB_DEFBUTTON3 = 0x0200;
constexpr unsigned MB_DEFMASK = 0x0F00;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

using TMessageBoxHook =
    std::function<int(const std::string &Text, const std::string &Caption, unsigned Flags)>;

// Replaces the process-wide answerer (an empty function removes it) and
// returns the previous one so that a caller can put it back; a test seam.
TMessageBoxHook SetMessageBoxHook(TMessageBoxHook Hook);

// Shows Text under Caption with the buttons and icon of Flags and returns the
// ID of the button pressed. A "\r" or "\r\n" in Text breaks the line.
int MessageBox(const std::string &Text, const std::string &Caption, unsigned Flags);

// The answer given when nobody can be asked: the first button of the box.
int DefaultMessageBoxAnswer(unsigned Flags);

} // namespace ui
