#include "Unit1.h"

#include <memory>

#include "Aboutman.h"
#include "Dir.h"
#include "Exceptions.h"
#include "Identity.h"
#include "MemoryStream.h"
#include "Placement.h"
#include "WindowSystem.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(TComponent* AOwner)
    : TForm(AOwner, DesignLayout()),
      TabControl1(Find<TTabControl>("TabControl1")),
      Label1(Find<TLabel>("Label1")),
      Label2(Find<TLabel>("Label2")),
      Label3(Find<TLabel>("Label3")),
      Label4(Find<TLabel>("Label4")),
      Label5(Find<TLabel>("Label5")),
      Label6(Find<TLabel>("Label6")),
      Label7(Find<TLabel>("Label7")),
      Label8(Find<TLabel>("Label8")),
      Label9(Find<TLabel>("Label9")),
      Edit1(Find<TEdit>("Edit1")),
      Edit2(Find<TEdit>("Edit2")),
      Edit3(Find<TEdit>("Edit3")),
      Edit4(Find<TEdit>("Edit4")),
      Edit5(Find<TEdit>("Edit5")),
      Edit6(Find<TEdit>("Edit6")),
      Edit7(Find<TEdit>("Edit7")),
      Edit8(Find<TEdit>("Edit8")),
      Edit9(Find<TEdit>("Edit9")),
      Button1(Find<TButton>("Button1")),
      Button2(Find<TButton>("Button2")),
      Button3(Find<TButton>("Button3")),
      Button4(Find<TButton>("Button4")),
      Button5(Find<TButton>("Button5")),
      Button6(Find<TButton>("Button6")),
      StatusBar1(Find<TStatusBar>("StatusBar1")),
      Panel1(Find<TPanel>("Panel1")),
      OpenDialog1(Find<TOpenDialog>("OpenDialog1")),
      VaqFileDump1(new TVaqFileDump(this)),
      VaqBackUpFile1(new TVaqBackUpFile(this)),
      VaqHistory1(new TVaqHistory(this)) {
  VaqFileDump1->Name = "VaqFileDump1";
  VaqBackUpFile1->Name = "VaqBackUpFile1";
  VaqHistory1->Name = "VaqHistory1";
  BindEvents({
      {"TabControl1Change", [this](TObject* s) { TabControl1Change(s); }},
      {"Button1Click", [this](TObject* s) { Button1Click(s); }},
      {"Button2Click", [this](TObject* s) { Button2Click(s); }},
      {"Button3Click", [this](TObject* s) { Button3Click(s); }},
      {"Button4Click", [this](TObject* s) { Button4Click(s); }},
      {"Button5Click", [this](TObject* s) { Button5Click(s); }},
      {"Button6Click", [this](TObject* s) { Button6Click(s); }},
      {"Edit1Exit", [this](TObject* s) { Edit1Exit(s); }},
      {"Edit8Exit", [this](TObject* s) { Edit8Exit(s); }},
      {"Edit9Exit", [this](TObject* s) { Edit9Exit(s); }},
  });
  // The value boxes take numbers: input methods are asked for half-width
  // letters and digits.
  for (TEdit* e : BlockEdits()) e->SetImeMode(imSAlpha);
  Edit8->SetImeMode(imSAlpha);
  // A save file dropped from the file manager, handed over by a second
  // start or named on the command line opens as Open would open it.
  SetOnDropFile([this](const String& name) { return TakeFile(name); });
  // The help file lies beside the executable.
  String drive, dir;
  fnsplit(Application->ExeName, &drive, &dir, nullptr, nullptr);
  Application->HelpFile = drive + dir + ProgramIdentity().HelpFile;
}

void TForm1::FormCreate() {
  RestorePlacement(this, PlacementKey);
  TabControl1->SetVisible(false);
  Panel1->SetVisible(false);
  Button2->SetEnabled(false);
  Button3->SetEnabled(false);
  TabControl1->SetTabIndex(0);
  FShownTab = 0;
}

void TForm1::FormClose() { SavePlacement(this, PlacementKey); }

