/*
 * An application-wide event filter catches the show of a top-level dialog and fits it to its
 * screen in two passes. The first uses the frame margins of a visible owner, or zero margins
 * without one; the second runs from the frame watch with the dialog's own margins. Both go through
 * Fit, which keeps nothing between passes and reads size and position anew.
 */
#include "DialogFitter.h"

#include <QApplication>
#include <QDialog>
#include <QScreen>
#include <QShowEvent>
#include <QWindow>
#include <algorithm>

#include "WindowSystem.h"

namespace {

class TDialogFitter : public QObject {
 public:
  TDialogFitter(QObject* parent, QWidget* (*mainWindow)()) : QObject(parent), FMainWindow(mainWindow) {}

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() != QEvent::Show) return false;
    auto* dialog = qobject_cast<QDialog*>(o);
    // A spontaneous show comes from the window system, not from the program.
    if (!dialog || !dialog->isWindow() || static_cast<QShowEvent*>(e)->spontaneous()) return false;
    QWidget* owner = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!owner) owner = FMainWindow();
    QMargins guess;
    if (owner && owner->isVisible())
      if (QWindow* w = owner->windowHandle()) guess = w->frameMargins();
    Fit(dialog, guess);
    // Its own frame, once the window manager has put it on.
    WatchFrame(dialog, [dialog] {
      QWindow* w = dialog->windowHandle();
      const QMargins m = w ? w->frameMargins() : QMargins();
      if (!IsFrame(m)) return false;
      Fit(dialog, m);
      return true;
    });
    return false;
  }

 private:
  static void Fit(QWidget* dialog, const QMargins& m) {
    QScreen* s = dialog->screen();
    if (!s) return;
    const QRect a = s->availableGeometry();
    // At a scale above 1 the frame's sides in Qt's pixels are rounded (3
    // device pixels are 1.5): a pixel in each direction is kept spare.
    const int spare = dialog->devicePixelRatioF() > 1 ? 1 : 0;
    // With a free area of 1280x720, margins of 1, 30, 1 and 1 and no spare, the room is 1278x689.
    const QSize room(std::max(1, a.width() - m.left() - m.right() - spare),
                     std::max(1, a.height() - m.top() - m.bottom() - spare));
    const QSize was = dialog->size();
    if (was.width() > room.width() || was.height() > room.height()) {
      const QSize fit = was.boundedTo(room);
      // The minimum goes down first: resize() would not go below it.
      dialog->setMinimumSize(dialog->minimumSize().boundedTo(fit));
      dialog->resize(fit);
    }
    if (!PlacesOwnWindows()) return;
    // The same centre, then onto the area.
    const QSize size = dialog->size();
    const QSize outer(size.width() + m.left() + m.right() + spare, size.height() + m.top() + m.bottom() + spare);
    const bool mapped = dialog->windowHandle() && dialog->windowHandle()->isVisible();
    const QPoint before = mapped ? dialog->frameGeometry().topLeft() : dialog->pos();
    // A dialog cut from 1400x800 to 1278x689 moves by (61, 55); one not cut stays.
    const QPoint centred = before + QPoint((was.width() - size.width()) / 2, (was.height() - size.height()) / 2);
    const QPoint at = FitOnScreen(QRect(centred, outer), a);
    if (at != before) dialog->move(at);
  }

  QWidget* (*FMainWindow)();
};

}  // namespace

// qApp owns the filter; a second call would add another.
void FitDialogs(QWidget* (*mainWindow)()) { qApp->installEventFilter(new TDialogFitter(qApp, mainWindow)); }
