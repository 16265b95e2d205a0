// The editor window driven by real clicks, typing and focus moves, with the
// user's answers to dialogs scripted.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>

#include <atomic>
#include <fstream>
#include <functional>
#include <iostream>
#include <set>
#include <thread>
#include <vector>

#include <QGuiApplication>
#include <QInputMethod>

#include <gtest/gtest.h>

#include "DialogScript.h"
#include "EventLoop.h"
#include "Files.h"
#include "GuiHelpers.h"
#include "SlowCopy.h"
#include "Unit1.h"

namespace {

// A file dropped on the editor from a file manager: the enter, then the
// drop, at the window's middle; whether the drop was taken.
bool DropFileOn(QWidget* form, const QUrl& url) {
  QMimeData data;
  data.setUrls({url});
  QDragEnterEvent enter(form->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form, &enter);
  QDropEvent drop(form->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(form, &drop);
  return drop.isAccepted();
}

constexpr int kBlock[4] = {1224, 1264, 1304, 1344};

// A save file whose heroine h has the value 10*h + i in field i (heroine 3's
// first field 200), skill 9, and 0xEE in every other byte.
QByteArray SampleImage(int size = 1400) {
  QByteArray data(1400, char(0xEE));
  for (int h = 0; h < 4; ++h)
    for (int i = 0; i < 8; ++i) data[kBlock[h] + 2 * i] = char(10 * h + i);
  data[kBlock[3]] = char(200);
  data[1124] = 9;
  data.resize(size);
  return data;
}

// The names in a folder, as bytes.
std::set<std::string> Entries(const std::string& folder) {
  std::set<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const struct dirent* e = ::readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    ::closedir(d);
  }
  return names;
}

class EditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    Form1 = TForm::Create<TForm1>(nullptr);
    Form1->Show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
    Form1->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
  }
  void TearDown() override {
    delete Form1;
    Form1 = nullptr;
  }

  String Write(const QString& name, const QByteArray& data) {
    QFile f(dir.filePath(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
    return dir.filePath(name).toStdString();
  }
  void Open(const String& path) {
    script.ChooseFile(path);
    Click(Form1->Button1);
  }
  String Loaded() { return Write("KAV01.SAV", SampleImage()); }
  void OpenSample() {
    Open(Loaded());
    ASSERT_TRUE(Form1->TabControl1->Visible());
  }
  // The sample file, opened from path: heroine 0 and the skill shown, the
  // commands on, the path in the status bar.
  void ExpectSampleShown(const String& path) {
    EXPECT_TRUE(Form1->TabControl1->Visible());
    EXPECT_TRUE(Form1->Panel1->Visible());
    EXPECT_TRUE(Form1->Button2->Enabled());
    EXPECT_TRUE(Form1->Button3->Enabled());
    EXPECT_EQ(BlockTexts(), Expected(0));
    EXPECT_EQ(Form1->Edit8->Text(), "9");
    EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), path);
    EXPECT_EQ(Form1->VaqFileDump1->FileName, path);
  }
  unsigned Byte(int offset) {
    int saved = Form1->VaqFileDump1->Offset;
    Form1->VaqFileDump1->Offset = 0;
    unsigned v = Form1->VaqFileDump1->ReadUChar(offset);
    Form1->VaqFileDump1->Offset = saved;
    return v;
  }
  std::vector<String> BlockTexts() {
    std::vector<String> out;
    for (TEdit* e : {Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5, Form1->Edit6, Form1->Edit7,
                     Form1->Edit9})
      out.push_back(e->Text());
    return out;
  }
  std::vector<String> Expected(int h) {
    std::vector<String> out;
    for (int i = 0; i < 8; ++i) out.push_back(IntToStr(h == 3 && i == 0 ? 200 : 10 * h + i));
    return out;
  }

  TDialogScript script;
  QTemporaryDir dir;
};

TEST_F(EditorTest, StartsEmptyWithTheDesignedLayout) {
  EXPECT_EQ(Form1->Caption(), "カヴロ");
  const TLayout& design = TForm1::DesignLayout();
  EXPECT_EQ(Form1->ClientWidth(), design.ClientWidth);
  EXPECT_EQ(Form1->ClientHeight(), design.ClientHeight);
  EXPECT_FALSE(Form1->TabControl1->Visible());
  EXPECT_FALSE(Form1->Panel1->Visible());
  EXPECT_FALSE(Form1->Button2->Enabled());
  EXPECT_FALSE(Form1->Button3->Enabled());
  for (TButton* b : {Form1->Button1, Form1->Button4, Form1->Button5, Form1->Button6}) EXPECT_TRUE(b->Enabled());
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 0);
  EXPECT_EQ(Form1->ShownTab(), 0);
  // Shown, every control is still where the table puts it (the status bar
  // docked to the bottom included).
  int placed = 0;
  for (const TLayoutControl& d : design.Controls)
    if (auto* w = Form1->findChild<QWidget*>(QString::fromUtf8(d.Name))) {
      EXPECT_EQ(w->geometry(), QRect(d.Left, d.Top, d.Width, d.Height)) << d.Name;
      ++placed;
    }
  EXPECT_EQ(placed, static_cast<int>(design.Controls.size()) - 1);  // all but the open dialog
  EXPECT_EQ(Form1->Button6->Caption(), "終了");
  EXPECT_EQ(Form1->TabControl1->TabCount(), 4);
  EXPECT_EQ(Form1->TabControl1->TabBar()->tabText(3).toStdString(), "ニルカ");
  EXPECT_EQ(Form1->OpenDialog1->Filter, "セーブデータ（KAV*.SAV）|kav*.sav");
  EXPECT_EQ(Form1->Label9->buddy(), Form1->Edit9);
  EXPECT_TRUE(Form1->Button1->font().bold());
  EXPECT_EQ(Form1->Button1->font().pixelSize(), 15);
  EXPECT_TRUE(Form1->Edit1->font().bold());  // from the tab control
  // The help file lies beside the executable, under the program's name.
  EXPECT_EQ(Application->HelpFile, Application->ExeName.substr(0, Application->ExeName.rfind('/') + 1) + "kavro.HLP");
}

TEST_F(EditorTest, OpenShowsHeroineZeroAndTheSkill) {
  String path = Loaded();
  Open(path);
  EXPECT_TRUE(script.Shown.empty());
  ExpectSampleShown(path);
  EXPECT_EQ(Form1->VaqFileDump1->Offset, 1124);
}

TEST_F(EditorTest, FailedOpensChangeNothing) {
  String good = Loaded();
  Open(good);
  Form1->Edit1->SetText("55");
  struct Case {
    const char* what;
    String path;
    String message;  // "" = nothing shown
  };
  String missing = dir.filePath("KAV09.SAV").toStdString();
  String shortFile = Write("KAV02.SAV", SampleImage(1358));
  String largeFile = Write("KAV03.SAV", SampleImage(1024 * 1024 + 1));
  std::vector<Case> cases = {
      {"missing", missing, "ﾌｧｲﾙ " + missing + " は開けません"},
      {"short", shortFile, "ファイル " + shortFile + " はセーブデータではありません（1359 バイトに足りません）"},
      {"large", largeFile, "ファイル " + largeFile + " はセーブデータではありません（1048576 バイトを超えています）"},
      {"cancelled", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.Shown.clear();
    if (c.path.empty())
      script.CancelDialog();
    else
      script.ChooseFile(c.path);
    Click(Form1->Button1);
    if (c.message.empty()) {
      EXPECT_TRUE(script.Shown.empty());
    } else {
      ASSERT_EQ(script.Shown.size(), 1u);
      EXPECT_EQ(script.Shown[0].Text, c.message);
      EXPECT_EQ(script.Shown[0].Caption, Application->Title);
      EXPECT_EQ(script.Shown[0].Flags, MB_OK);
    }
    EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), good);
    EXPECT_EQ(Form1->VaqFileDump1->FileName, good);
    EXPECT_EQ(Form1->OpenDialog1->FileName, good);
    EXPECT_EQ(Form1->Edit1->Text(), "55");
    EXPECT_EQ(Byte(kBlock[0]), 0u);
    EXPECT_EQ(Form1->VaqFileDump1->GetSize(), 1400);
  }
}

