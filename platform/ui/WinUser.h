// Stand-in for the Windows API's user-interface header: window handles, the
// message box flags and answers, and the edit box messages the program sends,
// with their original values.
#pragma once

using HWND = void*;

// Message box flags and answers.
inline constexpr int MB_OK = 0x00;
inline constexpr int MB_OKCANCEL = 0x01;
inline constexpr int MB_ABORTRETRYIGNORE = 0x02;
inline constexpr int MB_YESNOCANCEL = 0x03;
inline constexpr int MB_YESNO = 0x04;
inline constexpr int MB_RETRYCANCEL = 0x05;
inline constexpr int MB_ICONSTOP = 0x10;
inline constexpr int MB_ICONERROR = 0x10;
inline constexpr int MB_ICONHAND = 0x10;
inline constexpr int MB_ICONQUESTION = 0x20;
inline constexpr int MB_ICONWARNING = 0x30;
inline constexpr int MB_ICONEXCLAMATION = 0x30;
inline constexpr int MB_ICONINFORMATION = 0x40;
inline constexpr int MB_ICONASTERISK = 0x40;
inline constexpr int MB_DEFBUTTON1 = 0x000;
inline constexpr int MB_DEFBUTTON2 = 0x100;
inline constexpr int MB_DEFBUTTON3 = 0x200;

inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// What a message box of the given flags offers (ours): its buttons, as the
// answers they give; the answer of the default one (MB_DEFBUTTON*, the first
// button where the box has no such button); and the answer Escape and the
// frame's close button give. The box shown and a test's scripted user both
// answer from this one table.
struct TMessageBoxButtons {
  int Ids[3];
  int Count;
  int Default;
  int Escape;
};
constexpr TMessageBoxButtons MessageBoxButtons(int flags) {
  TMessageBoxButtons b{};
  switch (flags & 0x0F) {
    case MB_OKCANCEL: b = {{IDOK, IDCANCEL, 0}, 2, 0, IDCANCEL}; break;
    case MB_ABORTRETRYIGNORE: b = {{IDABORT, IDRETRY, IDIGNORE}, 3, 0, IDABORT}; break;
    case MB_YESNOCANCEL: b = {{IDYES, IDNO, IDCANCEL}, 3, 0, IDCANCEL}; break;
    case MB_YESNO: b = {{IDYES, IDNO, 0}, 2, 0, IDNO}; break;
    case MB_RETRYCANCEL: b = {{IDRETRY, IDCANCEL, 0}, 2, 0, IDCANCEL}; break;
    default: b = {{IDOK, 0, 0}, 1, 0, IDOK}; break;
  }
  const int def = (flags >> 8) & 0x0F;
  b.Default = b.Ids[def < b.Count ? def : 0];
  return b;
}

// Edit box messages.
inline constexpr unsigned EM_CANUNDO = 0x00C6;
inline constexpr unsigned EM_UNDO = 0x00C7;
