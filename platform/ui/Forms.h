// The application object, message boxes and the event dispatcher of the
// class library, on Qt Widgets.
#pragma once

#include <functional>

#include "Exceptions.h"
#include "SysUtils.h"

class QWidget;
class TForm;
class TComponent;

// Message box flags and answers, with the values of the Windows API.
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

class TApplication {
 public:
  TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  // Creates the Qt application unless one exists, installs Qt's own Japanese
  // texts and the font substitutes.
  void Initialize();

  // Creates a form of class T owned by nothing, stores it in *ref and runs its
  // FormCreate; the first form created is the main form.
  template <class T>
  void CreateForm(T** ref) {
    T* form = new T(nullptr);
    *ref = form;
    AddForm(form);
  }

  // Shows the main form and runs the message loop until it closes.
  void Run();
  // Ends the message loop (closing the main form does this).
  void Terminate();
  // Runs handler through Dispatch from the message loop, after the events
  // already waiting; posted before Run, it runs once the main form is shown.
  // (The original posts a window message to the form for this.)
  void Post(std::function<void()> handler);

  TForm* MainForm() const { return FMainForm; }

  String Title;    // caption of ShowMessage and of the error display
  String ExeName;  // absolute path of the running executable
  String HelpFile;

  // Opens HelpFile at topic context in the help viewer.
  bool HelpContext(int context);

  // A modal message box owned by the active window; returns the ID of the
  // button pressed.
  int MessageBox(const String& text, const String& caption, int flags = MB_OK);
  // The standard error display: the error's text with a stop icon.
  void ShowException(const Exception& e);

  // The number of message boxes and dialogs opened so far (scripted ones
  // included); lets the focus logic see whether a handler opened one.
  int DialogCount() const { return FDialogCount; }
  void CountDialog() { ++FDialogCount; }

 private:
  void AddForm(TForm* form);

  TForm* FMainForm = nullptr;
  int FDialogCount = 0;
};

extern TApplication* Application;

// The simple message dialog: one OK button, caption = Application->Title.
void ShowMessage(const String& text);

// Every event handler runs through here: errors of the class library (and any
// other C++ exception) are caught and shown with the standard error display,
// so that none unwinds through Qt's frames.
void Dispatch(const std::function<void()>& handler) noexcept;

// The owner window for dialogs: the active window, else the main form.
QWidget* DialogParent();