// The dialog, the command line and a drop all open through OpenFile: the same
// checks, the same state afterwards.
TEST_F(EditorTest, OpeningByNameIsOpeningThroughTheDialog) {
  String atLimit = Write("KAV04.SAV", SampleImage(1024 * 1024));
  String large = Write("KAV05.SAV", SampleImage(1024 * 1024 + 1));
  String good = Loaded();
  for (bool byName : {false, true}) {
    SCOPED_TRACE(byName ? "by name" : "through the dialog");
    delete Form1;
    Form1 = TForm::Create<TForm1>(nullptr);
    Form1->Show();
    script.Shown.clear();
    auto open = [&](const String& path) {
      if (byName)
        EXPECT_EQ(Form1->OpenFile(path), path != large);
      else
        Open(path);
    };
    open(large);
    ASSERT_EQ(script.Shown.size(), 1u);
    EXPECT_EQ(script.Shown[0].Text,
              "ファイル " + large + " はセーブデータではありません（1048576 バイトを超えています）");
    EXPECT_FALSE(Form1->TabControl1->Visible());
    EXPECT_FALSE(Form1->Button3->Enabled());
    EXPECT_EQ(Form1->OpenDialog1->FileName, "");
    EXPECT_EQ(Form1->VaqFileDump1->FileName, "");

    open(atLimit);
    EXPECT_EQ(Form1->VaqFileDump1->GetSize(), 1024 * 1024);
    open(good);
    EXPECT_EQ(script.Shown.size(), 1u);
    ExpectSampleShown(good);
    // Write backs up the file the dialog names.
    EXPECT_EQ(Form1->OpenDialog1->FileName, good);
  }
}

// A drag is taken only when it carries one local file, and then always as a
// copy (a move would let the file manager delete the save); the drop opens
// the file as Open does, after the drop has been answered.
TEST_F(EditorTest, DropOfOneLocalFileOpensItAndAnythingElseIsRefused) {
  const String save = Loaded();
  const String other = EditorTest::Write("KAV02.SAV", SampleImage());
  const String large = Write("KAV03.SAV", SampleImage(1024 * 1024 + 1));
  auto file = [](const String& p) { return QUrl::fromLocalFile(QString::fromStdString(p)); };
  const Qt::DropActions copyOrMove = Qt::CopyAction | Qt::MoveAction;
  struct Case {
    const char* what;
    QList<QUrl> urls;
    QString text;  // plain text instead of URLs when set
    Qt::DropActions actions;
    bool taken;
    String message;           // shown after the drop ("" = none)
    bool underModal = false;  // another window is modal meanwhile
  };
  const std::vector<Case> cases = {
      {"two files", {file(save), file(other)}, {}, copyOrMove, false, ""},
      {"a folder", {QUrl::fromLocalFile(dir.path())}, {}, copyOrMove, false, ""},
      {"a web address", {QUrl("https://example.org/KAV01.SAV")}, {}, copyOrMove, false, ""},
      {"plain text", {}, QString::fromStdString(save), copyOrMove, false, ""},
      {"a move only", {file(save)}, {}, Qt::MoveAction, false, ""},
      {"under a modal window", {file(save)}, {}, copyOrMove, false, "", true},
      {"a file too large",
       {file(large)},
       {},
       copyOrMove,
       true,
       "ファイル " + large + " はセーブデータではありません（1048576 バイトを超えています）"},
      {"a save", {file(save)}, {}, copyOrMove, true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    script.Shown.clear();
    QWidget modal;
    if (c.underModal) {
      modal.setWindowModality(Qt::ApplicationModal);
      modal.show();
    }
    QMimeData data;
    if (!c.urls.isEmpty()) data.setUrls(c.urls);
    if (!c.text.isEmpty()) data.setText(c.text);
    const QPoint at = Form1->rect().center();
    QDragEnterEvent enter(at, c.actions, &data, Qt::LeftButton, Qt::NoModifier);
    enter.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(Form1, &enter);
    EXPECT_EQ(enter.isAccepted(), c.taken);
    if (c.taken) {
      EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
    }
    QDropEvent drop(at, c.actions, &data, Qt::LeftButton, Qt::NoModifier);
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(Form1, &drop);
    EXPECT_EQ(drop.isAccepted(), c.taken);
    if (c.taken) {
      EXPECT_EQ(drop.dropAction(), Qt::CopyAction);
    }
    // Nothing is opened inside the drop itself.
    EXPECT_TRUE(script.Shown.empty());
    EXPECT_EQ(Form1->VaqFileDump1->FileName, "");
    modal.hide();
    ProcessEvents();
    if (c.message.empty()) {
      EXPECT_TRUE(script.Shown.empty());
    } else {
      ASSERT_EQ(script.Shown.size(), 1u);
      EXPECT_EQ(script.Shown[0].Text, c.message);
    }
    const bool opened = String(c.what) == "a save";
    EXPECT_EQ(Form1->TabControl1->Visible(), opened);
    EXPECT_EQ(Form1->VaqFileDump1->FileName, opened ? save : "");
    EXPECT_EQ(Form1->OpenDialog1->FileName, opened ? save : "");
  }
  EXPECT_EQ(BlockTexts(), Expected(0));
  EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), save);
  EXPECT_EQ(script.OpenDialogs, 0);
}

TEST_F(EditorTest, FailedOpenInTheEmptyStateStaysEmpty) {
  String shortFile = Write("KAV02.SAV", SampleImage(100));
  Open(shortFile);
  script.CancelDialog();
  Click(Form1->Button1);
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_FALSE(Form1->TabControl1->Visible());
  EXPECT_FALSE(Form1->Button2->Enabled());
  EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), "");
  EXPECT_EQ(script.OpenDialogs, 2);
}

TEST_F(EditorTest, EachTabShowsItsHeroineBlock) {
  OpenSample();
  for (int h : {1, 2, 3, 0, 3}) {
    SCOPED_TRACE(h);
    ClickTab(Form1->TabControl1->TabBar(), h);
    EXPECT_EQ(Form1->TabControl1->TabIndex(), h);
    EXPECT_EQ(Form1->ShownTab(), h);
    EXPECT_EQ(BlockTexts(), Expected(h));
    EXPECT_EQ(Form1->Edit8->Text(), "9");
  }
  EXPECT_TRUE(script.Shown.empty());
}

TEST_F(EditorTest, TabChangeStoresTheBoxesIntoTheHeroineLeft) {
  OpenSample();
  QByteArray before = SampleImage();
  for (int h = 0; h < 4; ++h) {
    SCOPED_TRACE(h);
    ClickTab(Form1->TabControl1->TabBar(), h);
    EXPECT_EQ(BlockTexts(), Expected(h));  // the heroine as the file has her
    int i = 0;
    for (TEdit* e :
         {Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5, Form1->Edit6, Form1->Edit7}) {
      TypeInto(e, QString::number(50 + 10 * h + i));
      ++i;
    }
    TypeInto(Form1->Edit9, QString::number(h + 1));
    TypeInto(Form1->Edit8, QString::number(10 + h));
    ClickTab(Form1->TabControl1->TabBar(), (h + 1) % 4);
    for (int f = 0; f < 7; ++f) EXPECT_EQ(Byte(kBlock[h] + 2 * f), unsigned(50 + 10 * h + f));
    EXPECT_EQ(Byte(kBlock[h] + 14), unsigned(h + 1));
    EXPECT_EQ(Byte(1124), unsigned(10 + h));
  }
  EXPECT_TRUE(script.Shown.empty());
  // Nothing else moved.
  for (int off = 0; off < 1400; ++off) {
    bool field = off == 1124;
    for (int h = 0; h < 4; ++h)
      field = field || (off >= kBlock[h] && off <= kBlock[h] + 14 && (off - kBlock[h]) % 2 == 0);
    if (!field) {
      ASSERT_EQ(Byte(off), uint8_t(before[off])) << off;
    }
  }
  // And back on tab 0 the stored values show again.
  ClickTab(Form1->TabControl1->TabBar(), 0);
  EXPECT_EQ(Form1->Edit1->Text(), "50");
  EXPECT_EQ(Form1->Edit8->Text(), "13");
}

TEST_F(EditorTest, ValueFromTheFileIsWrittenBackUnchanged) {
  OpenSample();
  ClickTab(Form1->TabControl1->TabBar(), 3);
  EXPECT_EQ(Form1->Edit1->Text(), "200");
  ClickTab(Form1->TabControl1->TabBar(), 0);
  EXPECT_EQ(Byte(kBlock[3]), 200u);
  EXPECT_TRUE(script.Shown.empty());
}

