/*
 * Lets a screen reader read and edit one-line boxes, and read labels, status bars and message
 * boxes. A box answers through three interfaces at once: the general one, one for reading text
 * with caret and selection, and one for editing. Each edit builds the complete new text and passes
 * through SetTo(), which applies the modal check and the validator. Reading depends on the echo
 * mode, so that a password's characters are not given out.
 */
#include "AccessibleText.h"

#include <QAccessible>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QStatusBar>
#include <QTextDocument>
#include <QValidator>

#include "AccessibleWidget.h"

namespace {

// A one-line box: its text read and changed, its caret and selection.
class TAccessibleLineEdit : public TAccessibleWidget,
                            public QAccessibleTextInterface,
                            public QAccessibleEditableTextInterface {
 public:
  explicit TAccessibleLineEdit(QWidget* w) : TAccessibleWidget(w, QAccessible::EditableText) {}

  // Normal echo gives the text itself, and the password modes one asterisk for each character, so
  // "abcd" reads as "****". NoEcho supplies nothing here and leaves the answer to the base. The
  // placeholder serves as description when the base has none.
  QString text(QAccessible::Text t) const override {
    QString s;
    if (t == QAccessible::Value && Edit()->echoMode() == QLineEdit::Normal) s = Edit()->text();
    if (t == QAccessible::Value && Edit()->echoMode() != QLineEdit::Normal && Edit()->echoMode() != QLineEdit::NoEcho)
      s = QString(Edit()->text().size(), QLatin1Char('*'));
    if (s.isEmpty()) s = TAccessibleWidget::text(t);
    if (s.isEmpty() && t == QAccessible::Description) s = Edit()->placeholderText();
    return s;
  }
  void setText(QAccessible::Text t, const QString& s) override {
    if (t == QAccessible::Value) SetTo(s);
  }
  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    s.editable = true;
    s.readOnly = Edit()->isReadOnly();
    s.passwordEdit = Edit()->echoMode() != QLineEdit::Normal;
    s.selectableText = true;
    return s;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (t == QAccessible::EditableTextInterface) return static_cast<QAccessibleEditableTextInterface*>(this);
    return TAccessibleWidget::interface_cast(t);
  }

