// The About box: the program's picture and emblem, and credit lines that
// rise slowly over the picture with a drop shadow, one pixel per timer tick.
#pragma once

#include <QRegion>
#include <cstdint>

#include "Controls.h"
#include "Forms.h"
#include "Timer.h"

class TfrmAboutMan : public TForm {
 public:
  explicit TfrmAboutMan(TComponent* AOwner);

  static const TLayout& DesignLayout();
  static constexpr const char* PlacementKey = "SOFTWARE\\VAQ\\KAVRO_E\\Aboutman";

  TPanel* Panel1;
  TImage* imgBack;
  TImage* Image2;
  TLabel* Label1;
  TImage* pbxView;
  TButton* Button1;
  TMemo* Memo1;
  TTimer* Timer1;

  void FormCreate() override;
  void FormClose() override;
  void Timer1Timer(TObject* Sender);
  void Button1Click(TObject* Sender);

  // The credits' vertical offset for the next frame, in pixels.
  int32_t ScrollY() const { return FScrollY; }

 private:
  int32_t FScrollY = 0;
  // The credit lines with their shadows, drawn once in FormCreate; each tick
  // stamps them at the offset.
  TTextStamp FCredits;
  // Where the last frame drew credits (at first the whole view: nothing has
  // been drawn yet).
  QRegion FShown;
};

// The box while it is shown, else nullptr.
extern TfrmAboutMan* frmAboutMan;
