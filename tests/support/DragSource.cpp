// A second program for the end-to-end tests: a window whose label can be
// dragged as text, and a line edit that takes text drops. Each drag started
// from the label prints its outcome, "dropped" or "refused", on its own line.
// Usage: kavro_drag_source TEXT
#include <QApplication>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QVBoxLayout>
#include <cstdio>

namespace {

class TDragLabel : public QLabel {
 public:
  using QLabel::QLabel;

 protected:
  void mousePressEvent(QMouseEvent* e) override { FStart = e->position().toPoint(); }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!(e->buttons() & Qt::LeftButton) ||
        (e->position().toPoint() - FStart).manhattanLength() < QApplication::startDragDistance())
      return;
    auto* drag = new QDrag(this);
    auto* data = new QMimeData;
    data->setText(text());
    drag->setMimeData(data);
    const Qt::DropAction done = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::CopyAction);
    std::printf("%s\n", done == Qt::IgnoreAction ? "refused" : "dropped");
    std::fflush(stdout);
  }

 private:
  QPoint FStart;
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("drag source"));
  auto* layout = new QVBoxLayout(&window);
  auto* label = new TDragLabel(QString::fromLocal8Bit(argc > 1 ? argv[1] : "text"));
  label->setAccessibleName(QStringLiteral("source"));
  label->setMinimumSize(160, 40);
  auto* edit = new QLineEdit;
  edit->setAccessibleName(QStringLiteral("target"));
  layout->addWidget(label);
  layout->addWidget(edit);
  window.show();
  return app.exec();
}