std::array<TEdit*, 8> TForm1::BlockEdits() const { return {Edit1, Edit2, Edit3, Edit4, Edit5, Edit6, Edit7, Edit9}; }

void TForm1::ShowHeroine(int h) {
  if (h < 0 || h >= HeroineCount) return;
  VaqFileDump1->Offset = HeroineBase + HeroineStride * h;
  int rel = 0;
  for (TEdit* e : BlockEdits()) {
    e->SetText(IntToStr(VaqFileDump1->ReadUChar(rel)));
    rel += 2;
  }
  VaqFileDump1->Offset = SkillOffset;
  Edit8->SetText(IntToStr(VaqFileDump1->ReadUChar(0)));
}

std::array<int32_t, 9> TForm1::BoxValues() const {
  std::array<int32_t, 9> values{};
  auto edits = BlockEdits();
  for (size_t i = 0; i < edits.size(); ++i) values[i] = StrToInt(Trim(edits[i]->Text()));
  values[8] = StrToInt(Trim(Edit8->Text()));
  return values;
}

void TForm1::StoreHeroine(int h) {
  if (h < 0 || h >= HeroineCount) return;
  // Every box is converted before anything is written: a box that is not an
  // integer stops the store with nothing of this heroine in the image.
  const auto values = BoxValues();
  VaqFileDump1->Offset = HeroineBase + HeroineStride * h;
  for (int i = 0; i < 8; ++i) VaqFileDump1->WriteUChar(static_cast<uint32_t>(values[i]) & 0xFF, 2 * i);
  VaqFileDump1->Offset = SkillOffset;
  VaqFileDump1->WriteUChar(static_cast<uint32_t>(values[8]) & 0xFF, 0);
}

void TForm1::Button1Click(TObject*) {
  // The dialog starts with an empty name; whatever happens, it keeps naming
  // the loaded file afterwards (Write backs that one up).
  String previous = OpenDialog1->FileName;
  OpenDialog1->FileName = "";
  const bool chosen = OpenDialog1->Execute();
  const String name = OpenDialog1->FileName;
  OpenDialog1->FileName = previous;
  if (chosen) OpenFile(name);
}

// Every way of opening a file comes through here, so the checks of a save
// hold for all of them: too short to hold the fields, too long to be a save,
// or unreadable, the file is refused with its message and the image, its
// FileName, the dialog's FileName and the status bar keep naming the loaded
// file (or nothing, and the window stays Empty).
//
// The file that is checked, backed up and written is the file the user
// named, whatever bytes its name holds; every check is made on the opened
// file. This holds because every name comes here as the file system's bytes
// (from the command line, the dialog, a drop) and is decoded only where it is
// shown; the file is opened once, its kind and size are checked on that open
// file and the image is read from it, all in TMemoryStream::LoadFromFile (a
// file swapped or grown after the check is never the one loaded); and Write backs up and writes VaqFileDump1's
// FileName, which only a successful open here sets, by that same name, and
// only while it is the file opened here in the state it was read in (its
// Stamp, taken from that same open file).
//
// A file that lies in a save's history folder is an older version of that
// save: its values are shown, and the save is what Write backs up, keeps in
// the history and replaces, with the usual question once the save has
// changed since the version was opened (its Stamp is the save's, taken now).
bool TForm1::OpenFile(const String& name) {
  auto notASave = [&](bool tooShort) {
    ShowMessage(
        "ファイル " + DisplayFileName(name) + " はセーブデータではありません（" +
        (tooShort ? IntToStr(MinFileSize) + " バイトに足りません" : IntToStr(MaxFileSize) + " バイトを超えています") +
        "）");
    return false;
  };
  TMemoryStream content;
  struct stat st {};
  TFileLoad loaded = flLoaded;
  try {
    loaded = content.LoadFromFile(name, MinFileSize, MaxFileSize, &st);
  } catch (const Exception& e) {
    ShowMessage(e.Message);
    return false;
  }
  if (loaded != flLoaded) return notASave(loaded == flTooShort);
  if (!VaqFileDump1->LoadFromStream(content)) {
    ShowMessage(VaqFileDump1->ErrMsg);
    return false;
  }
  const String save = VaqHistory1->SaveOf(name);
  if (save.empty()) {
    VaqFileDump1->FileName = name;
    VaqFileDump1->SetStamp(FileStampOf(st));
    StatusBar1->Panels[0].SetText(DisplayFileName(name));
  } else {
    VaqFileDump1->FileName = save;
    VaqFileDump1->SetStamp(CurrentFileStamp(save));
    // The version's name is the time it was kept: "2027-01-01 18.30.12.SAV".
    String version = name.substr(name.rfind('/') + 1);
    if (version.size() > 4) version.resize(version.size() - 4);
    // The version first and the save's name last: a text too long for the
    // bar loses its middle, and both the word and the file's name stay.
    StatusBar1->Panels[0].SetText("以前の版（" + DisplayFileName(version) + "）：" + DisplayFileName(save));
  }
  OpenDialog1->FileName = name;
  TabControl1->SetVisible(true);
  Panel1->SetVisible(true);
  Button2->SetEnabled(true);
  Button3->SetEnabled(true);
  ShowHeroine(TabControl1->TabIndex());
  return true;
}

