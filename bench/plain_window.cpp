// The baseline of bench/startup.sh: the editor's window written directly in
// Qt Widgets, as a plain Qt program would build it: the same widgets at the
// same places, in the same faces, with the same texts and the same window
// icon. Named a save on the command line, it reads it and shows it as the
// editor does once a save is open (tabs and skill box shown, the values of
// the first heroine, the name in the status bar). Runs until its window is
// closed.
#include <QApplication>
#include <QFile>
#include <QFrame>
#include <QIcon>
#include <QImageReader>
#include <QLabel>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QStatusBar>
#include <QStyleOptionTabWidgetFrame>
#include <QTabBar>
#include <QTimer>
#include <QTranslator>
#include <QWidget>

namespace {

QFont Face(int pixels, bool bold = false) {
  QFont font(QStringLiteral("IPAPGothic"));
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

class TabPadding : public QProxyStyle {
 public:
  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    return metric == PM_TabBarTabHSpace ? 12 : QProxyStyle::pixelMetric(metric, option, widget);
  }
};

// A tab bar above a framed page, as QTabWidget draws it, with one page for
// all tabs.
class TabPage : public QWidget {
 public:
  explicit TabPage(QWidget* parent) : QWidget(parent), tabs(new QTabBar(this)) {}
  QTabBar* tabs;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QStyleOptionTabWidgetFrame opt;
    opt.initFrom(this);
    opt.lineWidth = style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, this);
    opt.shape = QTabBar::RoundedNorth;
    opt.tabBarSize = tabs->size();
    const int top = tabs->geometry().bottom() + 1 - style()->pixelMetric(QStyle::PM_TabBarBaseOverlap, nullptr, this);
    opt.rect = QRect(0, top, width(), height() - top);
    opt.tabBarRect = tabs->geometry().translated(0, -top);
    style()->drawPrimitive(QStyle::PE_FrameTabWidget, &opt, &p, this);
  }
};

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  auto* tr = new QTranslator(&app);
  if (tr->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"), QStringLiteral("_"),
               QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
    QApplication::installTranslator(tr);
  QLocale::setDefault(QLocale(QLocale::Japanese, QLocale::Japan));
  QApplication::setFont(Face(12));
  // The icon decoded as PNG without a guess at its format.
  QImageReader icon(QStringLiteral(":/icons/kavro-16.png"), "png");
  icon.setAutoDetectImageFormat(false);
  app.setWindowIcon(QIcon(QPixmap::fromImage(icon.read())));

  QWidget window;
  window.setWindowTitle(QStringLiteral("カヴロ"));
  window.resize(411, 365);
  const QFont bold = Face(15, true);

  auto* page = new TabPage(&window);
  page->setFont(bold);
  page->setGeometry(16, 8, 233, 297);
  TabPadding padding;
  page->tabs->setStyle(&padding);
  page->tabs->setDrawBase(false);
  page->tabs->setExpanding(false);
  page->tabs->setFocusPolicy(Qt::StrongFocus);
  page->tabs->move(2, 0);
  for (const char* name : {"ソヨネ", "ミフリ", "ツバエ", "ニルカ"}) page->tabs->addTab(QString::fromUtf8(name));
  page->tabs->resize(page->tabs->sizeHint());

  QLineEdit* edits[9];
  const char* captions[] = {"乳房", "女陰", "菊座", "口淫", "排泄", "自慰", "被虐", "調教レベル"};
  for (int i = 0; i < 8; ++i) {
    auto* label = new QLabel(QString::fromUtf8(captions[i]), page);
    label->setGeometry(40, 48 + 32 * i, i == 7 ? 78 : 33, 15);
    edits[i] = new QLineEdit(QStringLiteral("0"), page);
    edits[i]->setGeometry(120, 40 + 32 * i, 49, 23);
    label->setBuddy(edits[i]);
  }
  const char* buttons[] = {"ファイル読み込み", "クリアー", "ファイル書き込み", "Ｈｅｌｐ", "Ａｂｏｕｔ．．．", "終了"};
  QPushButton* button[6];
  for (int i = 0; i < 6; ++i) {
    button[i] = new QPushButton(QString::fromUtf8(buttons[i]), &window);
    button[i]->setFont(bold);
    button[i]->setGeometry(264, 16 + 40 * i, 129, 25);
    button[i]->setAutoDefault(true);
  }
  auto* status = new QStatusBar(&window);
  status->setGeometry(0, 346, 411, 19);
  auto* panel = new QLabel(status);
  panel->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  status->addWidget(panel, 1);
  auto* skill = new QFrame(&window);
  skill->setFont(bold);
  skill->setFrameStyle(QFrame::Panel | QFrame::Raised);
  skill->setGeometry(16, 304, 233, 33);
  auto* skillLabel = new QLabel(QStringLiteral("技"), skill);
  skillLabel->setGeometry(40, 8, 17, 15);
  edits[8] = new QLineEdit(QStringLiteral("0"), skill);
  edits[8]->setGeometry(120, 5, 49, 23);
  skillLabel->setBuddy(edits[8]);

  page->hide();
  skill->hide();
  button[1]->setEnabled(false);
  button[2]->setEnabled(false);
  window.show();

  // A save named on the command line opens once the window is up.
  if (argc > 1) {
    const QString name = QFile::decodeName(argv[1]);
    QTimer::singleShot(0, &window, [&, name] {
      QFile file(name);
      if (!file.open(QIODevice::ReadOnly)) return;
      const QByteArray save = file.readAll();
      if (save.size() < 1359) return;
      panel->setText(name);
      page->show();
      skill->show();
      button[1]->setEnabled(true);
      button[2]->setEnabled(true);
      for (int i = 0; i < 8; ++i) edits[i]->setText(QString::number(static_cast<unsigned char>(save[1224 + 2 * i])));
      edits[8]->setText(QString::number(static_cast<unsigned char>(save[1124])));
    });
  }
  return app.exec();
}