TEST_F(EditorTest, RangeChecksOnLeavingABoxByTab) {
  OpenSample();
  struct Case {
    TEdit* edit;
    const char* typed;
    int high;  // 0: accepted
    const char* after;
  };
  const String m100 = "値が無効です。有効値は（0～100）です。", m15 = "値が無効です。有効値は（0～15）です。";
  std::vector<Case> cases = {
      {Form1->Edit3, "101", 100, "0"},
      {Form1->Edit1, "-1", 100, "0"},
      {Form1->Edit7, "100", 0, "100"},
      {Form1->Edit2, " 42 ", 0, " 42 "},
      {Form1->Edit1, "0", 0, "0"},
      {Form1->Edit8, "16", 15, "0"},
      {Form1->Edit9, "16", 15, "0"},
      {Form1->Edit9, "15", 0, "15"},
      {Form1->Edit8, "$F", 0, "$F"},
      {Form1->Edit4, "x65", 100, "0"},
      // Full-width, as an input method left on types them: the same values,
      // and the box keeps what was typed.
      {Form1->Edit3, "１０１", 100, "0"},
      {Form1->Edit2, "４２", 0, "４２"},
      {Form1->Edit8, "＄Ｆ", 0, "＄Ｆ"},
      {Form1->Edit1, "－１", 100, "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String(c.edit->Name()) + " " + c.typed);
    script.Shown.clear();
    TypeInto(c.edit, c.typed);
    PressTab();
    if (c.high) {
      ASSERT_EQ(script.Shown.size(), 1u);
      EXPECT_EQ(script.Shown[0].Text, c.high == 100 ? m100 : m15);
      EXPECT_EQ(script.Shown[0].Caption, "入力確認");
      EXPECT_EQ(script.Shown[0].Flags, MB_ICONINFORMATION);
    } else {
      EXPECT_TRUE(script.Shown.empty());
    }
    EXPECT_EQ(c.edit->Text(), c.after);
  }
}

TEST_F(EditorTest, CheckRunsBeforeAClickedCommandAndTheClickIsDropped) {
  OpenSample();
  TypeInto(Form1->Edit3, "101");
  Click(Form1->Button2);  // Revert would show the image's 2
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Caption, "入力確認");
  EXPECT_EQ(Form1->Edit3->Text(), "0");
  EXPECT_FALSE(Form1->Button2->isDown());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit3);
  // Now the value is fine and the click goes through.
  Click(Form1->Button2);
  EXPECT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(Form1->Edit3->Text(), "2");
}

TEST_F(EditorTest, CheckRunsBeforeAClickedTab) {
  OpenSample();
  TypeInto(Form1->Edit9, "99");
  ClickTab(Form1->TabControl1->TabBar(), 1);
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 0);
  EXPECT_EQ(Form1->Edit9->Text(), "0");
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit9);
  ClickTab(Form1->TabControl1->TabBar(), 1);
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 1);
  EXPECT_EQ(Byte(kBlock[0] + 14), 0u);
}

TEST_F(EditorTest, RevertShowsTheImageValuesAgain) {
  OpenSample();
  TypeInto(Form1->Edit1, "55");
  TypeInto(Form1->Edit8, "3");
  Click(Form1->Button2);
  EXPECT_EQ(BlockTexts(), Expected(0));
  EXPECT_EQ(Form1->Edit8->Text(), "9");
  // Values stored by a tab change stay.
  TypeInto(Form1->Edit2, "66");
  ClickTab(Form1->TabControl1->TabBar(), 1);
  ClickTab(Form1->TabControl1->TabBar(), 0);
  TypeInto(Form1->Edit2, "67");
  Click(Form1->Button2);
  EXPECT_EQ(Form1->Edit2->Text(), "66");
  EXPECT_TRUE(script.Shown.empty());
}

TEST_F(EditorTest, ExitAsksAndClosesOnlyOnYes) {
  script.Answer(IDNO);
  Click(Form1->Button6);
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "作業を終了しますか？");
  EXPECT_EQ(script.Shown[0].Caption, "終了");
  EXPECT_EQ(script.Shown[0].Flags, 0x24);
  EXPECT_TRUE(Form1->isVisible());
  script.Answer(IDYES);
  Click(Form1->Button6);
  EXPECT_EQ(script.Shown.size(), 2u);
  EXPECT_FALSE(Form1->isVisible());
}

TEST_F(EditorTest, CloseBoxAsksNothing) {
  Form1->Close();
  EXPECT_FALSE(Form1->isVisible());
  EXPECT_TRUE(script.Shown.empty());
}

TEST_F(EditorTest, NonIntegerInAValueCheckIsShownAndKept) {
  OpenSample();
  TypeInto(Form1->Edit5, "abc");
  PressTab();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "'abc' は整数ではありません");
  EXPECT_EQ(script.Shown[0].Caption, Application->Title);
  EXPECT_EQ(script.Shown[0].Flags, MB_ICONSTOP);
  EXPECT_EQ(Form1->Edit5->Text(), "abc");
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit5);
}

TEST_F(EditorTest, NonIntegerStopsATabChangeBeforeAnythingIsStored) {
  OpenSample();
  TypeInto(Form1->Edit1, "80");
  Click(Form1->Button4);  // leaves the box; the help request is answered below
  script.Shown.clear();
  Form1->Edit7->SetText("1 2");  // set without an exit check
  ClickTab(Form1->TabControl1->TabBar(), 2);
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "'1 2' は整数ではありません");
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 0);
  EXPECT_EQ(Form1->ShownTab(), 0);
  EXPECT_EQ(Byte(kBlock[0]), 0u);  // the 80 did not reach the image
  EXPECT_EQ(Form1->Edit1->Text(), "80");
  EXPECT_EQ(Form1->Edit7->Text(), "1 2");
  // Fixed, the change goes through.
  Form1->Edit7->SetText("7");
  ClickTab(Form1->TabControl1->TabBar(), 2);
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 2);
  EXPECT_EQ(Byte(kBlock[0]), 80u);
}

TEST_F(EditorTest, HelpOpensTopicOneOfTheHelpFile) {
  Click(Form1->Button4);
  ASSERT_EQ(script.Help.size(), 1u);
  EXPECT_EQ(script.Help[0].File, Application->HelpFile);
  EXPECT_EQ(script.Help[0].Context, 1);
  // No help file beside the test program: a message names it.
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "ヘルプファイル " + Application->HelpFile + " が見つかりません。");
  // The shipped one opens without a message.
  String saved = Application->HelpFile;
  Application->HelpFile = KAVRO_BINARY_DIR "/bin/kavro.HLP";
  Click(Form1->Button4);
  Application->HelpFile = saved;
  EXPECT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Help.size(), 2u);
}

// About is tested with the About box (test_Aboutman).

// ---------------------------------------------------------------- Write

// The file of exactly that name (bytes, not text).
QByteArray ReadFile(const String& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return QByteArray("<missing>");
  return QByteArray::fromStdString(std::string(std::istreambuf_iterator<char>(in), {}));
}

class WriteTest : public EditorTest {
 protected:
  void SetUp() override {
    EditorTest::SetUp();
    save = Loaded();
    bak = dir.filePath("KAV01.BAK").toStdString();
    original = ReadFile(save);
    Open(save);
    ASSERT_TRUE(Form1->TabControl1->Visible());
  }
  void Edit(TEdit* edit, const char* text) {
    TypeInto(edit, text);
    PressTab();
  }
  void Write() {
    script.Shown.clear();
    Click(Form1->Button3);
  }
  void ExpectReport(const String& text) {
    ASSERT_FALSE(script.Shown.empty());
    EXPECT_EQ(script.Shown.back().Text, text);
    EXPECT_EQ(script.Shown.back().Caption, Application->Title);
    EXPECT_EQ(script.Shown.back().Flags, MB_OK);
  }
  // The image as it should be on disk: the original with these bytes changed.
  QByteArray With(std::initializer_list<std::pair<int, int>> changes, QByteArray base = {}) {
    QByteArray b = base.isEmpty() ? original : base;
    for (auto [offset, value] : changes) b[offset] = char(value);
    return b;
  }

  String save, bak;
  QByteArray original;
};

TEST_F(WriteTest, BacksUpTheOldFileThenWritesOnlyTheEditedBytes) {
  Edit(Form1->Edit3, "55");
  Edit(Form1->Edit8, "15");
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(ReadFile(bak), original);
  const QByteArray first = With({{kBlock[0] + 4, 55}, {1124, 15}});
  EXPECT_EQ(ReadFile(save), first);

  // A second Write refreshes the backup with what the first one wrote.
  Edit(Form1->Edit9, "3");
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(bak), first);
  EXPECT_EQ(ReadFile(save), With({{kBlock[0] + 14, 3}}, first));
}