// A file from outside replaces what the window shows without the user having
// chosen Open: where that would drop values not yet written, the window comes
// forward and asks first (No by default). The box that held the focus has
// been left already (its check passed, or its message stopped the file
// before this), and a No gives it the focus back (TakeFileFromOutside).
bool TForm1::TakeFile(const String& name) {
  if (HasUnwrittenValues()) {
    if (isMinimized()) setWindowState(windowState() & ~Qt::WindowMinimized);
    raise();
    ActivateWindow(this, "");
    if (Application->MessageBox("書き込んでいない値があります。ファイル " + DisplayFileName(name) + " を開きますか？",
                                "読み込み確認", MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES)
      return false;
  }
  return OpenFile(name);
}

bool TForm1::HasUnwrittenValues() {
  if (!Button3->Enabled()) return false;  // no save open
  if (VaqFileDump1->Modified()) return true;
  std::array<int32_t, 9> values{};
  try {
    values = BoxValues();
  } catch (const EConvertError&) {
    return true;
  }
  // The boxes against the image, as ShowHeroine reads it for the heroine
  // they show.
  VaqFileDump1->Offset = HeroineBase + HeroineStride * FShownTab;
  bool differs = false;
  for (int i = 0; i < 8; ++i) differs = differs || values[i] != VaqFileDump1->ReadUChar(2 * i);
  VaqFileDump1->Offset = SkillOffset;
  return differs || values[8] != VaqFileDump1->ReadUChar(0);
}

void TForm1::TabControl1Change(TObject*) {
  try {
    StoreHeroine(FShownTab);
  } catch (const EConvertError&) {
    // The tab goes back to the heroine still shown in the boxes.
    TabControl1->SetTabIndex(FShownTab);
    throw;
  }
  FShownTab = TabControl1->TabIndex();
  ShowHeroine(FShownTab);
}

void TForm1::Button2Click(TObject*) {
  ShowHeroine(TabControl1->TabIndex());
  SendMessageA(Edit8->Handle(), EM_UNDO, 0, 0);
}

void TForm1::Button3Click(TObject*) {
  // The boxes are checked first: a box that is not an integer stops the
  // command before anything is copied, stored or written.
  BoxValues();
  // A save that is no longer the file that was opened, or has changed since
  // (a game that saved meanwhile), is replaced only when the user says so:
  // asked before the backup is made (No leaves the backup as it was), and
  // again when the backup or the write finds it changed after all. The
  // backup copies, and the write replaces, only the file of the image's
  // stamp, which a Yes makes the file that is there now.
  for (;;) {
    if (!MayOverwrite()) return;
    // Without its backup the user has nothing to go back to: ask first.
    if (!BackUpSave()) {
      if (VaqFileDump1->Changed()) continue;
      if (Application->MessageBox(VaqBackUpFile1->ErrMsg + "\n\nバックアップを作らずにファイルを書き込みますか？",
                                  "書き込み確認", MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    }
    // The same holds for the history, which keeps what the backup got.
    if (!KeepHistory()) {
      if (VaqFileDump1->Changed()) continue;
      if (Application->MessageBox(VaqHistory1->ErrMsg + "\n\n履歴を残さずにファイルを書き込みますか？", "書き込み確認",
                                  MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) != IDYES)
        return;
    }
    StoreHeroine(TabControl1->TabIndex());
    if (VaqFileDump1->Save()) {
      ShowMessage("データを書き換えました。");
      return;
    }
    if (!VaqFileDump1->Changed()) {
      ShowMessage(VaqFileDump1->ErrMsg);
      return;
    }
  }
}

bool TForm1::MayOverwrite() {
  if (!VaqFileDump1->Changed()) return true;
  const TFileStamp now = CurrentFileStamp(VaqFileDump1->FileName);
  String text = ErrorText::FChanged;
  text.replace(text.find("%s"), 2, DisplayFileName(VaqFileDump1->FileName));
  if (Application->MessageBox(text + "上書きしますか？", "書き込み確認", MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON2) !=
      IDYES)
    return false;
  VaqFileDump1->SetStamp(now);
  return true;
}

bool TForm1::BackUpSave() {
  // The backup is taken of the file that will be written: the one the image
  // came from, by the very name it was opened with, in the state it was read.
  VaqBackUpFile1->OrgFileName = VaqFileDump1->FileName;
  VaqBackUpFile1->BackUpFileName = "";
  VaqBackUpFile1->OrgStamp = VaqFileDump1->Stamp();
  return VaqBackUpFile1->BackUp();
}

bool TForm1::KeepHistory() {
  // What the backup copied: the save on disk, checked against the stamp the
  // questions above accepted. The bytes last read are not always that: a
  // Yes to a save changed meanwhile replaces other bytes, and a version
  // opened from the history replaces the save, not the version read.
  VaqHistory1->SaveFileName = VaqFileDump1->FileName;
  const TFileStamp stamp = VaqFileDump1->Stamp();
  switch (VaqHistory1->Keep(&stamp)) {
    case hrKept: return true;
    case hrFailed: return false;
    case hrNotUsed: break;
  }
  // A history folder that is not safe is not the user's fault at every Write:
  // said once, then Write goes on without it.
  if (!FHistoryRefusalShown) {
    FHistoryRefusalShown = true;
    Application->MessageBox(VaqHistory1->ErrMsg + "\n\n履歴を残さずにファイルを書き込みます。", "書き込み確認",
                            MB_ICONWARNING);
  }
  return true;
}

void TForm1::Button4Click(TObject*) { Application->HelpContext(1); }

void TForm1::Button5Click(TObject*) {
  std::unique_ptr<TfrmAboutMan> box(TForm::Create<TfrmAboutMan>(this));
  frmAboutMan = box.get();
  // The global never outlives the box.
  struct TClear {
    ~TClear() { frmAboutMan = nullptr; }
  } clear;
  box->ShowModal();
}

void TForm1::Button6Click(TObject*) {
  if (Application->MessageBox("作業を終了しますか？", "終了", MB_ICONQUESTION | MB_YESNO) == IDYES) Close();
}

void TForm1::CheckRange(TEdit* edit, int high) {
  int32_t value = StrToInt(Trim(edit->Text()));
  if (value < 0 || value > high) {
    Application->MessageBox("値が無効です。有効値は（0～" + IntToStr(high) + "）です。", "入力確認",
                            MB_ICONINFORMATION);
    edit->SetText("0");
  }
}

void TForm1::Edit1Exit(TObject* Sender) {
  if (auto* edit = dynamic_cast<TEdit*>(Sender)) CheckRange(edit, 100);
}
void TForm1::Edit8Exit(TObject*) { CheckRange(Edit8, 15); }
void TForm1::Edit9Exit(TObject*) { CheckRange(Edit9, 15); }
