/*
 * Shows one modal QMessageBox built from Windows-style flags: the IDs from MessageBoxButtons
 * become Qt buttons, and the clicked button is matched back to its ID.
 */
#include "MessageBoxes.h"

#include <QAbstractButton>
#include <QMessageBox>

int MessageBoxA(QWidget* owner, const String& text, const String& caption, int flags) {
  QMessageBox box(owner);
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption));
  // Bits 4 to 7 choose the icon, the low four bits the buttons: 0x34 gives 0x30, a warning, with
  // 4, Yes and No.
  switch (flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  const TMessageBoxButtons kind = MessageBoxButtons(flags);
  auto button = [](int id) {
    switch (id) {
      case IDCANCEL: return QMessageBox::Cancel;
      case IDABORT: return QMessageBox::Abort;
      case IDRETRY: return QMessageBox::Retry;
      case IDIGNORE: return QMessageBox::Ignore;
      case IDYES: return QMessageBox::Yes;
      case IDNO: return QMessageBox::No;
      default: return QMessageBox::Ok;
    }
  };
  QMessageBox::StandardButtons set;
  for (int i = 0; i < kind.Count; ++i) set |= button(kind.Ids[i]);
  box.setStandardButtons(set);
  box.setDefaultButton(button(kind.Default));
  // Must follow setStandardButtons: button() returns null for a button the box does not have yet.
  box.setEscapeButton(box.button(button(kind.Escape)));
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (int i = 0; i < kind.Count; ++i)
    if (clicked == box.button(button(kind.Ids[i]))) return kind.Ids[i];
  // Reached when the clicked button matches none of the IDs, as when clickedButton() is null.
  return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
}