TEST_F(WriteTest, FullWidthDigitsAreWrittenAsTheirValues) {
  Edit(Form1->Edit3, "５５");
  Edit(Form1->Edit8, "１５");
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[0] + 4, 55}, {1124, 15}}));
  EXPECT_EQ(Form1->Edit3->Text(), "５５");
}

// What Qt hands to the platform's input method for the focused box: every
// value box asks for half-width Latin input.
TEST_F(EditorTest, ValueBoxesAskInputMethodsForLatinDigits) {
  OpenSample();
  for (TEdit* e : {Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5, Form1->Edit6, Form1->Edit7,
                   Form1->Edit8, Form1->Edit9}) {
    SCOPED_TRACE(e->Name());
    e->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(QTest::qWaitFor([e] { return QGuiApplication::focusObject() == e; }));
    const auto hints = Qt::InputMethodHints(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImHints, {}).toInt());
    EXPECT_TRUE(hints & Qt::ImhPreferLatin);
    EXPECT_TRUE(hints & Qt::ImhPreferNumbers);
    EXPECT_TRUE(hints & Qt::ImhNoPredictiveText);
    EXPECT_FALSE(hints & (Qt::ImhDigitsOnly | Qt::ImhFormattedNumbersOnly));  // '$' and 'x' must stay typeable
    EXPECT_EQ(e->ImeMode(), imSAlpha);
  }
}

TEST_F(WriteTest, EditsOnAnEarlierTabReachTheFileToo) {
  ClickTab(Form1->TabControl1->TabBar(), 1);
  Edit(Form1->Edit1, "91");
  ClickTab(Form1->TabControl1->TabBar(), 0);
  Edit(Form1->Edit7, "92");
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[1], 91}, {kBlock[0] + 12, 92}}));
}

TEST_F(WriteTest, BoxThatIsNotAnIntegerStopsEverything) {
  Form1->Edit5->SetText("5.0");  // set without an exit check
  Write();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "'5.0' は整数ではありません");
  EXPECT_EQ(script.Shown[0].Flags, MB_ICONSTOP);
  EXPECT_FALSE(QFile::exists(QString::fromStdString(bak)));
  EXPECT_EQ(ReadFile(save), original);
  EXPECT_EQ(Byte(kBlock[0] + 8), 4u);
}

TEST_F(WriteTest, ReadOnlySaveIsBackedUpAndReportsTheCreateError) {
  Edit(Form1->Edit1, "77");
  ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(save), QFile::ReadOwner | QFile::ReadGroup));
  // A changed mode alone, the bytes as they were read, is no change since
  // the file was read: Write asks nothing.
  Write();
  ASSERT_EQ(script.Shown.size(), 1u);
  ExpectReport("ﾌｧｲﾙ " + save + " を作成できません");
  EXPECT_EQ(ReadFile(bak), original);
  EXPECT_EQ(ReadFile(save), original);
  // The image keeps the value: once the file may be written, Write again.
  ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(save), QFile::ReadOwner | QFile::WriteOwner));
  ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(bak), QFile::ReadOwner | QFile::WriteOwner));
  Write();
  ASSERT_EQ(script.Shown.size(), 1u);
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[0], 77}}));
}

// When no backup can be made the user decides; No is the default.
TEST(WriteWithoutBackup, AsksAndWritesOnlyOnYes) {
  struct Case {
    const char* name;  // the save file's name
    int answer;        // 0: none given, the default button
    String reason;     // the backup's error
    bool written;
  };
  const Case cases[] = {
      {"KAV01.BAK", IDNO, "バックアップ処理でエラーが発生しました。", false},
      {"KAV01.BAK", IDYES, "バックアップ処理でエラーが発生しました。", true},
      {"KAV03.SAV", IDYES, "バックアップ処理でエラーが発生しました。", true},  // KAV03.BAK a folder
      {"KAV02.SAV", 0, "バックアップ処理でエラーが発生しました。", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    TDialogScript script;
    const String save = dir.filePath(c.name).toStdString();
    QByteArray old = SampleImage();
    {
      QFile f(QString::fromStdString(save));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(old);
    }
    if (c.answer == 0) {  // a backup that cannot be replaced: read-only
      ASSERT_TRUE(QFile(dir.filePath("KAV02.BAK")).open(QIODevice::WriteOnly));
      ASSERT_TRUE(QFile::setPermissions(dir.filePath("KAV02.BAK"), QFile::ReadOwner));
    }
    ASSERT_TRUE(QDir(dir.path()).mkdir("KAV03.BAK"));
    Form1 = TForm::Create<TForm1>(nullptr);
    Form1->Show();
    script.ChooseFile(save);
    Click(Form1->Button1);
    ASSERT_TRUE(Form1->Button3->Enabled());
    Form1->Edit2->SetText("66");
    if (c.answer) script.Answer(c.answer);
    Click(Form1->Button3);
    ASSERT_GE(script.Shown.size(), 1u);
    EXPECT_EQ(script.Shown[0].Text, c.reason + "\n\nバックアップを作らずにファイルを書き込みますか？");
    EXPECT_EQ(script.Shown[0].Caption, "書き込み確認");
    EXPECT_EQ(script.Shown[0].Flags, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2);
    QByteArray now;
    {
      QFile f(QString::fromStdString(save));
      ASSERT_TRUE(f.open(QIODevice::ReadOnly));
      now = f.readAll();
    }
    if (c.written) {
      ASSERT_EQ(script.Shown.size(), 2u);
      EXPECT_EQ(script.Shown[1].Text, "データを書き換えました。");
      old[kBlock[0] + 2] = 66;
    } else {
      EXPECT_EQ(script.Shown.size(), 1u);
    }
    EXPECT_EQ(now, old);
    delete Form1;
    Form1 = nullptr;
  }
}

// A save that changed since it was opened (a game that saved meanwhile, by
// a new file renamed over it or in place, or while the backup was copied)
// is replaced only when the user says so; No, the default, writes nothing
// and leaves the older backup as it was; Yes backs up what is there now,
// whole, and writes the editor's image.
TEST_F(WriteTest, ASaveChangedSinceItWasOpenedIsReplacedOnlyOnYes) {
  const String question = "ﾌｧｲﾙ " + save + " は読み込んだ後に変更されています。上書きしますか？";
  QByteArray newer = SampleImage();
  newer[kBlock[2]] = char(99);  // the game's progress
  struct Case {
    const char* what;
    std::function<void()> change;  // before Write
    bool duringCopy;               // or while the backup is copied
  };
  auto renamedOver = [&] {
    EditorTest::Write("KAV01.SAV.new", newer);
    ASSERT_EQ(::rename((save + ".new").c_str(), save.c_str()), 0);
  };
  auto inPlace = [&] {
    std::fstream f(save, std::ios::in | std::ios::out | std::ios::binary);
    f.write(newer.constData(), newer.size());
  };
  const Case cases[] = {
      {"renamed over", renamedOver, false},
      {"rewritten in place", inPlace, false},
      {"rewritten in place during the backup copy", inPlace, true},
  };
  for (const Case& c : cases) {
    for (int answer : {0, IDYES}) {
      SCOPED_TRACE(std::string(c.what) + (answer ? ", Yes" : ", the default"));
      EditorTest::Write("KAV01.SAV", original);
      EditorTest::Write("KAV01.BAK", QByteArray("an older backup"));
      const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, save.c_str(), old, 0), 0);
      Open(save);
      Edit(Form1->Edit1, "77");
      if (c.duringCopy)
        DuringCopy = c.change;
      else
        c.change();
      if (answer) script.Answer(answer);
      Write();
      DuringCopy = nullptr;
      ASSERT_FALSE(script.Shown.empty());
      EXPECT_EQ(script.Shown[0].Text, question);
      EXPECT_EQ(script.Shown[0].Caption, "書き込み確認");
      EXPECT_EQ(script.Shown[0].Flags, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2);
      if (answer == IDYES) {
        ASSERT_EQ(script.Shown.size(), 2u);
        ExpectReport("データを書き換えました。");
        EXPECT_EQ(ReadFile(bak), newer);
        EXPECT_EQ(ReadFile(save), With({{kBlock[0], 77}}));
        // Written, the file is the editor's again: no question next time.
        Write();
        EXPECT_EQ(script.Shown.size(), 1u);
        ExpectReport("データを書き換えました。");
      } else {
        EXPECT_EQ(script.Shown.size(), 1u);
        EXPECT_EQ(ReadFile(bak), "an older backup");
        EXPECT_EQ(ReadFile(save), newer);
      }
    }
  }
}

