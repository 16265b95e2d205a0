// The modal guard: the windows behind a modal box, as a screen reader
// reaches them, and the names and roles it reads.
#include <QAbstractItemView>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHash>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "EventLoop.h"
#include "TestForm.h"

namespace {

// A window behind a modal box, as a screen reader reaches it: every
// control of it reads not enabled and refuses what the reader does to it,
// nothing about it changes, and after the box it is exactly as before.
const TLayout& GuardedLayout() {
  // clang-format off
  static const TLayout layout{
      .Name = "GuardedForm",
      .Caption = "後ろ",
      .Left = 30,
      .Top = 40,
      .ClientWidth = 320,
      .ClientHeight = 240,
      .Position = poDesigned,
      .Controls =
          {
              {.Class = "TTabControl", .Name = "TabControl1", .Left = 8, .Top = 8, .Width = 150, .Height = 120,
               .Text = "甲\n乙", .TabOrder = 0},
              {.Class = "TEdit", .Name = "Edit1", .Parent = "TabControl1", .Left = 20, .Top = 40, .Width = 60,
               .Height = 23, .Text = "1", .TabOrder = 0},
              {.Class = "TButton", .Name = "Button1", .Left = 200, .Top = 8, .Width = 80, .Height = 25,
               .Text = "押す", .TabOrder = 1, .Events = "OnClick=Button1Click"},
              {.Class = "TButton", .Name = "Button2", .Left = 200, .Top = 48, .Width = 80, .Height = 25,
               .Text = "書く", .TabOrder = 2, .Events = "OnClick=Button1Click", .Enabled = false},
              {.Class = "TPanel", .Name = "Panel1", .Left = 8, .Top = 140, .Width = 150, .Height = 33,
               .TabOrder = 3},
              {.Class = "TLabel", .Name = "Label1", .Parent = "Panel1", .Left = 8, .Top = 8, .Width = 17,
               .Height = 15, .Text = "技", .FocusControl = "Edit2"},
              {.Class = "TEdit", .Name = "Edit2", .Parent = "Panel1", .Left = 60, .Top = 5, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 0},
              {.Class = "TStatusBar", .Name = "StatusBar1", .Left = 0, .Top = 221, .Width = 320, .Height = 19,
               .Value = 300},
          },
  };
  // clang-format on
  return layout;
}

const TLayout& BoxLayout() {
  static const TLayout layout{.Name = "BoxForm",
                              .Caption = "箱",
                              .Left = 0,
                              .Top = 0,
                              .ClientWidth = 200,
                              .ClientHeight = 100,
                              .Position = poScreenCenter,
                              .BorderStyle = bsDialog,
                              .Controls = {{.Class = "TButton",
                                            .Name = "Button1",
                                            .Left = 60,
                                            .Top = 60,
                                            .Width = 80,
                                            .Height = 25,
                                            .Text = "OK",
                                            .TabOrder = 0}}};
  return layout;
}

class TGuardedForm : public TForm {
 public:
  explicit TGuardedForm(TComponent* owner) : TForm(owner, GuardedLayout()) {
    BindEvents({{"Button1Click", [this](TObject*) { ++Clicks; }}});
  }
  TTabControl* Tabs = Find<TTabControl>("TabControl1");
  TEdit* Edit1 = Find<TEdit>("Edit1");
  TEdit* Edit2 = Find<TEdit>("Edit2");
  TButton* Button1 = Find<TButton>("Button1");
  TButton* Button2 = Find<TButton>("Button2");
  TPanel* Panel1 = Find<TPanel>("Panel1");
  TStatusBar* StatusBar1 = Find<TStatusBar>("StatusBar1");
  int Clicks = 0;
};

class TBoxForm : public TForm {
 public:
  explicit TBoxForm(TComponent* owner) : TForm(owner, BoxLayout()) {}
};

QAccessibleInterface* Acc(QObject* o) { return QAccessible::queryAccessibleInterface(o); }
bool Disabled(QObject* o) { return Acc(o)->state().disabled; }

// What a screen reader would do to each control of the window; afterwards
// the window must read as it did.
void TryEverything(TGuardedForm* f) {
  Acc(f->Button1)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  Acc(f->Button1)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  Acc(f->Edit2)->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
  Acc(f->Edit1)->editableTextInterface()->replaceText(0, 1, QStringLiteral("55"));
  Acc(f->Edit1)->editableTextInterface()->insertText(0, QStringLiteral("9"));
  Acc(f->Edit1)->editableTextInterface()->deleteText(0, 1);
  Acc(f->Edit1)->setText(QAccessible::Value, QStringLiteral("77"));
  Acc(f->Edit1)->textInterface()->setSelection(0, 0, 1);
  QAccessibleInterface* tab = Acc(f->Tabs->TabBar())->child(1);
  ASSERT_NE(tab, nullptr);
  EXPECT_EQ(tab->role(), QAccessible::PageTab);
  if (tab->actionInterface()) tab->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
  // A press that got through would click once the button has shown it held down.
  EXPECT_TRUE(QTest::qWaitFor([f] { return !f->Button1->isDown(); }, 10'000));
  DeliverPending();
}

TEST(ModalGuardTest, WindowsBehindAModalBoxAreDisabledForEveryWayIn) {
  TDialogScript none;  // no scripted boxes: real ones
  auto* f = TForm::Create<TGuardedForm>(nullptr);
  f->Show();
  ASSERT_TRUE(QTest::qWaitForWindowActive(f));
  f->Edit1->setFocus();
  ProcessEvents();
  const std::vector<QObject*> controls = {f,        f->Tabs,    f->Tabs->TabBar(), f->Edit1,
                                          f->Edit2, f->Button1, f->Panel1,         f->StatusBar1};
  for (QObject* o : controls) EXPECT_EQ(Disabled(o), o == f->Button2) << o->objectName().toStdString();
  EXPECT_TRUE(Disabled(f->Button2)) << "disabled by design";
  // Drawn as before: no widget is disabled, which is what Qt greys.
  auto enabledness = [f] {
    std::vector<bool> e{f->isEnabled()};
    for (const QWidget* w : f->findChildren<QWidget*>()) e.push_back(w->isEnabled());
    return e;
  };
  const std::vector<bool> enabledBefore = enabledness();

  // A message box, and over a modal form, Qt's own box.
  bool checkedBox = false, checkedNested = false;
  auto* box = TForm::Create<TBoxForm>(f);
  QTimer::singleShot(50, [&] {
    for (QObject* o : controls) EXPECT_TRUE(Disabled(o)) << o->objectName().toStdString();
    EXPECT_FALSE(Disabled(box->Find<TButton>("Button1"))) << "the box itself is not";
    EXPECT_TRUE(Acc(f->Button1)->actionInterface()->actionNames().isEmpty());
    TryEverything(f);
    EXPECT_EQ(f->Clicks, 0);
    EXPECT_EQ(f->Edit1->text().toStdString(), "1");
    EXPECT_EQ(f->Tabs->TabIndex(), 0);
    EXPECT_EQ(f->focusWidget(), f->Edit1);
    EXPECT_EQ(enabledness(), enabledBefore) << "drawn greyed";
    QTimer::singleShot(50, [&] {
      auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(inner, nullptr);
      EXPECT_TRUE(Disabled(box->Find<TButton>("Button1"))) << "the form under Qt's box";
      EXPECT_TRUE(Disabled(f->Button1));
      EXPECT_FALSE(Disabled(inner));
      Acc(box->Find<TButton>("Button1"))->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
      checkedNested = true;
      // Its own button works through the same interfaces.
      QAccessibleInterface* ok = Acc(inner->button(QMessageBox::Ok));
      ok->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    });
    QMessageBox::information(box, QStringLiteral("箱"), QStringLiteral("中"));
    EXPECT_FALSE(Disabled(box->Find<TButton>("Button1")));
    EXPECT_TRUE(Disabled(f->Button1));
    checkedBox = true;
    box->Close();
  });
  box->ShowModal();
  EXPECT_TRUE(checkedBox);
  EXPECT_TRUE(checkedNested);
  delete box;
  ProcessEvents();

  // After it, every control as enabled as before, and working again.
  for (QObject* o : controls) EXPECT_FALSE(Disabled(o)) << o->objectName().toStdString();
  EXPECT_TRUE(Disabled(f->Button2));
  EXPECT_EQ(f->focusWidget(), f->Edit1);
  TryEverything(f);
  EXPECT_EQ(f->Clicks, 1);
  EXPECT_EQ(f->Tabs->TabIndex(), 1);
  EXPECT_EQ(f->Edit1->text().toStdString(), "77");
  delete f;
}

// Qt's own controls, as its dialogs hold them (the open dialog behind its
// message box), are held to the same rule: each change a screen reader
// asks of them behind a modal box does nothing, and works after it.
TEST(ModalGuardTest, QtsControlsBehindAModalBoxRefuseToo) {
  QWidget window;
  auto* combo = new QComboBox(&window);
  combo->addItems({QStringLiteral("甲"), QStringLiteral("乙")});
  auto* bar = new QScrollBar(Qt::Horizontal, &window);
  bar->setRange(0, 100);
  auto* check = new QCheckBox(QStringLiteral("印"), &window);
  auto* tool = new QToolButton(&window);
  int tools = 0;
  QObject::connect(tool, &QToolButton::clicked, [&tools] { ++tools; });
  auto* layout = new QVBoxLayout(&window);
  for (QWidget* w : std::initializer_list<QWidget*>{combo, bar, check, tool}) layout->addWidget(w);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

  struct TCase {
    const char* what;
    std::function<void()> act;
    std::function<bool()> done;
  };
  const std::vector<TCase> cases = {
      {"open the combo box",
       [&] { Acc(combo)->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); },
       [&] { return combo->view()->isVisible(); }},
      {"set the scroll bar", [&] { Acc(bar)->valueInterface()->setCurrentValue(40); },
       [&] { return bar->value() == 40; }},
      {"toggle the check box",
       [&] { Acc(check)->actionInterface()->doAction(QAccessibleActionInterface::toggleAction()); },
       [&] { return check->isChecked(); }},
      {"press the tool button",
       [&] { Acc(tool)->actionInterface()->doAction(QAccessibleActionInterface::pressAction()); },
       [&] { return tools > 0; }},
  };
  bool checked = false;
  QTimer::singleShot(50, [&] {
    for (QWidget* w : std::initializer_list<QWidget*>{combo, bar, check, tool}) {
      EXPECT_TRUE(Disabled(w)) << w->metaObject()->className();
      EXPECT_TRUE(Acc(w)->actionInterface()->actionNames().isEmpty()) << w->metaObject()->className();
    }
    for (const TCase& c : cases) {
      c.act();
      DeliverPending();
      EXPECT_FALSE(c.done()) << "behind the box: " << c.what;
    }
    checked = true;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  QMessageBox::information(nullptr, QStringLiteral("箱"), QStringLiteral("中"));
  ASSERT_TRUE(checked);
  ProcessEvents();
  for (const TCase& c : cases) {
    c.act();
    EXPECT_TRUE(QTest::qWaitFor(c.done, 10'000)) << "after the box: " << c.what;
  }
  combo->hidePopup();
}

// A dialog's lists of files and places keep Qt's accessibility, cells and
// all: behind the dialog's own message box, a reader's selection of a row,
// by the list's table or by a cell's toggle, changes neither the selection
// nor the name box the dialog copies the chosen row into; after the box it
// does, and each list takes the selections it took before.
TEST(ModalGuardTest, AListsRowsBehindAModalBoxTakeNoSelection) {
  // A modal dialog over the editor, as the open dialog is: the editor is
  // blocked, the dialog's own lists are not.
  QWidget editor;
  editor.show();
  QDialog dialog(&editor);
  dialog.setModal(true);
  QStandardItemModel files(5, 3);
  for (int row = 0; row < files.rowCount(); ++row)
    for (int column = 0; column < files.columnCount(); ++column)
      files.setItem(row, column, new QStandardItem(QStringLiteral("%1-%2").arg(row).arg(column)));
  auto* tree = new QTreeView(&dialog);
  tree->setModel(&files);
  tree->setSelectionBehavior(QAbstractItemView::SelectRows);
  tree->setSelectionMode(QAbstractItemView::SingleSelection);
  QStringListModel places({QStringLiteral("ホーム"), QStringLiteral("デスクトップ"), QStringLiteral("/")});
  auto* list = new QListView(&dialog);
  list->setModel(&places);
  list->setSelectionMode(QAbstractItemView::ExtendedSelection);
  auto* name = new QLineEdit(&dialog);
  QObject::connect(tree->selectionModel(), &QItemSelectionModel::selectionChanged, name, [tree, name] {
    const QModelIndexList rows = tree->selectionModel()->selectedRows();
    name->setText(rows.isEmpty() ? QString() : rows.first().data().toString());
  });
  auto* layout = new QVBoxLayout(&dialog);
  for (QWidget* w : std::initializer_list<QWidget*>{tree, list, name}) layout->addWidget(w);
  tree->selectionModel()->select(files.index(1, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  dialog.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
  ASSERT_EQ(name->text().toStdString(), "1-0");

  auto toggle = [](QAbstractItemView* view, int row) {
    Acc(view)->tableInterface()->cellAt(row, 0)->actionInterface()->doAction(
        QAccessibleActionInterface::toggleAction());
  };
  auto selected = [](QAbstractItemView* view) {
    std::vector<int> rows;
    for (const QModelIndex& at : view->selectionModel()->selectedIndexes())
      if (at.column() == 0) rows.push_back(at.row());
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  struct TCase {
    const char* what;
    std::function<void()> act;
    QAbstractItemView* view;
    std::vector<int> after;  // the rows selected once it works
  };
  const std::vector<TCase> cases = {
      {"select a file's row", [&] { Acc(tree)->tableInterface()->selectRow(3); }, tree, {3}},
      {"toggle a file's cell", [&] { toggle(tree, 4); }, tree, {4}},
      {"select a place's row", [&] { Acc(list)->tableInterface()->selectRow(2); }, list, {2}},
      {"toggle a place's cell", [&] { toggle(list, 0); }, list, {0, 2}},
  };
  bool checked = false;
  QTimer::singleShot(50, [&] {
    for (const TCase& c : cases) {
      c.act();
      DeliverPending();
      EXPECT_EQ(selected(tree), std::vector<int>{1}) << "behind the box: " << c.what;
      EXPECT_TRUE(selected(list).empty()) << "behind the box: " << c.what;
      EXPECT_EQ(name->text().toStdString(), "1-0") << "behind the box: " << c.what;
    }
    checked = true;
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) box->done(0);
  });
  QMessageBox::information(&dialog, QStringLiteral("箱"), QStringLiteral("中"));
  ASSERT_TRUE(checked);
  ProcessEvents();
  EXPECT_EQ(tree->selectionMode(), QAbstractItemView::SingleSelection);
  EXPECT_EQ(list->selectionMode(), QAbstractItemView::ExtendedSelection);
  for (const TCase& c : cases) {
    c.act();
    DeliverPending();
    EXPECT_EQ(selected(c.view), c.after) << "after the box: " << c.what;
  }
  EXPECT_EQ(name->text().toStdString(), "4-0");
}

// Roles and names a screen reader announces: a dialog as a dialog, the
// other forms as windows, the containers without a caption by what they
// hold; what is drawn does not change.
TEST(ModalGuardTest, DialogsAndContainersAnnounceThemselves) {
  auto* f = TForm::Create<TGuardedForm>(nullptr);
  auto* box = TForm::Create<TBoxForm>(f);
  f->StatusBar1->Panels[0].SetText("KAV01.SAV");
  EXPECT_EQ(Acc(f)->role(), QAccessible::Window);
  EXPECT_EQ(Acc(box)->role(), QAccessible::Dialog);
  EXPECT_EQ(Acc(box)->text(QAccessible::Name).toStdString(), "箱");
  EXPECT_EQ(Acc(f->Tabs)->text(QAccessible::Name).toStdString(), "甲");
  f->Tabs->SetTabIndex(1);
  EXPECT_EQ(Acc(f->Tabs)->text(QAccessible::Name).toStdString(), "乙");
  EXPECT_EQ(Acc(f->Tabs)->role(), QAccessible::Pane);
  EXPECT_EQ(Acc(f->Panel1)->text(QAccessible::Name).toStdString(), "技");
  EXPECT_EQ(Acc(f->StatusBar1)->text(QAccessible::Name).toStdString(), "KAV01.SAV");
  EXPECT_EQ(Acc(f->Button1)->text(QAccessible::Name).toStdString(), "押す") << "Qt's own names stay";
  EXPECT_EQ(Acc(f->Edit2)->text(QAccessible::Name).toStdString(), "技");
  delete f;
}

// An interface of nothing, to learn which id Qt gives out next.
class TProbeAccessible : public QAccessibleInterface {
 public:
  bool isValid() const override { return true; }
  QObject* object() const override { return nullptr; }
  QWindow* window() const override { return nullptr; }
  QList<QPair<QAccessibleInterface*, QAccessible::Relation>> relations(QAccessible::Relation) const override {
    return {};
  }
  QAccessibleInterface* focusChild() const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  QAccessibleInterface* parent() const override { return nullptr; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text) const override { return {}; }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override { return {}; }
  QAccessible::Role role() const override { return QAccessible::NoRole; }
  QAccessible::State state() const override { return {}; }
};

// Qt gives each new interface the next free id, in order: the interfaces
// made and still kept between two probes.
QAccessible::Id NextAccessibleId() {
  const QAccessible::Id id = QAccessible::registerAccessibleInterface(new TProbeAccessible);
  QAccessible::deleteAccessibleInterface(id);
  return id;
}

// Every interface Qt keeps, by its id: all of them lie between the first
// id Qt gives out and the next one.
std::vector<QAccessibleInterface*> KeptInterfaces() {
  std::vector<QAccessibleInterface*> kept;
  const QAccessible::Id next = NextAccessibleId();
  for (QAccessible::Id id = QAccessible::Id(INT_MAX) + 1; id != next; ++id)
    if (QAccessibleInterface* i = QAccessible::accessibleInterface(id)) kept.push_back(i);
  return kept;
}

// Everything a screen reader reaches from the application down.
void Walk(QAccessibleInterface* i, int depth = 0) {
  if (!i || depth > 12) return;
  (void)i->text(QAccessible::Name);
  (void)i->state();
  for (int k = 0; k < i->childCount() && k < 40; ++k) Walk(i->child(k), depth + 1);
}

// Qt keeps one accessible interface per object: two kept for one object
// are what a Qt built with its checks stops on, and a screen reader could
// reach either. So each control the program shows, a modal box, Qt's own
// box over it and the windows behind them have exactly one, the one a
// screen reader is given; whatever has been asked of them.
TEST(ModalGuardTest, EachObjectHasOneAccessibleInterface) {
  TDialogScript none;
  auto* f = TForm::Create<TGuardedForm>(nullptr);
  f->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  auto* box = TForm::Create<TBoxForm>(f);
  QStandardItemModel model(3, 2);
  (new QTreeView(f))->setModel(&model);
  auto check = [&](const char* when) {
    Walk(QAccessible::queryAccessibleInterface(qApp));
    for (QWidget* w : qApp->allWidgets()) (void)Acc(w);
    QHash<QObject*, int> count;
    for (QAccessibleInterface* i : KeptInterfaces())
      if (QObject* o = i->object()) ++count[o];
    for (auto it = count.cbegin(); it != count.cend(); ++it)
      EXPECT_EQ(it.value(), 1) << when << ": " << it.key()->metaObject()->className() << " "
                               << it.key()->objectName().toStdString();
    for (QWidget* w : qApp->allWidgets())
      if (QAccessibleInterface* a = Acc(w)) {
        EXPECT_EQ(a->object(), w);
        EXPECT_EQ(QAccessible::accessibleInterface(QAccessible::uniqueId(a)), a);
      }
  };
  check("a window");
  bool checked = false;
  QTimer::singleShot(50, [&] {
    check("behind a box");
    QTimer::singleShot(50, [&] {
      check("behind Qt's box");
      if (auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) inner->done(0);
    });
    QMessageBox::information(box, QStringLiteral("箱"), QStringLiteral("中"));
    checked = true;
    box->Close();
  });
  box->ShowModal();
  EXPECT_TRUE(checked);
  delete box;
  check("after the box");
  delete f;
}

// A screen reader reads the open dialog's list of files, a tree view, cell
// by cell, and every change there makes it look again. Each look at a cell
// keeps at most what Qt's own look keeps (Qt's tree view makes a new
// interface per look and keeps it), whatever the number of cells, and
// reads the cell it was made for.
TEST(ModalGuardTest, ReadingATreeViewsCellsKeepsOneGuardPerLook) {
  QStandardItemModel model(60, 4);
  for (int row = 0; row < model.rowCount(); ++row)
    for (int column = 0; column < model.columnCount(); ++column)
      model.setItem(row, column, new QStandardItem(QString::number(row * 10 + column)));
  QTreeView view;
  view.setModel(&model);
  view.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
  QAccessibleInterface* tree = Acc(&view);
  ASSERT_NE(tree, nullptr);
  const int columns = model.columnCount();
  const int cells = tree->childCount();
  ASSERT_EQ(cells, (model.rowCount() + 1) * columns) << "the header row, then the rows";

  constexpr int kLooks = 40;
  const QAccessible::Id before = NextAccessibleId();
  for (int look = 0; look < kLooks; ++look) {
    const int row = look % model.rowCount();
    QAccessibleInterface* cell = tree->child(columns * (row + 1) + 1);
    ASSERT_NE(cell, nullptr);
    // What a screen reader asks of a cell: its text, role and state, its
    // place among its parent's children, its parent.
    for (int again = 0; again < 3; ++again) {
      EXPECT_EQ(cell->text(QAccessible::Name).toStdString(), std::to_string(row * 10 + 1));
      EXPECT_FALSE(cell->state().disabled);
    }
    EXPECT_EQ(tree->indexOfChild(cell), columns * (row + 1) + 1);
    EXPECT_EQ(cell->parent(), tree);
  }
  const QAccessible::Id after = NextAccessibleId();
  // (and the few Qt makes once for the tree)
  EXPECT_LE(after - before, QAccessible::Id{2 * kLooks + 4})
      << "interfaces kept for " << kLooks << " looks at " << cells << " cells";
}

// What a screen reader is told of the boxes and controls that are not
// there to use: a modal box (the program's and Qt's) carries MODAL while it
// is up, and no other window does; a control hidden in its window (the tab
// bar's scroll buttons while every tab fits, a hidden box) is not among its
// parent's children until it is shown, and each child's index is its own.
TEST(ModalGuardTest, ModalBoxesSayModalAndHiddenControlsAreAbsent) {
  TDialogScript none;
  auto* f = TForm::Create<TGuardedForm>(nullptr);
  f->Show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(f));
  auto* box = TForm::Create<TBoxForm>(f);
  EXPECT_FALSE(Acc(f)->state().modal);
  EXPECT_FALSE(Acc(box)->state().modal) << "not shown";
  bool checked = false;
  QTimer::singleShot(50, [&] {
    EXPECT_TRUE(Acc(box)->state().modal);
    EXPECT_FALSE(Acc(f)->state().modal);
    EXPECT_FALSE(Acc(box->Find<TButton>("Button1"))->state().modal) << "a control is not a box";
    QTimer::singleShot(50, [&] {
      auto* inner = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(inner, nullptr);
      EXPECT_TRUE(Acc(inner)->state().modal);
      inner->done(0);
    });
    QMessageBox::information(box, QStringLiteral("箱"), QStringLiteral("中"));
    checked = true;
    box->Close();
  });
  box->ShowModal();
  EXPECT_TRUE(checked);
  EXPECT_FALSE(Acc(box)->state().modal) << "closed";
  delete box;

  auto roles = [](QObject* o) {
    std::vector<QAccessible::Role> r;
    QAccessibleInterface* a = Acc(o);
    for (int i = 0; i < a->childCount(); ++i) {
      r.push_back(a->child(i)->role());
      EXPECT_EQ(a->indexOfChild(a->child(i)), i);
    }
    return r;
  };
  using Roles = std::vector<QAccessible::Role>;
  QTabBar* bar = f->Tabs->TabBar();
  EXPECT_EQ(roles(bar), (Roles{QAccessible::PageTab, QAccessible::PageTab})) << "the scroll buttons are hidden";
  bar->setFixedWidth(30);  // now the tabs scroll
  ProcessEvents();
  EXPECT_EQ(roles(bar), (Roles{QAccessible::PageTab, QAccessible::PageTab, QAccessible::Button, QAccessible::Button}));
  const Roles panel = roles(f->Panel1);
  f->Edit2->hide();
  EXPECT_EQ(roles(f->Panel1).size(), panel.size() - 1);
  f->Edit2->show();
  EXPECT_EQ(roles(f->Panel1), panel);
  delete f;
}

}  // namespace
