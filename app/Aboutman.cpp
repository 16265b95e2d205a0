#include "Aboutman.h"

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
  Timer1->SetInterval(100);
  Timer1->SetEnabled(true);
}

void TfrmAboutMan::Timer1Timer(TObject*) {
  TCanvas* canvas = pbxView->Canvas();
  const auto pitch = [canvas] { return std::abs(canvas->Font->Height) + 4; };
  SetBkMode(canvas->Handle, OPAQUE);
  const TRect view = Rect(0, 0, pbxView->Width(), pbxView->Height());
  canvas->CopyRect(view, imgBack->Canvas(), view);
  SetBkMode(canvas->Handle, TRANSPARENT);
  for (int i = 0; i < Memo1->Lines.Count(); ++i) {
    const int y = pitch() * i + FScrollY;
    const String line = Memo1->Lines[i];
    canvas->Font->Color = clGray;
    canvas->TextOut(23, y + 3, line);
    canvas->Font->Color = clBlack;
    canvas->TextOut(20, y, line);
  }
  FScrollY -= 1;
  if (FScrollY < -(Memo1->Lines.Count() * pitch())) FScrollY = 0;
}

void TfrmAboutMan::Button1Click(TObject*) { Close(); }

// The box being closed is this one (frmAboutMan while it is shown).
void TfrmAboutMan::FormClose() { SavePlacement(this, PlacementKey); }