// Another user works in a shared sticky folder (as /tmp) beside the editor,
// which runs as root: they plant the backup's name as a link to a file of
// root's, or swap their own save, opened by root, for a link to one. Root's
// file keeps every byte and its mode, whatever the answers.
TEST_F(WriteTest, AnotherUsersLinksInASharedFolderLeadNowhere) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as two users";
  const uid_t other = 12345;
  ASSERT_EQ(::chmod(dir.path().toStdString().c_str(), 0755), 0);
  const String shared = dir.filePath("shared").toStdString();
  ASSERT_EQ(::mkdir(shared.c_str(), 0777), 0);
  ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
  const String secret = EditorTest::Write("secret", QByteArray("root's own file"));
  ASSERT_EQ(::chmod(secret.c_str(), 0600), 0);
  auto expectSecretKept = [&] {
    EXPECT_EQ(ReadFile(secret), "root's own file");
    struct stat st {};
    ASSERT_EQ(::stat(secret.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, 0u);
  };
  // The other user's crafted save and a backup name that leads to root's file.
  const String theirs = shared + "/KAV03.SAV", theirBak = shared + "/KAV03.BAK";
  EditorTest::Write("shared/KAV03.SAV", SampleImage());
  ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
  ASSERT_EQ(::chmod(theirs.c_str(), 0666), 0);
  ASSERT_EQ(::symlink(secret.c_str(), theirBak.c_str()), 0);
  ASSERT_EQ(::lchown(theirBak.c_str(), other, other), 0);
  Open(theirs);
  ASSERT_EQ(Form1->VaqFileDump1->FileName, theirs);
  Edit(Form1->Edit1, "77");
  Write();
  ExpectReport("データを書き換えました。");
  expectSecretKept();
  struct stat st {};
  ASSERT_EQ(::lstat(theirBak.c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode)) << "the link is replaced, itself";

  // The save swapped for a link to root's file after it was opened.
  for (int answer : {0, IDYES}) {
    SCOPED_TRACE(answer ? "Yes" : "the default");
    ::unlink(theirs.c_str());
    EditorTest::Write("shared/KAV03.SAV", SampleImage());
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    Open(theirs);
    ASSERT_EQ(::unlink(theirs.c_str()), 0);
    ASSERT_EQ(::symlink(secret.c_str(), theirs.c_str()), 0);
    ASSERT_EQ(::lchown(theirs.c_str(), other, other), 0);
    script.Answer(answer ? answer : IDNO);
    if (answer) script.Answer(IDYES);  // and without a backup
    Write();
    ASSERT_FALSE(script.Shown.empty());
    EXPECT_EQ(script.Shown[0].Text, "ﾌｧｲﾙ " + theirs + " は読み込んだ後に変更されています。上書きしますか？");
    if (answer) ExpectReport("ﾌｧｲﾙ " + theirs + " を作成できません");
    expectSecretKept();
    ASSERT_EQ(::lstat(theirs.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
  }
}

// '*', '?' and '[' in an existing save's name or folder are its own
// characters: the save is backed up and written without a question.
TEST(WriteBackUp, AWildcardCharacterInTheSavesNameIsJustACharacter) {
  for (const char* name : {"KAV*.SAV", "KAV0?.SAV", "KAV[1].SAV", "Who's there?/KAV01.SAV", "GAME*/KAV01.SAV"}) {
    SCOPED_TRACE(name);
    QTemporaryDir dir;
    TDialogScript script;
    const QString folder = QFileInfo(dir.filePath(name)).path();
    ASSERT_TRUE(QDir().mkpath(folder));
    const String save = dir.filePath(name).toStdString();
    {
      QFile f(QString::fromStdString(save));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(SampleImage());
    }
    Form1 = TForm::Create<TForm1>(nullptr);
    Form1->Show();
    script.ChooseFile(save);
    Click(Form1->Button1);
    ASSERT_TRUE(Form1->Button3->Enabled());
    Click(Form1->Button3);
    ASSERT_EQ(script.Shown.size(), 1u);
    EXPECT_EQ(script.Shown[0].Text, "データを書き換えました。");
    const String bak = save.substr(0, save.size() - 4) + ".BAK";
    EXPECT_EQ(ReadFile(bak), SampleImage());
    delete Form1;
    Form1 = nullptr;
  }
}

// ------------------------------------------- leaving a box, keys, file names

const String kRange100 = "値が無効です。有効値は（0～100）です。";

TEST_F(WriteTest, WheelOverTheTabsDoesNotSkipTheCheck) {
  TypeInto(Form1->Edit3, "101");
  for (int steps : {1, 1, -1, 3}) WheelOver(Form1->TabControl1->TabBar(), steps);
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 0);
  EXPECT_TRUE(script.Shown.empty());
  Write();  // the click leaves the box: its check, and the click is dropped
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, kRange100);
  EXPECT_EQ(Form1->Edit3->Text(), "0");
  EXPECT_EQ(ReadFile(save), original);
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[0] + 4, 0}}));
}

TEST_F(WriteTest, DropOntoABoxChangesNothing) {
  for (TEdit* e : {Form1->Edit5, Form1->Edit8, Form1->Edit1}) {
    SCOPED_TRACE(e->Name());
    const String before = e->Text();
    EXPECT_FALSE(DropTextOn(e, "300"));
    EXPECT_EQ(e->Text(), before);
  }
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), original);
}

// A value from the file above the range (200) is valid as it stands. Leaving
// a bad box for it, by a click above or below or by Tab: one message, the bad
// box reset and focused, the 200 kept; many times over.
TEST_F(EditorTest, LeavingABadBoxForA200BoxShowsOneMessage) {
  QByteArray data = SampleImage();
  data[kBlock[0]] = char(200);       // Edit1, above Edit4
  data[kBlock[0] + 12] = char(200);  // Edit7, below Edit4 and just after Edit6
  const String path = Write("KAV03.SAV", data);
  Open(path);
  ASSERT_EQ(Form1->Edit1->Text(), "200");
  struct Case {
    const char* what;
    TEdit* bad;
    TEdit* target;
    bool byTab;
  };
  const Case cases[] = {
      {"click the box above", Form1->Edit4, Form1->Edit1, false},
      {"click the box below", Form1->Edit4, Form1->Edit7, false},
      {"Tab into the box below", Form1->Edit6, Form1->Edit7, true},
  };
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      SCOPED_TRACE(String(c.what) + ", round " + IntToStr(round));
      script.Shown.clear();
      TypeInto(c.bad, "101");
      if (c.byTab)
        PressTab();
      else
        Click(c.target);
      DeliverPending();
      ASSERT_EQ(script.Shown.size(), 1u);
      EXPECT_EQ(script.Shown[0].Text, kRange100);
      EXPECT_EQ(c.bad->Text(), "0");
      EXPECT_EQ(c.target->Text(), "200");
      EXPECT_EQ(QApplication::focusWidget(), c.bad);
    }
  }
  script.Shown.clear();
  Click(Form1->Button3);
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "データを書き換えました。");
  QByteArray now = ReadFile(path);
  EXPECT_EQ(uint8_t(now[kBlock[0]]), 200);
  EXPECT_EQ(uint8_t(now[kBlock[0] + 12]), 200);
  EXPECT_EQ(uint8_t(now[kBlock[0] + 6]), 0);
  EXPECT_EQ(uint8_t(now[kBlock[0] + 10]), 0);
}

// Two boxes that are not integers: each action shows one conversion error,
// that of the box being left; the other box's check never runs from it.
TEST_F(EditorTest, TwoBadBoxesGiveOneMessagePerAction) {
  OpenSample();
  TypeInto(Form1->Edit3, "abc");
  Form1->Edit4->SetText("xyz");  // as if it had got there without the focus
  const std::vector<std::function<void()>> actions = {
      [] { Click(Form1->Edit4); },   [] { PressTab(); },
      [] { Click(Form1->Button2); }, [] { ClickTab(Form1->TabControl1->TabBar(), 1); },
      [] { Click(Form1->Edit4); },
  };
  size_t shown = 0;
  for (int round = 0; round < 4; ++round)
    for (const auto& act : actions) {
      act();
      DeliverPending();
      ++shown;
      ASSERT_EQ(script.Shown.size(), shown);
      EXPECT_EQ(script.Shown.back().Text, "'abc' は整数ではありません");
      EXPECT_EQ(QApplication::focusWidget(), Form1->Edit3);
    }
  DeliverPending();
  EXPECT_EQ(script.Shown.size(), shown);
  EXPECT_EQ(Form1->TabControl1->TabIndex(), 0);
  EXPECT_EQ(Form1->Edit4->Text(), "xyz");
}

