// The editor window: opens a save file into the save image, shows one
// heroine's values at a time on four tabs plus the shared skill value, checks
// each value as the user leaves its box, and moves values between the boxes
// and the image when the tab changes.
#pragma once

#include <array>

#include "Controls.h"
#include "Dialogs.h"
#include "Forms.h"
#include "vaqbkup.h"
#include "vaqfileio.h"
#include "vaqhistory.h"

class TForm1 : public TForm {
 public:
  explicit TForm1(TComponent* AOwner);

  static const TLayout& DesignLayout();

  // The save record: the skill value, and the heroine blocks.
  static constexpr int SkillOffset = 1124;
  static constexpr int HeroineBase = 1224;
  static constexpr int HeroineStride = 40;
  static constexpr int HeroineCount = 4;
  // Every field lies below this: shorter files cannot be edited.
  static constexpr int MinFileSize = 1359;
  // A save of the game is a small file; anything larger is not one (1 MiB).
  static constexpr int64_t MaxFileSize = int64_t{1024} * 1024;
  // Where the window's placement is kept (HKEY_LOCAL_MACHINE).
  static constexpr const char* PlacementKey = "SOFTWARE\\VAQ\\KAVRO_E\\UNIT1";

  TTabControl* TabControl1;
  TLabel *Label1, *Label2, *Label3, *Label4, *Label5, *Label6, *Label7, *Label8, *Label9;
  TEdit *Edit1, *Edit2, *Edit3, *Edit4, *Edit5, *Edit6, *Edit7, *Edit8, *Edit9;
  TButton *Button1, *Button2, *Button3, *Button4, *Button5, *Button6;
  TStatusBar* StatusBar1;
  TPanel* Panel1;
  TOpenDialog* OpenDialog1;
  TVaqFileDump* VaqFileDump1;
  TVaqBackUpFile* VaqBackUpFile1;
  TVaqHistory* VaqHistory1;

  // The window opens: its place and size come back.
  void FormCreate() override;
  // The window closes: its place and size are kept.
  void FormClose() override;
  // The tabs ソヨネ, ミフリ, ツバエ, ニルカ: another heroine is chosen.
  void TabControl1Change(TObject* Sender);
  // ファイル読み込み (read a save file).
  void Button1Click(TObject* Sender);
  // クリアー (the boxes show the open save's values again).
  void Button2Click(TObject* Sender);
  // ファイル書き込み (write the save file).
  void Button3Click(TObject* Sender);
  // Ｈｅｌｐ.
  void Button4Click(TObject* Sender);
  // Ａｂｏｕｔ．．． (the About box).
  void Button5Click(TObject* Sender);
  // 終了 (quit).
  void Button6Click(TObject* Sender);
  // Leaving one of the seven attribute boxes Edit1 to Edit7: 乳房, 女陰,
  // 菊座, 口淫, 排泄, 自慰, 被虐 (0 to 100).
  void Edit1Exit(TObject* Sender);
  // Leaving Edit8, 技 (the skill all four share, 0 to 15).
  void Edit8Exit(TObject* Sender);
  // Leaving Edit9, 調教レベル (the heroine's level, 0 to 15).
  void Edit9Exit(TObject* Sender);

  int ShownTab() const { return FShownTab; }

  // Opens the save file of that name: what Open does with the file chosen in
  // its dialog, and what a file named on the command line or dropped on the
  // window gets. A file that is not a save, or cannot be read, is reported
  // and changes nothing. True when the file is now the one being edited.
  bool OpenFile(const String& name);
  // A file from outside (a drop, a hand-over, the command line): opened as
  // OpenFile opens it, but where the window shows values not yet written,
  // only once the user, asked, gives them up. True when it is now the file
  // being edited.
  bool TakeFile(const String& name);
  // Whether the values shown differ from the save as last read or written:
  // a box from the image (a box that is not an integer always does), or the
  // image, after a tab change, from the save.
  bool HasUnwrittenValues();

 private:
  void ShowHeroine(int h);
  void StoreHeroine(int h);
  // The block boxes' values in field order, then the skill box's; raises the
  // conversion error for the first box that is not an integer.
  std::array<int32_t, 9> BoxValues() const;
  void CheckRange(TEdit* edit, int high);
  // Copies the save file to its backup; false (ErrMsg set) when no copy was made.
  bool BackUpSave();
  // Keeps the bytes Write is about to replace in the save's history; false
  // when it could not and the user, asked, does not write without them.
  bool KeepHistory();
  // True when the save is still the file that was read, unchanged, or the
  // user, asked, lets Write replace what is there now.
  bool MayOverwrite();
  // The block boxes in the order of their fields (+0, +2, ... +14).
  std::array<TEdit*, 8> BlockEdits() const;

  int FShownTab = 0;
  // Whether this run has already said why the history is not used.
  bool FHistoryRefusalShown = false;
};

extern TForm1* Form1;
