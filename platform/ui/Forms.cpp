#include "Forms.h"

#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImageReader>
#include <QPixmap>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QTranslator>
#include <climits>

#include "Controls.h"
#include "DialogScript.h"
#include "Fonts.h"
#include "Help.h"

namespace {

String ResolveExeName() {
  char buf[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  return String(buf, static_cast<size_t>(n));
}

// QApplication keeps references to these for its whole life.
int qtArgc = 1;
char qtArg0[] = "kavro";
char* qtArgv[] = {qtArg0, nullptr};

void EnsureQtApplication() {
  if (!QCoreApplication::instance()) {
    auto* app = new QApplication(qtArgc, qtArgv);
    (void)app;
  }
}

}  // namespace

TApplication* Application = new TApplication;

TApplication::TApplication() {
  ExeName = ResolveExeName();
  Title = QFileInfo(QString::fromStdString(ExeName)).completeBaseName().toStdString();
}

void TApplication::Initialize() {
  EnsureQtApplication();
  static bool done = false;
  if (done) return;
  done = true;
  qApp->setQuitOnLastWindowClosed(false);
  qApp->setApplicationName(QString::fromStdString(Title));
  // The program speaks Japanese whatever the locale: Qt's own button texts too.
  auto* tr = new QTranslator(qApp);
  if (tr->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    qApp->installTranslator(tr);
  else
    delete tr;
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  InstallFontSubstitutes();
  // MAINICON: the program's icon, the window icon of every window.
  // Read as PNG without guessing: a guess loads every image plugin there is.
  // The larger sizes serve the desktop menu, not the window.
  QIcon icon;
  for (int n : {16, 32, 48, 64}) {
    QImageReader reader(QStringLiteral(":/icons/kavro-%1.png").arg(n), "png");
    reader.setAutoDetectImageFormat(false);
    QImage image = reader.read();
    if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(std::move(image)));
  }
  if (!icon.isNull()) qApp->setWindowIcon(icon);
}

void TApplication::AddForm(TForm* form) {
  if (!FMainForm) FMainForm = form;
  form->EnsureCreated();
}

void TApplication::Run() {
  Initialize();
  if (!FMainForm) return;
  FMainForm->Show();
  if (TDialogScript* s = TDialogScript::Current()) s->Log("window\t" + FMainForm->Caption());
  qApp->exec();
}

void TApplication::Terminate() {
  if (QCoreApplication::instance()) QCoreApplication::quit();
}

void TApplication::Post(std::function<void()> handler) {
  EnsureQtApplication();
  // A zero timer fires only inside the running loop, so never before Run's Show.
  QTimer::singleShot(0, qApp, [handler = std::move(handler)] { Dispatch(handler); });
}

bool TApplication::HelpContext(int context) { return ShowHelpTopic(HelpFile, context); }

QWidget* DialogParent() {
  if (QWidget* w = QApplication::activeModalWidget()) return w;
  if (QWidget* w = QApplication::activeWindow()) return w;
  TForm* main = Application ? Application->MainForm() : nullptr;
  return main && main->isVisible() ? main : nullptr;
}

int TApplication::MessageBox(const String& text, const String& caption, int flags) {
  CountDialog();
  if (TDialogScript* s = TDialogScript::Current()) {
    s->Record(text, caption, flags);
    return s->NextAnswer(flags);
  }
  Initialize();
  QMessageBox box(DialogParent());
  box.setText(QString::fromStdString(text));
  box.setWindowTitle(QString::fromStdString(caption));
  switch (flags & 0xF0) {
    case MB_ICONSTOP: box.setIcon(QMessageBox::Critical); break;
    case MB_ICONQUESTION: box.setIcon(QMessageBox::Question); break;
    case MB_ICONWARNING: box.setIcon(QMessageBox::Warning); break;
    case MB_ICONINFORMATION: box.setIcon(QMessageBox::Information); break;
    default: break;
  }
  struct B { QMessageBox::StandardButton button; int id; };
  std::vector<B> buttons;
  switch (flags & 0x0F) {
    case MB_OKCANCEL: buttons = {{QMessageBox::Ok, IDOK}, {QMessageBox::Cancel, IDCANCEL}}; break;
    case MB_ABORTRETRYIGNORE:
      buttons = {{QMessageBox::Abort, IDABORT}, {QMessageBox::Retry, IDRETRY}, {QMessageBox::Ignore, IDIGNORE}};
      break;
    case MB_YESNOCANCEL:
      buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}, {QMessageBox::Cancel, IDCANCEL}};
      break;
    case MB_YESNO: buttons = {{QMessageBox::Yes, IDYES}, {QMessageBox::No, IDNO}}; break;
    case MB_RETRYCANCEL: buttons = {{QMessageBox::Retry, IDRETRY}, {QMessageBox::Cancel, IDCANCEL}}; break;
    default: buttons = {{QMessageBox::Ok, IDOK}}; break;
  }
  QMessageBox::StandardButtons set;
  for (const B& b : buttons) set |= b.button;
  box.setStandardButtons(set);
  size_t def = static_cast<size_t>((flags >> 8) & 0x0F);
  if (def >= buttons.size()) def = 0;
  box.setDefaultButton(buttons[def].button);
  // Escape answers Cancel where there is one, OK on a lone OK, else nothing.
  for (const B& b : buttons)
    if (b.id == IDCANCEL || buttons.size() == 1) box.setEscapeButton(b.button);
  box.exec();
  QAbstractButton* clicked = box.clickedButton();
  for (const B& b : buttons)
    if (clicked == box.button(b.button)) return b.id;
  return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
}

void TApplication::ShowException(const Exception& e) {
  MessageBox(e.Message, Title, MB_OK | MB_ICONSTOP);
}

void ShowMessage(const String& text) { Application->MessageBox(text, Application->Title, MB_OK); }

void Dispatch(const std::function<void()>& handler) noexcept {
  try {
    try {
      handler();
    } catch (const Exception& e) {
      Application->ShowException(e);
    } catch (const std::exception& e) {
      Application->ShowException(Exception(e.what()));
    } catch (...) {
      Application->ShowException(Exception("予期しないエラーが発生しました"));
    }
  } catch (...) {
    // The error display itself failed (no memory): nothing more can be shown.
  }
}