// The backup is of the file written, whatever its name begins or ends in,
// and never touches another file: not the file the trimmed name names, nor
// that file's backup.
TEST(WriteBackUp, IsOfTheFileWrittenEvenWithABlankAtEitherEnd) {
  struct Case {
    const char* save;
    const char* backup;
    const char* sibling;  // another file, which must stay as it is ("" = none)
  };
  const Case cases[] = {
      {"KAV01.SAV ", "KAV01.BAK ", "KAV01.SAV"},   {"KAV02.SAV  ", "KAV02.BAK", ""},
      {"KAV03 ", "KAV03 .BAK", "KAV03"},           {"KAV04.SAV", "KAV04.BAK", "KAV04.SAV "},
      {" KAV05.SAV", " KAV05.BAK", "KAV05.SAV"},   {" KAV05.SAV", " KAV05.BAK", "KAV05.BAK"},
      {"KAV06.SAV\n", "KAV06.BAK\n", "KAV06.SAV"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(String("'") + c.save + "'");
    QTemporaryDir dir;
    TDialogScript script;
    auto put = [&](const char* name, const QByteArray& data) {
      QFile f(dir.filePath(name));
      ASSERT_TRUE(f.open(QIODevice::WriteOnly));
      f.write(data);
    };
    auto get = [&](const char* name) { return ReadFile(dir.filePath(name).toStdString()); };
    const QByteArray old = SampleImage(), other(1500, 'x');
    put(c.save, old);
    if (*c.sibling) put(c.sibling, other);
    Form1 = TForm::Create<TForm1>(nullptr);
    Form1->Show();
    script.ChooseFile(dir.filePath(c.save).toStdString());
    Click(Form1->Button1);
    ASSERT_TRUE(Form1->Button3->Enabled());
    Form1->Edit2->SetText("66");
    Click(Form1->Button3);
    ASSERT_EQ(script.Shown.size(), 1u);
    EXPECT_EQ(script.Shown[0].Text, "データを書き換えました。");
    EXPECT_EQ(get(c.backup), old);
    QByteArray edited = old;
    edited[kBlock[0] + 2] = 66;
    EXPECT_EQ(get(c.save), edited);
    if (*c.sibling) {
      EXPECT_EQ(get(c.sibling), other);
    }
    QStringList expected = {c.save, c.backup};
    if (*c.sibling) expected << c.sibling;
    expected.sort();
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name), expected);
    delete Form1;
    Form1 = nullptr;
  }
}

// Real keys: Return presses the focused button (Exit, Write), reached by Tab;
// Return in a box presses nothing and its check still runs when it is left.
TEST_F(WriteTest, ReturnPressesTheFocusedButtonNotFromABox) {
  TypeInto(Form1->Edit9, "99");
  QTest::keyClick(Form1->Edit9, Qt::Key_Return);
  ProcessEvents();
  EXPECT_TRUE(script.Shown.empty());
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit9);
  PressTab();  // to ファイル読み込み: the check first, the focus comes back
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "値が無効です。有効値は（0～15）です。");
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit9);
  EXPECT_EQ(Form1->Edit9->Text(), "0");
  script.Shown.clear();
  TypeInto(Form1->Edit9, "5");
  for (int i = 0; i < 3; ++i) PressTab();
  ASSERT_EQ(QApplication::focusWidget(), Form1->Button3);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ProcessEvents();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[0] + 14, 5}}));
  for (int i = 0; i < 3; ++i) PressTab();
  ASSERT_EQ(QApplication::focusWidget(), Form1->Button6);
  script.Shown.clear();
  script.Answer(IDNO);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
  ProcessEvents();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "作業を終了しますか？");
  EXPECT_TRUE(Form1->isVisible());
}

// Names are bytes. Each name, whatever bytes it holds, reaches the file of
// exactly that name by each way a name comes in (the command line's
// OpenFile, the dialog, a drop): a short file of that name is refused even
// when the trimmed name is a good save, a good one is opened, backed up under
// its own backup name and written, and no other file in the folder changes.
TEST(NamesAreBytes, EachWayInReachesTheFileOfExactlyThatName) {
  struct Name {
    const char* what;
    std::string save, backup;
  };
  const Name names[] = {
      {"UTF-8", "セーブ01.SAV", "セーブ01.BAK"},
      {"Shift-JIS",
       "\x83\x5a\x81\x5b\x83\x75"
       "01.SAV",
       "\x83\x5a\x81\x5b\x83\x75"
       "01.BAK"},
      {"a lone 0xFF", "KAV\xff.SAV", "KAV\xff.BAK"},
      {"a leading blank", " KAV01.SAV", " KAV01.BAK"},
      {"a trailing blank", "KAV01.SAV ", "KAV01.BAK "},
      {"a trailing newline", "KAV01.SAV\n", "KAV01.BAK\n"},
      {"a leading dash", "-KAV01.SAV", "-KAV01.BAK"},
  };
  enum Way { ByName, ThroughTheDialog, ByADrop };
  const char* const ways[] = {"by name", "through the dialog", "by a drop"};
  const QByteArray sample = SampleImage(), other(1500, 'o'), otherBackUp(1500, 'b');
  for (const Name& n : names) {
    for (Way way : {ByName, ThroughTheDialog, ByADrop}) {
      for (bool good : {false, true}) {
        SCOPED_TRACE(std::string(n.what) + ", " + ways[way] + (good ? ", a save" : ", too short"));
        QTemporaryDir dir;
        const std::string folder = dir.path().toStdString() + "/";
        auto put = [&](const std::string& name, const QByteArray& data) {
          std::ofstream(folder + name, std::ios::binary) << data.toStdString();
        };
        auto get = [&](const std::string& name) { return ReadFile(folder + name); };
        const QByteArray old = good ? sample : SampleImage(100);
        put(n.save, old);
        // Siblings that a trimmed or re-encoded name would reach instead.
        put("KAV01.SAV", other);
        put("KAV01.BAK", otherBackUp);
        const std::string path = folder + n.save;
        TDialogScript script;
        Form1 = TForm::Create<TForm1>(nullptr);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
        switch (way) {
          case ByName: Form1->OpenFile(path); break;
          case ThroughTheDialog:
            script.ChooseFile(path);
            Click(Form1->Button1);
            break;
          case ByADrop: {
            EXPECT_TRUE(DropFileOn(
                Form1, QUrl::fromEncoded("file://" + QByteArray::fromStdString(path).toPercentEncoding("/"))));
            ProcessEvents();
            break;
          }
        }
        if (!good) {
          ASSERT_EQ(script.Shown.size(), 1u);
          EXPECT_EQ(script.Shown[0].Text,
                    "ファイル " + DisplayFileName(path) + " はセーブデータではありません（1359 バイトに足りません）");
          EXPECT_FALSE(Form1->Button3->Enabled());
          EXPECT_EQ(Form1->VaqFileDump1->FileName, "");
        } else {
          EXPECT_TRUE(script.Shown.empty());
          ASSERT_TRUE(Form1->Button3->Enabled());
          EXPECT_EQ(Form1->VaqFileDump1->FileName, path);
          EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), DisplayFileName(path));
          EXPECT_EQ(Form1->Edit2->Text(), "1");
          Form1->Edit2->SetText("66");
          Click(Form1->Button3);
          ASSERT_EQ(script.Shown.size(), 1u);
          EXPECT_EQ(script.Shown[0].Text, "データを書き換えました。");
          QByteArray edited = old;
          edited[kBlock[0] + 2] = 66;
          EXPECT_EQ(get(n.save), edited);
          EXPECT_EQ(get(n.backup), old);
        }
        EXPECT_EQ(get("KAV01.SAV"), other);
        EXPECT_EQ(get("KAV01.BAK"), otherBackUp);
        std::set<std::string> expected = {n.save, "KAV01.SAV", "KAV01.BAK"};
        if (good) expected.insert(n.backup);
        EXPECT_EQ(Entries(folder), expected);
        delete Form1;
        Form1 = nullptr;
        // QTemporaryDir removes by text, which cannot reach every name here.
        for (const std::string& name : Entries(folder)) ::unlink((folder + name).c_str());
      }
    }
  }
}

