// The editor window's layout: what the form designer would have stored.
#include "Unit1.h"

namespace {

// Bold 15-pixel face shared by the tab control, the six buttons and Panel1. The entries store its
// address, not a copy, so it has to outlive the layout: at namespace scope it lasts for the whole
// run, while a local variable here would leave those pointers dangling. A change to it reaches
// each entry that points at it. The labels and edits inside TabControl1 and Panel1 set no font of
// their own, and the form's own font is the smaller -12 one, not bold.
const TLayoutFont Bold15{"ＭＳ Ｐゴシック", -15, true};

}  // namespace

// Builds the table on the first call and returns that same read-only object afterwards, so callers
// may keep the reference. Parent, FocusControl and Events are names in strings: renaming a control
// or handler means editing them too, as the compiler can't check them. A parent stands before its
// children, but labels name edits listed later. Tops inside TabControl1 step by 32: the third edit
// is at 40 + 2 * 32 = 104, its label 8 lower at 112. Edit9 fills the eighth row; Edit8 sits in
// Panel1. TabOrder restarts at 0 within each parent. StatusBar1 ends at 346 + 19 = 365, the client
// height.
const TLayout& TForm1::DesignLayout() {
  // clang-format off
  static const TLayout layout{
      .Name = "Form1",
      .Caption = "カヴロ",
      .Left = 709,
      .Top = 133,
      .ClientWidth = 411,
      .ClientHeight = 365,
      .Position = poScreenCenter,
      .BorderStyle = bsSizeable,
      .Font = {"ＭＳ Ｐゴシック", -12},
      .Controls =
          {
              {.Class = "TTabControl", .Name = "TabControl1", .Left = 16, .Top = 8, .Width = 233, .Height = 297,
               .Text = "ソヨネ\nミフリ\nツバエ\nニルカ", .Font = &Bold15, .TabOrder = 0,
               .Events = "OnChange=TabControl1Change", .Value = 0},
              {.Class = "TLabel", .Name = "Label1", .Parent = "TabControl1", .Left = 40, .Top = 48, .Width = 33,
               .Height = 15, .Text = "乳房", .FocusControl = "Edit1"},
              {.Class = "TLabel", .Name = "Label2", .Parent = "TabControl1", .Left = 40, .Top = 80, .Width = 33,
               .Height = 15, .Text = "女陰", .FocusControl = "Edit2"},
              {.Class = "TLabel", .Name = "Label3", .Parent = "TabControl1", .Left = 40, .Top = 112, .Width = 33,
               .Height = 15, .Text = "菊座", .FocusControl = "Edit3"},
              {.Class = "TLabel", .Name = "Label4", .Parent = "TabControl1", .Left = 40, .Top = 144, .Width = 33,
               .Height = 15, .Text = "口淫", .FocusControl = "Edit4"},
              {.Class = "TLabel", .Name = "Label5", .Parent = "TabControl1", .Left = 40, .Top = 176, .Width = 33,
               .Height = 15, .Text = "排泄", .FocusControl = "Edit5"},
              {.Class = "TLabel", .Name = "Label6", .Parent = "TabControl1", .Left = 40, .Top = 208, .Width = 33,
               .Height = 15, .Text = "自慰", .FocusControl = "Edit6"},
              {.Class = "TLabel", .Name = "Label7", .Parent = "TabControl1", .Left = 40, .Top = 240, .Width = 33,
               .Height = 15, .Text = "被虐", .FocusControl = "Edit7"},
              {.Class = "TLabel", .Name = "Label9", .Parent = "TabControl1", .Left = 40, .Top = 272, .Width = 78,
               .Height = 15, .Text = "調教レベル", .FocusControl = "Edit9"},
              {.Class = "TEdit", .Name = "Edit1", .Parent = "TabControl1", .Left = 120, .Top = 40, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 0, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit2", .Parent = "TabControl1", .Left = 120, .Top = 72, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 1, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit3", .Parent = "TabControl1", .Left = 120, .Top = 104, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 2, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit4", .Parent = "TabControl1", .Left = 120, .Top = 136, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 3, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit5", .Parent = "TabControl1", .Left = 120, .Top = 168, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 4, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit6", .Parent = "TabControl1", .Left = 120, .Top = 200, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 5, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit7", .Parent = "TabControl1", .Left = 120, .Top = 232, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 6, .Events = "OnExit=Edit1Exit"},
              {.Class = "TEdit", .Name = "Edit9", .Parent = "TabControl1", .Left = 120, .Top = 264, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 7, .Events = "OnExit=Edit9Exit"},
              {.Class = "TButton", .Name = "Button1", .Left = 264, .Top = 16, .Width = 129, .Height = 25,
               .Text = "ファイル読み込み", .Font = &Bold15, .TabOrder = 1, .Events = "OnClick=Button1Click"},
              {.Class = "TButton", .Name = "Button2", .Left = 264, .Top = 56, .Width = 129, .Height = 25,
               .Text = "クリアー", .Font = &Bold15, .TabOrder = 2, .Events = "OnClick=Button2Click"},
              {.Class = "TButton", .Name = "Button3", .Left = 264, .Top = 96, .Width = 129, .Height = 25,
               .Text = "ファイル書き込み", .Font = &Bold15, .TabOrder = 3, .Events = "OnClick=Button3Click"},
              {.Class = "TButton", .Name = "Button4", .Left = 264, .Top = 136, .Width = 129, .Height = 25,
               .Text = "Ｈｅｌｐ", .Font = &Bold15, .TabOrder = 4, .Events = "OnClick=Button4Click"},
              {.Class = "TButton", .Name = "Button5", .Left = 264, .Top = 176, .Width = 129, .Height = 25,
               .Text = "Ａｂｏｕｔ．．．", .Font = &Bold15, .TabOrder = 5, .Events = "OnClick=Button5Click"},
              {.Class = "TButton", .Name = "Button6", .Left = 264, .Top = 216, .Width = 129, .Height = 25,
               .Text = "終了", .Font = &Bold15, .TabOrder = 6, .Events = "OnClick=Button6Click"},
              {.Class = "TStatusBar", .Name = "StatusBar1", .Left = 0, .Top = 346, .Width = 411, .Height = 19,
               .Value = 500},
              {.Class = "TPanel", .Name = "Panel1", .Left = 16, .Top = 304, .Width = 233, .Height = 33,
               .Font = &Bold15, .TabOrder = 8},
              {.Class = "TLabel", .Name = "Label8", .Parent = "Panel1", .Left = 40, .Top = 8, .Width = 17,
               .Height = 15, .Text = "技", .FocusControl = "Edit8"},
              {.Class = "TEdit", .Name = "Edit8", .Parent = "Panel1", .Left = 120, .Top = 5, .Width = 49,
               .Height = 23, .Text = "0", .TabOrder = 0, .Events = "OnExit=Edit8Exit"},
              {.Class = "TOpenDialog", .Name = "OpenDialog1", .Text = "セーブデータ（KAV*.SAV）|kav*.sav"},
          },
  };
  // clang-format on
  return layout;
}
