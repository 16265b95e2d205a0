/*
 * Reads a help file, finds one topic by number and shows it as plain text in a window that is
 * reused while it stays open. A request passes through the hook, the file checks, the parser and
 * the topic lookup in that order, and a failure in the file, its format or the lookup ends it with
 * a message box and false. RegisterHelpViewer must run before requests made through
 * HelpViewerFunction can arrive here.
 */
#include "Help.h"

#include <QFile>
#include <QKeySequence>
#include <QPointer>
#include <QShortcut>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <sstream>

#include "Fonts.h"
#include "Forms.h"
#include "Identity.h"

THelpRequestFunction HelpRequestFunction = nullptr;

std::optional<std::map<int, THelpTopic>> ParseHelp(const String& content) {
  std::istringstream in(content);
  String line;
  if (!std::getline(in, line) || Trim(line).rfind(ProgramIdentity().HelpMagic, 0) != 0) return std::nullopt;
  std::map<int, THelpTopic> topics;
  THelpTopic* current = nullptr;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // For "@topic 12 Printing" the text after the 7-character prefix is "12 Printing": 12 becomes
    // the key and the trimmed rest the title. A title may be empty, but a missing number rejects
    // the whole file.
    if (line.rfind("@topic ", 0) == 0) {
      std::istringstream head(line.substr(7));
      int number = 0;
      if (!(head >> number)) return std::nullopt;
      String title;
      std::getline(head, title);
      // A number that occurs twice keeps its last title and text, as the earlier text is cleared
      // here.
      current = &topics[number];
      current->Title = Trim(title);
      current->Text.clear();
    } else if (current) {
      current->Text += line + "\n";
    } else if (!Trim(line).empty() && line[0] != '#') {
      return std::nullopt;
    }
  }
  for (auto& [n, t] : topics)
    while (!t.Text.empty() && (t.Text.back() == '\n' || t.Text.back() == ' ')) t.Text.pop_back();
  return topics;
}

namespace {

class THelpWindow : public QWidget {
 public:
  THelpWindow() : FText(new QTextBrowser(this)) {
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(FText);
    FText->setFont(MakeFont("ＭＳ Ｐゴシック", -15));
    FText->setOpenLinks(false);
    resize(520, 440);
    setAttribute(Qt::WA_DeleteOnClose);
    // A help viewer closes on Escape.
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    connect(escape, &QShortcut::activated, this, &QWidget::close);
  }
  void ShowTopic(const THelpTopic& t) {
    setWindowTitle(QString::fromStdString(t.Title + " - ヘルプ"));
    FText->setPlainText(QString::fromStdString(t.Text));
    show();
    raise();
    activateWindow();
  }

 private:
  QTextBrowser* FText;
};

// WA_DeleteOnClose destroys the window when it closes and QPointer then turns null, so the next
// request makes a new window instead of using a dangling pointer.
QPointer<THelpWindow> viewer;

bool Fail(const String& text) {
  Application->MessageBox(text, Application->Title, MB_OK | MB_ICONWARNING);
  return false;
}

}  // namespace

bool ShowHelpTopic(const String& file, int context) {
  const bool quiet = HelpRequestFunction && HelpRequestFunction(file, context);
  QFile f(QString::fromStdString(file));
  if (file.empty() || !f.exists()) return Fail("ヘルプファイル " + file + " が見つかりません。");
  if (!f.open(QIODevice::ReadOnly)) return Fail("ヘルプファイル " + file + " を開けません。");
  auto topics = ParseHelp(f.readAll().toStdString());
  if (!topics) return Fail("ヘルプファイル " + file + " はヘルプファイルの形式ではありません。");
  auto it = topics->find(context);
  if (it == topics->end())
    return Fail("ヘルプファイル " + file + " にトピック " + IntToStr(context) + " がありません。");
  if (quiet) return true;
  if (!viewer) viewer = new THelpWindow;
  viewer->ShowTopic(it->second);
  return true;
}

void RegisterHelpViewer() { HelpViewerFunction = ShowHelpTopic; }