// A file that grows while it is opened is never loaded past the limit: it
// is refused as too large (or loaded whole while it is still within it).
TEST(OpenFile, AFileGrowingMeanwhileIsNeverLoadedPastTheLimit) {
  QTemporaryDir dir;
  const std::string path = dir.filePath("KAV01.SAV").toStdString();
  std::ofstream(path, std::ios::binary) << SampleImage(2000).toStdString();
  TDialogScript script;
  Form1 = TForm::Create<TForm1>(nullptr);
  std::atomic<bool> done = false;
  std::thread writer([&] {
    std::ofstream out(path, std::ios::binary | std::ios::app);
    const std::string chunk(4096, 'g');
    for (int i = 0; i < 600; ++i) out.write(chunk.data(), chunk.size()).flush();  // to about 2.4 MiB
    done = true;
  });
  const String tooLarge = "ファイル " + path + " はセーブデータではありません（1048576 バイトを超えています）";
  int opened = 0, refused = 0;
  while (!done) {
    script.Shown.clear();
    if (Form1->OpenFile(path)) {
      ++opened;
      EXPECT_LE(Form1->VaqFileDump1->GetSize(), 1024 * 1024);
      EXPECT_TRUE(script.Shown.empty());
    } else {
      ++refused;
      ASSERT_EQ(script.Shown.size(), 1u);
      EXPECT_EQ(script.Shown[0].Text, tooLarge);
    }
  }
  writer.join();
  EXPECT_FALSE(Form1->OpenFile(path));
  EXPECT_EQ(script.Shown.back().Text, tooLarge);
  std::cout << opened << " opens, " << refused << " refusals while the file grew\n";
  delete Form1;
  Form1 = nullptr;
}

// A drop replaces what the boxes show, so it leaves the focused box first:
// with "101" in a box, the drop shows that box's one message and opens
// nothing; with the box put right (to "0", not yet written), the next drop
// asks whether to give that value up, and opens the file on Yes.
TEST_F(WriteTest, ADropLeavesTheFocusedBoxFirst) {
  const String other = EditorTest::Write("KAV02.SAV", SampleImage());
  TypeInto(Form1->Edit3, "101");
  ASSERT_EQ(QApplication::focusWidget(), Form1->Edit3);
  auto drop = [&] {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    QDragEnterEvent enter(Form1->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &enter);
    QDropEvent event(Form1->rect().center(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(Form1, &event);
    ProcessEvents();
  };
  script.Shown.clear();
  drop();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "値が無効です。有効値は（0～100）です。");
  EXPECT_EQ(Form1->VaqFileDump1->FileName, save);
  EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), save);
  EXPECT_EQ(Form1->Edit3->Text(), "0");
  EXPECT_EQ(QApplication::focusWidget(), Form1->Edit3);
  script.Shown.clear();
  script.Answer(IDYES);
  drop();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, "書き込んでいない値があります。ファイル " + other + " を開きますか？");
  EXPECT_EQ(Form1->VaqFileDump1->FileName, other);
  EXPECT_EQ(Form1->Edit3->Text(), "2");
}

// A second start hands a save over, and another is dropped, while Write asks
// whether to replace the save that changed on disk: neither opens while a box
// of that Write is up, and Write writes the save its question named, with
// the values typed for it. Only once Write has finished do they open, in the
// order they came (the dropped one is shown last).
TEST_F(WriteTest, AFileFromOutsideWaitsUntilTheWriteThatAskedHasFinished) {
  QByteArray second = SampleImage();
  second[kBlock[0]] = char(42);
  QByteArray third = SampleImage();
  third[kBlock[0]] = char(43);
  const String handedOver = EditorTest::Write("KAV02.SAV", second);
  const String dropped = EditorTest::Write("KAV03.SAV", third);
  QByteArray newer = SampleImage();
  newer[kBlock[2]] = char(99);  // the game saved meanwhile
  const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, save.c_str(), old, 0), 0);
  Open(save);
  Edit(Form1->Edit1, "77");
  EditorTest::Write("KAV01.SAV", newer);

  std::vector<String> namedDuringBoxes;
  script.WhileUp = [&](const TShownDialog& box) {
    if (box.Caption == "書き込み確認") {
      EXPECT_TRUE(Form1->TakeHandedOverFile(handedOver, ""));
      EXPECT_TRUE(DropFileOn(Form1, QUrl::fromLocalFile(QString::fromStdString(dropped))));
    }
    ProcessEvents();
    namedDuringBoxes.push_back(Form1->VaqFileDump1->FileName);
    namedDuringBoxes.push_back(Form1->StatusBar1->Panels[0].Text());
  };
  script.Answer(IDYES);
  Write();
  script.WhileUp = nullptr;

  ASSERT_EQ(script.Shown.size(), 2u);
  EXPECT_EQ(script.Shown[0].Text, "ﾌｧｲﾙ " + save + " は読み込んだ後に変更されています。上書きしますか？");
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(namedDuringBoxes, std::vector<String>(4, save));
  EXPECT_EQ(ReadFile(save), With({{kBlock[0], 77}}));
  EXPECT_EQ(ReadFile(bak), newer);
  EXPECT_EQ(ReadFile(handedOver), second);
  EXPECT_EQ(Entries(dir.path().toStdString()),
            (std::set<std::string>{"KAV01.BAK", "KAV01.SAV", "KAV02.SAV", "KAV03.SAV"}));

  // Write has returned: the handed-over save opens, then the dropped one.
  for (int i = 0; i < 10 && Form1->VaqFileDump1->FileName != dropped; ++i) ProcessEvents();
  EXPECT_EQ(Form1->VaqFileDump1->FileName, dropped);
  EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), dropped);
  EXPECT_EQ(Form1->Edit1->Text(), "43");
  EXPECT_EQ(script.Shown.size(), 2u);
}

// ------------------------------------------------ a file from outside

// A file from outside (a drop, a hand-over) over values not yet written
// asks once, No by default; No keeps the shown save, the tab, the boxes,
// the image and the focus; Yes opens the file. With nothing unwritten, and
// through the Open button whatever is unwritten, nothing is asked.
TEST(FileFromOutside, OverUnwrittenValuesAsksFirst) {
  QTemporaryDir dir;
  const String save = dir.filePath("KAV01.SAV").toStdString(), other = dir.filePath("KAV02.SAV").toStdString();
  QByteArray second = SampleImage();
  second[kBlock[0]] = char(42);
  second[kBlock[1]] = char(43);
  std::ofstream(save, std::ios::binary) << SampleImage().toStdString();
  std::ofstream(other, std::ios::binary) << second.toStdString();
  enum Way { Dropped, HandedOver, ThroughOpen };
  const char* const ways[] = {"dropped", "handed over", "through Open"};
  struct Case {
    const char* what;
    std::function<void()> make;
    bool unwritten;
  };
  const std::vector<Case> cases = {
      {"nothing typed", [] {}, false},
      {"a box typed, still focused", [] { TypeInto(Form1->Edit3, "55"); }, true},
      {"a box typed back to its own value", [] { TypeInto(Form1->Edit3, " 0x2 "); }, false},
      {"a value stored by a tab change",
       [] {
         TypeInto(Form1->Edit1, "77");
         ClickTab(Form1->TabControl1->TabBar(), 1);
       },
       true},
      {"a box that is not an integer, not focused", [] { Form1->Edit5->SetText("abc"); }, true},
  };
  for (Way way : {Dropped, HandedOver, ThroughOpen}) {
    for (const Case& c : cases) {
      for (int answer : {IDNO, IDYES}) {
        SCOPED_TRACE(std::string(ways[way]) + ", " + c.what + (answer == IDYES ? ", Yes" : ", No"));
        TDialogScript script;
        Form1 = TForm::Create<TForm1>(nullptr);
        Form1->Show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(Form1));
        Form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(Form1));
        script.ChooseFile(save);
        Click(Form1->Button1);
        ASSERT_EQ(Form1->VaqFileDump1->FileName, save);
        c.make();
        const bool asks = c.unwritten && way != ThroughOpen;
        std::vector<String> boxes;
        for (TEdit* e : {Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5, Form1->Edit6,
                         Form1->Edit7, Form1->Edit8, Form1->Edit9})
          boxes.push_back(e->Text());
        QWidget* const focused = QApplication::focusWidget();
        const int tab = Form1->TabControl1->TabIndex();
        const bool modified = Form1->VaqFileDump1->Modified();
        script.Shown.clear();
        if (asks && answer == IDYES) script.Answer(IDYES);
        switch (way) {
          case Dropped: {
            EXPECT_TRUE(DropFileOn(Form1, QUrl::fromLocalFile(QString::fromStdString(other))));
            break;
          }
          case HandedOver: EXPECT_TRUE(Form1->TakeHandedOverFile(other, "")); break;
          case ThroughOpen:
            script.ChooseFile(other);
            Click(Form1->Button1);
            break;
        }
        for (int i = 0; i < 5; ++i) ProcessEvents();
        if (asks) {
          ASSERT_EQ(script.Shown.size(), 1u);
          EXPECT_EQ(script.Shown[0].Text, "書き込んでいない値があります。ファイル " + other + " を開きますか？");
          EXPECT_EQ(script.Shown[0].Caption, "読み込み確認");
          EXPECT_EQ(script.Shown[0].Flags, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2);
        } else {
          EXPECT_TRUE(script.Shown.empty());
        }
        if (!asks || answer == IDYES) {
          EXPECT_EQ(Form1->VaqFileDump1->FileName, other);
          EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), other);
          EXPECT_EQ(Form1->Edit1->Text(), tab == 0 ? "42" : "43");
          EXPECT_FALSE(Form1->VaqFileDump1->Modified());
        } else {
          std::vector<String> now;
          for (TEdit* e : {Form1->Edit1, Form1->Edit2, Form1->Edit3, Form1->Edit4, Form1->Edit5, Form1->Edit6,
                           Form1->Edit7, Form1->Edit8, Form1->Edit9})
            now.push_back(e->Text());
          EXPECT_EQ(Form1->VaqFileDump1->FileName, save);
          EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), save);
          EXPECT_EQ(now, boxes);
          EXPECT_EQ(Form1->TabControl1->TabIndex(), tab);
          EXPECT_EQ(Form1->VaqFileDump1->Modified(), modified);
          EXPECT_EQ(QApplication::focusWidget(), focused);
        }
        delete Form1;
        Form1 = nullptr;
      }
    }
  }
}