  // The end is one past the last selected character: "world" selected in "hello world" gives 6 and
  // 11. Both are zeroed first, so an index other than 0 still leaves them defined.
  void selection(int index, int* start, int* end) const override {
    *start = *end = 0;
    if (index != 0) return;
    *start = Edit()->selectionStart();
    *end = *start + static_cast<int>(Edit()->selectedText().size());
  }
  int selectionCount() const override { return Edit()->hasSelectedText() ? 1 : 0; }
  // A line edit has one selection, so adding one replaces it.
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  void removeSelection(int index) override {
    if (index == 0 && !Refused()) Edit()->deselect();
  }
  // Qt wants a length where the interface gives an end: 6 to 11 becomes start 6, length 5.
  void setSelection(int index, int start, int end) override {
    if (index == 0 && !Refused()) Edit()->setSelection(start, end - start);
  }
  int cursorPosition() const override { return Edit()->cursorPosition(); }
  void setCursorPosition(int position) override {
    if (!Refused()) Edit()->setCursorPosition(position);
  }
  // Unlike the Value text, this gives nothing at all, not even asterisks, unless the echo mode is
  // Normal.
  QString text(int start, int end) const override {
    if (start > end || Edit()->echoMode() != QLineEdit::Normal) return {};
    return Edit()->text().mid(start, end - start);
  }
  // In this and the next two, Readable() must come first: it resets the range and settles the
  // offset. Finding the character, word or line is then left to Qt's default implementation, which
  // works on text() and characterCount().
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    if (!Readable(&offset, start, end)) return {};
    return QAccessibleTextInterface::textBeforeOffset(offset, type, start, end);
  }
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    if (!Readable(&offset, start, end)) return {};
    return QAccessibleTextInterface::textAfterOffset(offset, type, start, end);
  }
  QString textAtOffset(int offset, QAccessible::TextBoundaryType type, int* start, int* end) const override {
    if (!Readable(&offset, start, end)) return {};
    return QAccessibleTextInterface::textAtOffset(offset, type, start, end);
  }
  int characterCount() const override { return static_cast<int>(Edit()->text().size()); }
  // A character's place, measured from the caret's, which the box knows
  // with its scrolling and alignment.
  QRect characterRect(int offset) const override {
    // Empty past the end of the text and for hidden text, so no place is given for either.
    const QString ch = text(offset, offset + 1);
    if (ch.isEmpty()) return {};
    const QFontMetrics fm(Edit()->font());
    const QString all = Edit()->text();
    const QRect caret = Edit()->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    // The caret's x plus the difference of the two text widths. With characters 8 wide, the caret
    // at position 3 and x 30, the character at offset 1 starts at 30 + 8 - 24 = 14.
    const int x =
        caret.x() + fm.horizontalAdvance(all.left(offset)) - fm.horizontalAdvance(all.left(Edit()->cursorPosition()));
    return {Edit()->mapToGlobal(QPoint(x, caret.y())), QSize(fm.horizontalAdvance(ch), fm.height())};
  }
  int offsetAtPoint(const QPoint& point) const override {
    return Edit()->cursorPositionAt(Edit()->mapFromGlobal(point));
  }
  // Moving the caret makes the box scroll. The start comes last, so it is the end that stays in
  // view when the part is wider than the box, and the caret is left at the start.
  void scrollToSubstring(int start, int end) override {
    if (Refused()) return;
    Edit()->setCursorPosition(end);
    Edit()->setCursorPosition(start);
  }
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;  // a line edit has none
    return {};
  }

  // text() returns a copy, so these three change nothing in the box until SetTo() accepts the
  // result. deleteText(1, 3) on "abcd" proposes "ad".
  void deleteText(int start, int end) override { SetTo(Edit()->text().remove(start, end - start)); }
  void insertText(int offset, const QString& s) override { SetTo(Edit()->text().insert(offset, s)); }
  void replaceText(int start, int end, const QString& s) override {
    SetTo(Edit()->text().replace(start, end - start, s));
  }

 private:
  QLineEdit* Edit() const { return static_cast<QLineEdit*>(widget()); }
  // A text the box's validator takes, as typing it would.
  void SetTo(QString s) {
    if (Refused()) return;
    int at = 0;
    // setText() does not consult the validator, hence the check here. A text that is merely
    // Intermediate is refused too: with whole numbers from 10 to 99, "5" leaves the box as it was.
    // validate() may rewrite s, which is why it is passed by value.
    if (const QValidator* v = Edit()->validator(); v && v->validate(s, at) != QValidator::Acceptable) return;
    // Emits textChanged but not textEdited, and moves the caret to the end.
    Edit()->setText(s);
  }
  // The range is set to -1 first, so a refused call reports no range. An offset of -2 stands for
  // the caret and is replaced by its position, which is why the offset comes as a pointer.
  bool Readable(int* offset, int* start, int* end) const {
    *start = *end = -1;
    if (Edit()->echoMode() != QLineEdit::Normal) return false;
    if (*offset == -2) *offset = cursorPosition();
    return true;
  }
};

// A label, a status bar: what they show, read only.
class TAccessibleDisplay : public TAccessibleWidget, public QAccessibleImageInterface {
 public:
  explicit TAccessibleDisplay(QWidget* w) : TAccessibleWidget(w, QAccessible::StaticText) {}

