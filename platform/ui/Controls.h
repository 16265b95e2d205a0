// The standard controls of the class library, on Qt Widgets.
#pragma once

#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QWidget>
#include <vector>

#include "Events.h"
#include "Graphics.h"
#include "SysUtils.h"
#include "WinUser.h"

class QTabBar;

enum TBevelCut { bvNone, bvLowered, bvRaised };

// What an edit box asks of the input method (a few of the class library's
// modes): imSAlpha is half-width letters and digits, imClose the input
// method off, imDontCare no wish. Qt passes them on as hints; an input
// method may still give full-width forms (StrToInt reads those digits too).
enum TImeMode { imDontCare, imClose, imSAlpha };

// -------------------------------------------------------------------- controls

// Properties every visual control has under the class library's names.
template <class W>
class TControl : public W {
 public:
  using W::W;
  String Name() const { return this->objectName().toStdString(); }
  bool Visible() const { return !this->isHidden(); }
  void SetVisible(bool v) { this->setVisible(v); }
  bool Enabled() const { return this->isEnabled(); }
  void SetEnabled(bool e) { this->setEnabled(e); }
  void SetFocus() { this->setFocus(Qt::OtherFocusReason); }
  // Bounds within the parent.
  int Left() const { return this->x(); }
  int Top() const { return this->y(); }
  int Width() const { return this->width(); }
  int Height() const { return this->height(); }
  // The control's font (a copy; SetFont replaces it). Color is the window
  // text colour.
  TFont Font() const { return QFontToFont(this->font()); }
  void SetFont(const TFont& f) { this->setFont(f.ToQFont()); }
};

class TLabel : public TControl<QLabel> {
 public:
  explicit TLabel(QWidget* parent);
  String Caption() const;
  void SetCaption(const String& s);
  void SetFocusControl(QWidget* w) { setBuddy(w); }
};

class TEdit : public TControl<QLineEdit>, public TEventSource {
 public:
  explicit TEdit(QWidget* parent);
  ~TEdit() override;
  String Text() const;
  void SetText(const String& s);
  HWND Handle() { return this; }
  TImeMode ImeMode() const { return FImeMode; }
  void SetImeMode(TImeMode mode);

  // Runs when focus moves from this box to another control of the same
  // window, by keyboard or by a click, once per move; not when the window is
  // deactivated, a popup or message box opens, or the box is hidden or
  // disabled. A box shown by the handler returns the focus to this box and
  // drops the click that took it away. A box accepts no drops: its text
  // changes only while it has the focus.
  TNotifyEvent OnExit;
  TNotifyEvent OnChange;
  TNotifyEvent* EventSlot(const String& name) override;

  // Runs OnExit for a move of the focus to next; false when it showed a
  // message (the focus then comes back to this box).
  bool Leave(QWidget* next, bool byClick);

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 private:
  TImeMode FImeMode = imDontCare;
};

// For a control about to act without having taken the focus by a click (a
// tab changed by an accessibility action, a button pressed by one): the box
// of its window that still holds the focus is left for the control first.
// False when the box's check showed a message: the action must not happen.
bool LeaveBoxFor(QWidget* control);

// Messages to a control's window: EM_UNDO and EM_CANUNDO to an edit box.
// Unknown handles and messages return 0.
long SendMessageA(HWND handle, unsigned msg, unsigned long wParam, long lParam);

class TButton : public TControl<QPushButton>, public TEventSource {
 public:
  explicit TButton(QWidget* parent);
  String Caption() const;
  void SetCaption(const String& s);
  // Clicking takes the focus first, so a box's OnExit runs before this; a
  // press that did not take it leaves the box first all the same. The
  // focused button is the default one: Return presses it, as Space does.
  TNotifyEvent OnClick;
  TNotifyEvent* EventSlot(const String& name) override;
};

// A panel draws its outer bevel at its edge and the inner one just inside it.
class TPanel : public TControl<QFrame> {
 public:
  explicit TPanel(QWidget* parent);
  TBevelCut BevelInner() const { return FBevelInner; }
  TBevelCut BevelOuter() const { return FBevelOuter; }
  void SetBevelInner(TBevelCut b);
  void SetBevelOuter(TBevelCut b);

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  TBevelCut FBevelInner = bvNone;
  TBevelCut FBevelOuter = bvRaised;
};

class TImage;