// ------------------------------------------------------------ the history

// The versions in a save's history folder, oldest first (their names sort
// in the order they were kept within this test's few seconds).
std::vector<std::string> Versions(const std::string& folder) {
  std::vector<std::string> names;
  for (const std::string& n : Entries(folder))
    if (n != "PATH.TXT") names.push_back(n);
  return names;
}

// Three Writes keep the save as it was and as each of the first two left
// it; the first version opened from the history shows its values, says
// whose it is, and written goes back into the save, with the save's bytes
// before it in the backup and as the newest version. Opened again, with
// the game having saved meanwhile, Write asks as it always does and keeps
// what it replaces now.
TEST_F(WriteTest, EachWriteKeepsWhatItReplacesAndAVersionGoesBackIntoItsSave) {
  const std::string root = dir.filePath("history").toStdString();
  Form1->VaqHistory1->RootFolder = root;
  std::vector<QByteArray> written;
  for (const char* value : {"51", "52", "53"}) {
    Edit(Form1->Edit1, value);
    Write();
    ExpectReport("データを書き換えました。");
    EXPECT_EQ(script.Shown.size(), 1u);
    written.push_back(ReadFile(save));
  }
  const std::set<std::string> folders = Entries(root);
  ASSERT_EQ(folders.size(), 1u);
  const std::string folder = root + "/" + *folders.begin();
  char* real = ::realpath(dir.path().toLocal8Bit().constData(), nullptr);
  ASSERT_NE(real, nullptr);
  const std::string full = std::string(real) + "/KAV01.SAV";
  std::free(real);
  EXPECT_EQ(ReadFile(folder + "/PATH.TXT"), QByteArray::fromStdString(full));
  std::vector<std::string> versions = Versions(folder);
  ASSERT_EQ(versions.size(), 3u);
  EXPECT_EQ(ReadFile(folder + "/" + versions[0]), original);
  EXPECT_EQ(ReadFile(folder + "/" + versions[1]), written[0]);
  EXPECT_EQ(ReadFile(folder + "/" + versions[2]), written[1]);

  const std::string first = folder + "/" + versions[0];
  const String olderVersion = "以前の版（" + versions[0].substr(0, versions[0].size() - 4) + "）：" + save;
  script.Shown.clear();
  Open(first);
  EXPECT_TRUE(script.Shown.empty());
  EXPECT_EQ(Form1->Edit1->Text(), "0");
  EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), olderVersion);
  EXPECT_EQ(Form1->VaqFileDump1->FileName, full);
  Write();
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(ReadFile(save), original);
  EXPECT_EQ(ReadFile(bak), written[2]);
  versions = Versions(folder);
  ASSERT_EQ(versions.size(), 4u);
  EXPECT_EQ(ReadFile(folder + "/" + versions[3]), written[2]);
  EXPECT_EQ(ReadFile(first), original);

  // The version again, and the game saves before Write.
  Open(first);
  EXPECT_EQ(Form1->StatusBar1->Panels[0].Text(), olderVersion);
  Edit(Form1->Edit2, "64");
  QByteArray newer = written[1];
  newer[kBlock[3]] = char(99);
  EditorTest::Write("KAV01.SAV", newer);
  script.Answer(IDYES);
  Write();
  ASSERT_EQ(script.Shown.size(), 2u);
  EXPECT_EQ(script.Shown[0].Text, "ﾌｧｲﾙ " + full + " は読み込んだ後に変更されています。上書きしますか？");
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[0] + 2, 64}}));
  EXPECT_EQ(ReadFile(bak), newer);
  versions = Versions(folder);
  ASSERT_EQ(versions.size(), 5u);
  EXPECT_EQ(ReadFile(folder + "/" + versions[4]), newer);
}

// A history that cannot be kept (its folder cannot be made) asks, as a
// failed backup does, whether to write without it: No writes nothing, Yes
// writes. A history folder that is not safe to use is said once a run, and
// every Write goes on without it, keeping nothing there.
TEST_F(WriteTest, AHistoryThatCannotBeKeptAsksAndOneNotSafeIsSaidOnce) {
  const std::string blocker = dir.filePath("a file").toStdString();
  std::ofstream(blocker) << "not a folder";
  Form1->VaqHistory1->RootFolder = blocker + "/history";
  const String question = "履歴処理でエラーが発生しました。\n\n履歴を残さずにファイルを書き込みますか？";
  Edit(Form1->Edit1, "51");
  script.Answer(IDNO);
  Write();
  ASSERT_EQ(script.Shown.size(), 1u);
  EXPECT_EQ(script.Shown[0].Text, question);
  EXPECT_EQ(script.Shown[0].Caption, "書き込み確認");
  EXPECT_EQ(script.Shown[0].Flags, MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2);
  EXPECT_EQ(ReadFile(save), original);
  script.Answer(IDYES);
  Write();
  ASSERT_EQ(script.Shown.size(), 2u);
  EXPECT_EQ(script.Shown[0].Text, question);
  ExpectReport("データを書き換えました。");
  EXPECT_EQ(ReadFile(save), With({{kBlock[0], 51}}));

  const std::string target = dir.filePath("elsewhere").toStdString();
  const std::string link = dir.filePath("linked").toStdString();
  const std::string open = dir.filePath("open").toStdString();
  ASSERT_EQ(::mkdir(target.c_str(), 0700), 0);
  ASSERT_EQ(::symlink(target.c_str(), link.c_str()), 0);
  ASSERT_EQ(::mkdir(open.c_str(), 0700), 0);
  ASSERT_EQ(::chmod(open.c_str(), 0777), 0);
  struct Case {
    std::string root;
    String reason;
  };
  const Case cases[] = {
      {link, "セーブの履歴のフォルダ " + link + " はシンボリックリンクのため使えません。"},
      {open, "セーブの履歴のフォルダ " + open + " は他のユーザーも書き込めるため使えません。"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.root);
    delete Form1;
    Form1 = TForm::Create<TForm1>(nullptr);  // a new run
    Form1->Show();
    Form1->VaqHistory1->RootFolder = c.root;
    Open(save);
    for (const char* value : {"52", "53"}) {
      Edit(Form1->Edit1, value);
      Write();
      if (value[1] == '2') {
        ASSERT_EQ(script.Shown.size(), 2u);
        EXPECT_EQ(script.Shown[0].Text, c.reason + "\n\n履歴を残さずにファイルを書き込みます。");
        EXPECT_EQ(script.Shown[0].Caption, "書き込み確認");
        EXPECT_EQ(script.Shown[0].Flags, MB_ICONWARNING);
      } else {
        EXPECT_EQ(script.Shown.size(), 1u);
      }
      ExpectReport("データを書き換えました。");
      EXPECT_EQ(ReadFile(save)[kBlock[0]], char(std::atoi(value)));
    }
    EXPECT_TRUE(Entries(c.root).empty());
  }
}

}  // namespace
