#include "Aboutman.h"

#include <algorithm>
#include <cstdlib>

#include "Placement.h"

TfrmAboutMan* frmAboutMan = nullptr;

TfrmAboutMan::TfrmAboutMan(TComponent* AOwner)
    : TForm(AOwner, DesignLayout()),
      Panel1(Find<TPanel>("Panel1")),
      imgBack(Find<TImage>("imgBack")),
      Image2(Find<TImage>("Image2")),
      Label1(Find<TLabel>("Label1")),
      pbxView(Find<TImage>("pbxView")),
      Button1(Find<TButton>("Button1")),
      Memo1(Find<TMemo>("Memo1")),
      Timer1(Find<TTimer>("Timer1")) {
  BindEvents({
      {"Timer1Timer", [this](TObject* s) { Timer1Timer(s); }},
      {"Button1Click", [this](TObject* s) { Button1Click(s); }},
  });
}

void TfrmAboutMan::FormCreate() {
  RestorePlacement(this, PlacementKey);
  FScrollY = 0;
  TCanvas* canvas = pbxView->Canvas();
  const TFont memoFont = Memo1->Font();
  canvas->Font->Name = memoFont.Name;
  canvas->Font->SetSize(memoFont.Size());
  canvas->Font->Style = canvas->Font->Style << fsItalic;
  canvas->Brush->Style = bsClear;
  // Line i at y = pitch * i: its shadow in gray 3 pixels right and down,
  // then the line in black over it.
  const int pitch = std::abs(canvas->Font->Height) + 4;
  FCredits = TTextStamp();
  for (int i = 0; i < Memo1->Lines.Count(); ++i) {
    const String line = Memo1->Lines[i];
    canvas->Font->Color = clGray;
    FCredits.TextOut(*canvas, 23, pitch * i + 3, line);
    canvas->Font->Color = clBlack;
    FCredits.TextOut(*canvas, 20, pitch * i, line);
  }
  FShown = QRegion(0, 0, pbxView->Width(), pbxView->Height());
  Timer1->SetInterval(100);
  Timer1->SetEnabled(true);
  // The credits are only pixels on the view: a screen reader reads them as
  // the box's description, one line each, without the blank lines.
  String credits;
  for (int i = 0; i < Memo1->Lines.Count(); ++i)
    if (const String line = Trim(Memo1->Lines[i]); !line.empty()) credits += (credits.empty() ? "" : "\n") + line;
  SetDescription(credits);
}

// Each frame is the background with the credits over it at FScrollY. Only
// where the credits are in this frame or were in the last one changes:
// there the background is copied back and the credits stamped over it.
void TfrmAboutMan::Timer1Timer(TObject*) {
  TCanvas* canvas = pbxView->Canvas();
  const auto pitch = [canvas] { return std::abs(canvas->Font->Height) + 4; };
  const QRegion ink = FCredits.Ink(FScrollY);
  const QRegion changed = (FShown | ink) & QRect(0, 0, pbxView->Width(), pbxView->Height());
  SetBkMode(canvas->Handle, OPAQUE);
  for (const QRect& r : changed) {
    const TRect area = Rect(r.left(), r.top(), r.right() + 1, r.bottom() + 1);
    canvas->CopyRect(area, imgBack->Canvas(), area);
  }
  SetBkMode(canvas->Handle, TRANSPARENT);
  canvas->Draw(FCredits, FScrollY, changed);
  FShown = ink;
  FScrollY -= 1;
  if (FScrollY < -(Memo1->Lines.Count() * pitch())) FScrollY = 0;
}

void TfrmAboutMan::Button1Click(TObject*) { Close(); }

// The box being closed is this one (frmAboutMan while it is shown).
void TfrmAboutMan::FormClose() { SavePlacement(this, PlacementKey); }