// The picture an image shows.
class TPicture {
 public:
  explicit TPicture(TImage* image) : FImage(image) {}
  bool Empty() const;
  int Width() const;
  int Height() const;
  // Loads a picture file (BMP, PNG...): a path, or ":/name" for one compiled
  // into the program. Raises EFOpenError when it cannot be read.
  void LoadFromFile(const String& name);
  void Assign(const QImage& image);

 private:
  TImage* FImage;
};

// Shows a picture. Its Canvas draws on the picture; an image without one gets
// a blank (white) picture of the control's size on the first use of Canvas.
// Whatever is drawn shows on screen at the next repaint.
class TImage : public TControl<QWidget> {
 public:
  explicit TImage(QWidget* parent);
  TPicture* Picture() { return &FPicture; }
  TCanvas* Canvas();
  bool AutoSize() const { return FAutoSize; }
  // With AutoSize the control takes the size of its picture.
  void SetAutoSize(bool a);

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  friend class TPicture;
  void PictureChanged();
  void UpdateOpaque();

  TCanvas FCanvas;
  TPicture FPicture{this};
  bool FAutoSize = false;
};

class TMemo;

// The lines of a multi-line text box, read from and written to its text.
class TMemoLines {
 public:
  explicit TMemoLines(TMemo* memo) : FMemo(memo) {}
  int Count() const;
  // Line index (0-based); an index outside 0..Count()-1 raises Exception.
  String operator[](int index) const;
  // All lines, separated by '\n' (n separators make n + 1 lines; an empty
  // text has none).
  String Text() const;
  void SetText(const String& text);

 private:
  TMemo* FMemo;
};

class TMemo : public TControl<QPlainTextEdit> {
 public:
  explicit TMemo(QWidget* parent);
  TMemoLines Lines{this};
};

// Tabs above one client area shared by all tabs: the controls placed on the
// tab control stay the same whichever tab is selected.
class TTabControl : public TControl<QWidget>, public TEventSource {
 public:
  explicit TTabControl(QWidget* parent);
  void SetTabs(const std::vector<String>& tabs);
  int TabCount() const;
  int TabIndex() const;
  // Selects a tab without OnChange.
  void SetTabIndex(int index);
  QTabBar* TabBar() const { return FTabs; }
  // After the user moved the index: by a click, by the arrow keys while
  // the tabs have the focus, or from anywhere in the window by Ctrl+Tab or
  // Ctrl+PageDown (the next tab) and Ctrl+Shift+Tab or Ctrl+PageUp (the
  // previous one), going round at either end. The mouse wheel does not
  // change the tab. A change made while a box still holds the focus leaves
  // the box first, and does not happen (or is undone) when the box's check
  // shows a message.
  TNotifyEvent OnChange;
  TNotifyEvent* EventSlot(const String& name) override;

 protected:
  void paintEvent(QPaintEvent*) override;
  void resizeEvent(QResizeEvent*) override;

 private:
  void TabMoved(int index);
  void Step(int by);

  QTabBar* FTabs;
  bool FQuiet = false;
  int FIndex = -1;  // the tab selected before the latest change
};

// A status panel shows its text whole where it fits; a longer one loses its
// middle (an ellipsis in its place), so that both ends stay in view (a
// file's folder and its own name). The whole text is the panel's tooltip
// and its name on the accessibility bus, and what Text returns.
class TStatusLabel : public QLabel {
 public:
  explicit TStatusLabel(QWidget* parent);
  QString FullText() const { return FFull; }
  void SetFullText(const QString& text);

 protected:
  void resizeEvent(QResizeEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  void Elide();
  QString FFull;
};

class TStatusPanel {
 public:
  explicit TStatusPanel(TStatusLabel* label) : FLabel(label) {}
  String Text() const;
  void SetText(const String& s);
  QLabel* Label() const { return FLabel; }

 private:
  TStatusLabel* FLabel;
};

enum TAlign { alNone, alBottom };

// A status bar docks at the bottom of its parent by default (Align =
// alBottom): whatever the parent's size, it spans the whole width with its
// own height, its bottom edge on the parent's.
class TStatusBar : public TControl<QStatusBar> {
 public:
  explicit TStatusBar(QWidget* parent);
  void AddPanel(int width);
  TAlign Align() const { return FAlign; }
  void SetAlign(TAlign a);
  struct TPanels {
    std::vector<TStatusPanel> Items;
    TStatusPanel& operator[](int i) { return Items.at(static_cast<size_t>(i)); }
    int Count() const { return static_cast<int>(Items.size()); }
  } Panels;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void moveEvent(QMoveEvent* e) override;

 private:
  void Dock();
  TAlign FAlign = alBottom;
};
