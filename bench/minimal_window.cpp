// The baseline of bench/startup.sh: a Qt Widgets program that shows one empty
// window of the editor's client size and runs until it is killed.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("minimal"));
  window.resize(411, 365);
  window.show();
  return app.exec();
}
