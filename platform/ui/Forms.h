// Forms and the application object of the class library, on Qt Widgets: the
// window built from a layout table (Layout.h), the message loop, the
// application's message boxes (shown through MessageBoxes.h) and the error
// display.
#pragma once

#include <QWidget>
#include <functional>
#include <initializer_list>
#include <optional>
#include <utility>

#include "Component.h"
#include "Events.h"
#include "Exceptions.h"
#include "Layout.h"
#include "SysUtils.h"
#include "WinUser.h"

class QEventLoop;
class QMimeData;

class TForm : public QWidget, public TComponent {
 public:
  TForm(TComponent* AOwner, const TLayout& layout);
  ~TForm() override;

  // Creates a form of class T and runs its FormCreate.
  template <class T>
  static T* Create(TComponent* AOwner) {
    T* form = new T(AOwner);
    form->EnsureCreated();
    return form;
  }
  // Runs FormCreate once (CreateForm, Create and the first show call it).
  void EnsureCreated();

  String Name() const { return objectName().toStdString(); }
  String Caption() const;
  void SetCaption(const String& s);
  // What a screen reader reads as the window's description (ours).
  void SetDescription(const String& s) { setAccessibleDescription(QString::fromStdString(s)); }

  // Outer bounds of the window, frame included. Until the window manager has
  // reported the frame, the outer size is the client size; an outer size set
  // before that is what Width/Height return and is applied to the client
  // once the frame is known, as a place set before then is applied again.
  // Setting the current value changes nothing.
  int Left() const;
  int Top() const;
  int Width() const;
  int Height() const;
  void SetLeft(int v);
  void SetTop(int v);
  void SetWidth(int v);
  void SetHeight(int v);
  // The client area: the window less the frame the program draws itself
  // (a dialog's on Wayland, see FrameDialog in WindowSystem.h), which is nothing elsewhere.
  int ClientWidth() const { return width() - FOwnFrame.left() - FOwnFrame.right(); }
  int ClientHeight() const { return height() - FOwnFrame.top() - FOwnFrame.bottom(); }
  void SetClientWidth(int v) { resize(v + FOwnFrame.left() + FOwnFrame.right(), height()); }
  void SetClientHeight(int v) { resize(width(), v + FOwnFrame.top() + FOwnFrame.bottom()); }

  // poScreenCenter centres the window on the screen each time it is shown.
  TPosition Position() const { return FPosition; }
  void SetPosition(TPosition p) { FPosition = p; }

  void Show();
  // Closes the window: FormClose runs, a modal loop ends, and closing the
  // main form ends the program.
  void Close() { close(); }
  // Shows the window modal to the whole application until it closes;
  // returns ModalResult.
  int ShowModal();
  int ModalResult = 0;

  virtual void FormCreate() {}
  virtual void FormClose() {}

  // A file dropped on the window from the file manager. With a handler set,
  // the window takes a drag that carries exactly one local file (a file://
  // URL naming a file, not a folder), always as a copy, and runs the handler
  // through Dispatch with its path once the drop has completed; it refuses
  // any other drag, so no drop cursor shows. The handler returns whether it
  // took the file: one it did not take (the user said No, or it could not be
  // opened) leaves the focus where it was before the drop. (The original
  // window is registered with DragAcceptFiles and gets any number of files
  // in WM_DROPFILES.)
  void SetOnDropFile(std::function<bool(const String&)> handler);
  // The path of the one local file that drag data carries, or nothing.
  static std::optional<String> DroppedFile(const QMimeData* data);
  // A file handed over by a second start of the program (ours): the window
  // is brought to the front and activated (token: the desktop's activation
  // token given to that start, or empty), then the file is taken exactly as
  // a dropped one. False, the file not taken, when the window takes no drop
  // now (no handler, or a modal box is up: that box comes to the front).
  bool TakeHandedOverFile(const String& path, const String& token);
  // Brings the window to the front for a second start (ours): shown again
  // when minimized, raised and activated with the desktop's activation token
  // (empty: none); a modal box that is up comes to the front in its place.
  void BringToFront(const String& token);
  // Takes a file from outside the window (ours: a drop, a hand-over, the
  // command line): the drop handler gets it once no handler is running, so
  // never while a box is up (see TakeFileFromOutside in Forms.cpp).
  void TakeFileFromOutside(const String& path);

  // The control or component of that name from the layout table.
  template <class T>
  T* Find(const String& name) const {
    auto it = FItems.find(name);
    T* p = nullptr;
    if (it != FItems.end() && it->second.Object) p = dynamic_cast<T*>(it->second.Object);
    if (!p && it != FItems.end() && it->second.Component) p = dynamic_cast<T*>(it->second.Component);
    if (!p) LayoutError(name);
    return p;
  }
  // Connects the events named in the layout table to handlers; each handler
  // runs through Dispatch. A name the table uses without a handler is a
  // programming error and aborts.
  void BindEvents(std::initializer_list<std::pair<const char*, TNotifyEvent>> handlers) {
    BindLayoutEvents(FLayout, FItems, handlers);
  }

  const TLayout& Layout() const { return FLayout; }

 protected:
  void closeEvent(QCloseEvent* e) override;
  void setVisible(bool visible) override;
  void showEvent(QShowEvent* e) override;
  bool event(QEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dropEvent(QDropEvent* e) override;

 private:
  QPoint Centre(QSize client);
  void WatchFrame();
  void FrameMaybeKnown();
  bool TakesDrop(const QMimeData* data) const;
  QMargins FrameMargins() const;

  const TLayout& FLayout;
  TLayoutItems FItems;
  TPosition FPosition;
  bool FCreated = false;
  bool FFrameKnown = false;
  bool FCentrePending = false;
  std::optional<QSize> FWantOuter;
  std::optional<QPoint> FWantPlace;
  std::optional<QPoint> FSettle;  // where a window centred with its frame must stay
  QMargins FOwnFrame;
  QEventLoop* FModalLoop = nullptr;
  std::function<bool(const String&)> FOnDropFile;
};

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
  int DialogCount() const { return ::DialogCount(); }
  void CountDialog() { ::CountDialog(); }

 private:
  void AddForm(TForm* form);

  TForm* FMainForm = nullptr;
};

extern TApplication* Application;

// The simple message dialog: one OK button, caption = Application->Title.
void ShowMessage(const String& text);

// A file name as it is shown (ours): names are bytes, and those that are not
// UTF-8 are decoded with Qt's file-name codec, each such byte shown as
// U+FFFD. Only for showing: the shown text never names the file again.
String DisplayFileName(const String& name);

// The owner window for dialogs: the active window, else the main form.
QWidget* DialogParent();

// Hooks: what the application object calls out to. The message box is Qt's
// own unless replaced; the help viewer is filled in by RegisterHelpViewer
// (Help.h) at start-up. A test's scripted user (DialogScript.h) replaces
// the message box and watches the main form being shown.
using TMessageBoxFunction = int (*)(const String& text, const String& caption, int flags);
extern TMessageBoxFunction MessageBoxFunction;
// Opens a help file at a topic; true when shown.
using THelpViewerFunction = bool (*)(const String& file, int context);
extern THelpViewerFunction HelpViewerFunction;
// Called by Run once the main form is shown.
using TFormShownFunction = void (*)(TForm* form);
extern TFormShownFunction MainFormShownFunction;