  // Worked out at each call, since a label can change from text to a picture while it lives.
  QAccessible::Role role() const override {
    if (const QLabel* l = Label();
        l && (!l->pixmap(Qt::ReturnByValue).isNull() || !l->picture(Qt::ReturnByValue).isNull()))
      return QAccessible::Graphic;
    if (qobject_cast<const QStatusBar*>(widget())) return QAccessible::StatusBar;
    return TAccessibleWidget::role();
  }
  QAccessible::State state() const override {
    QAccessible::State s = TAccessibleWidget::state();
    s.readOnly = true;
    return s;
  }
  QString text(QAccessible::Text t) const override {
    QString s;
    if (t == QAccessible::Name) s = widget()->accessibleName();
    // Rich text is reduced to what is seen, so "<b>Name</b>" gives "Name". An ampersand marks a
    // mnemonic in a label just when it has a buddy; without one, "R&D" keeps its ampersand. A
    // status bar gives its temporary message, not the widgets placed in it.
    if (t == QAccessible::Name && s.isEmpty()) {
      if (const QLabel* l = Label()) {
        s = l->text();
        if (l->textFormat() == Qt::RichText || (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(s))) {
          QTextDocument doc;
          doc.setHtml(s);
          s = doc.toPlainText();
        }
        if (l->buddy()) s = StripAmp(s);
      } else if (const auto* bar = qobject_cast<const QStatusBar*>(widget())) {
        s = bar->currentMessage();
      }
    }
    return s.isEmpty() ? TAccessibleWidget::text(t) : s;
  }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation match) const override {
    auto r = TAccessibleWidget::relations(match);
    // Tells that the buddy is labelled by this label. Without a buddy the lookup gives null and
    // nothing is added.
    if (const QLabel* l = Label(); l && (match & QAccessible::Labelled))
      if (QAccessibleInterface* buddy = QAccessible::queryAccessibleInterface(l->buddy()))
        r.append({buddy, QAccessible::Labelled});
    return r;
  }
  void* interface_cast(QAccessible::InterfaceType t) override {
    if (t == QAccessible::ImageInterface) return static_cast<QAccessibleImageInterface*>(this);
    return TAccessibleWidget::interface_cast(t);
  }
  QString imageDescription() const override { return widget()->toolTip(); }
  // Measures the pixmap alone, so a label that shows a QPicture has an empty size, though its role
  // is Graphic.
  QSize imageSize() const override { return Label() ? Label()->pixmap(Qt::ReturnByValue).size() : QSize(); }
  QPoint imagePosition() const override {
    if (!Label() || Label()->pixmap(Qt::ReturnByValue).isNull()) return {};
    return Label()->mapToGlobal(Label()->pos());
  }

 private:
  // Null for a status bar, so each use has to allow for that.
  const QLabel* Label() const { return qobject_cast<const QLabel*>(widget()); }
};

// A message box: its caption as its name, its message as its value.
class TAccessibleMessageBox : public TAccessibleWidget {
 public:
  explicit TAccessibleMessageBox(QWidget* w) : TAccessibleWidget(w, QAccessible::AlertMessage) {}
  QString text(QAccessible::Text t) const override {
    const auto* box = static_cast<const QMessageBox*>(widget());
    switch (t) {
      case QAccessible::Name: {
        // A box for which the base finds no name is named by its message, so that it is still
        // announced.
        const QString s = TAccessibleWidget::text(t);
        return s.isEmpty() ? box->text() : s;
      }
      case QAccessible::Description: return widget()->accessibleDescription();
      case QAccessible::Value: return box->text();
      case QAccessible::Help: return box->informativeText();
      // Texts of other kinds are empty; the base is not asked.
      default: return {};
    }
  }
};

}  // namespace

// The widget must be a QLineEdit, as Edit() casts without a check. AccessibleControls.cpp leaves a
// spin box's inner line edit to Qt, so it does not arrive here.
QAccessibleInterface* NewAccessibleLineEdit(QWidget* w) { return new TAccessibleLineEdit(w); }
QAccessibleInterface* NewAccessibleDisplay(QWidget* w) { return new TAccessibleDisplay(w); }
QAccessibleInterface* NewAccessibleMessageBox(QWidget* w) { return new TAccessibleMessageBox(w); }
