// The About box's layout: what the form designer would have stored.
#include "Aboutman.h"

namespace {

// Namespace scope keeps both fonts alive for the whole run, which the layout needs because it
// stores their addresses, not copies.
const TLayoutFont TitleFont{"ＭＳ Ｐゴシック", -15, true, true};
// Memo1 never shows this font: FormCreate copies its name and size to pbxView's canvas, so it sets
// the credits' line pitch. At a font height of 15 the pitch is 15 + 4 = 19, and the eleven empty
// lines put the first text at y = 209, below the 200-pixel view.
const TLayoutFont CreditFont{"ＭＳ ゴシック", -15, false, true};

// Eleven empty lines first, so that the text starts just below the view.
constexpr const char* Credits =
    "\n\n\n\n\n\n\n\n\n\n\n"
    "              カヴロ\n"
    "\n"
    "           改造プログラム\n"
    "\n"
    "            Version 1.00\n"
    "\n"
    "  Linux 版 制作：KAVRO 開発チーム\n"
    "         KAVRO Editor Team\n"
    "\n";

}  // namespace

// Built once, on the first call. The names and the handlers in Events must match the strings the
// constructor passes to Find and BindEvents. imgBack and pbxView share one rectangle because
// Timer1Timer copies background areas between them at unchanged coordinates. Timer1 starts
// disabled; FormCreate enables it after drawing the credits.
const TLayout& TfrmAboutMan::DesignLayout() {
  // clang-format off
  static const TLayout layout{
      .Name = "frmAboutMan",
      .Caption = "About...",
      .Left = 489,
      .Top = 354,
      .ClientWidth = 344,
      .ClientHeight = 302,
      .Position = poScreenCenter,
      .BorderStyle = bsDialog,
      .Font = {"ＭＳ Ｐゴシック", -12},
      .Controls =
          {
              {.Class = "TPanel", .Name = "Panel1", .Left = 12, .Top = 4, .Width = 317, .Height = 257,
               .BevelInner = bvRaised, .BevelOuter = bvLowered},
              {.Class = "TImage", .Name = "imgBack", .Parent = "Panel1", .Left = 8, .Top = 52, .Width = 300,
               .Height = 200, .Visible = false, .Picture = ":/aboutback.bmp", .AutoSize = true},
              {.Class = "TImage", .Name = "Image2", .Parent = "Panel1", .Left = 12, .Top = 12, .Width = 32,
               .Height = 32, .Picture = ":/aboutlogo.bmp", .AutoSize = true},
              {.Class = "TLabel", .Name = "Label1", .Parent = "Panel1", .Left = 112, .Top = 20, .Width = 87,
               .Height = 15, .Text = "Ａｂｏｕｔ 情報", .Font = &TitleFont},
              {.Class = "TImage", .Name = "pbxView", .Parent = "Panel1", .Left = 8, .Top = 52, .Width = 300,
               .Height = 200},
              {.Class = "TButton", .Name = "Button1", .Left = 120, .Top = 268, .Width = 101, .Height = 25,
               .Text = "OK", .TabOrder = 0, .Events = "OnClick=Button1Click"},
              {.Class = "TMemo", .Name = "Memo1", .Left = 20, .Top = 224, .Width = 301, .Height = 29,
               .Text = Credits, .Font = &CreditFont, .TabOrder = 1, .Visible = false},
              {.Class = "TTimer", .Name = "Timer1", .Events = "OnTimer=Timer1Timer", .Enabled = false},
          },
  };
  // clang-format on
  return layout;
}
