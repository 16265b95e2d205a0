#include "vaqhistory.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <random>
#include <regex>
#include <thread>
#include <vector>

#include "AsNonRoot.h"
#include "Exceptions.h"
#include "Files.h"
#include "ReadFile.h"

namespace {

const char* const kFailed = "履歴処理でエラーが発生しました。";
const char* const kLink = "セーブの履歴のフォルダ %s はシンボリックリンクのため使えません。";
const char* const kNotOwn = "セーブの履歴のフォルダ %s は他のユーザーのフォルダのため使えません。";
const char* const kOpen = "セーブの履歴のフォルダ %s は他のユーザーも書き込めるため使えません。";

const std::regex kVersionName(R"(\d{4}-\d\d-\d\d \d\d\.\d\d\.\d\d(_+\d{2,})?\.SAV)");
const std::regex kLeftover(R"(\..*\.~kavro\.([0-3]|[0-9a-f]{16}))");

// A save's bytes that tell which they are: "V" and eight digits of the id,
// then bytes made from it, so that a version cut short or mixed is seen.
std::string Pattern(int id, size_t size = 1359) {
  char head[16];
  std::snprintf(head, sizeof head, "V%08d", id);
  std::string bytes(head);
  for (size_t i = bytes.size(); i < size; ++i)
    bytes += static_cast<char>((i * 31 + static_cast<size_t>(id) * 7) & 0xFF);
  return bytes;
}

// The id of a Pattern, or -1 when the bytes are none.
int PatternId(const std::string& bytes) {
  if (bytes.size() < 9 || bytes[0] != 'V') return -1;
  const int id = std::atoi(bytes.substr(1, 8).c_str());
  return bytes == Pattern(id, bytes.size()) ? id : -1;
}

std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (const dirent* e = ::readdir(d))
      if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
    ::closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

mode_t Mode(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The local time's name of a version kept at t, without its ".SAV".
std::string StampAt(time_t t) {
  struct tm local {};
  ::localtime_r(&t, &local);
  char stamp[64];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M.%S", &local);
  return stamp;
}

class VaqHistory : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir.isValid());
    // The saves' full paths have their folders' links resolved.
    char* real = ::realpath(dir.path().toLocal8Bit().constData(), nullptr);
    ASSERT_NE(real, nullptr);
    base = real;
    std::free(real);
    root = Path("data/kavro/history");
    history.RootFolder = root;
  }
  // Qt removes only the names it can decode: the Shift-JIS ones go here.
  void TearDown() override {
    ::nftw(
        base.c_str(), [](const char* path, const struct stat*, int, struct FTW*) { return ::remove(path); }, 16,
        FTW_DEPTH | FTW_PHYS);
  }
  std::string Path(const std::string& name) const { return base + "/" + name; }
  std::string MakeSave(const std::string& name, const std::string& bytes) {
    const std::string path = Path(name);
    WriteFile(path, bytes);
    return path;
  }
  // What the editor's Write does: the save kept, then replaced.
  void Write(const std::string& save, const std::string& bytes) {
    history.SaveFileName = save;
    ASSERT_EQ(history.Keep(), hrKept) << history.ErrMsg;
    ReplaceFileContent(save, bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  std::vector<std::string> SaveFolders() const {
    std::vector<std::string> folders;
    for (const std::string& name : Entries(root))
      if (IsFolder(root + "/" + name) && name.find(' ') != std::string::npos) folders.push_back(root + "/" + name);
    return folders;
  }
  // The single save folder of the history (failing the test when not one).
  std::string OnlyFolder() const {
    const auto folders = SaveFolders();
    EXPECT_EQ(folders.size(), 1u);
    return folders.empty() ? "<none>" : folders[0];
  }
  // The versions of a save's folder, by name (the order they were kept in).
  static std::vector<std::string> VersionNames(const std::string& folder) {
    std::vector<std::string> names;
    for (const std::string& name : Entries(folder))
      if (std::regex_match(name, kVersionName)) names.push_back(name);
    return names;
  }
  static std::vector<int> VersionIds(const std::string& folder) {
    std::vector<int> ids;
    for (const std::string& name : VersionNames(folder)) ids.push_back(PatternId(ReadAll(folder + "/" + name)));
    return ids;
  }

  QTemporaryDir dir;
  std::string base;
  std::string root;
  TVaqHistory history{nullptr};
};

}  // namespace

// Three Writes: the save before the first and what each replaced are there,
// byte for byte, in a folder named by the save, beside the save's full path;
// the history's folders are made private.
TEST_F(VaqHistory, EachWriteKeepsTheBytesItReplaces) {
  const std::string save = MakeSave("KAV01.SAV", Pattern(0));
  const time_t before = std::time(nullptr);
  for (int id = 1; id <= 3; ++id) Write(save, Pattern(id));
  const time_t after = std::time(nullptr);
  const std::string folder = OnlyFolder();
  EXPECT_TRUE(std::regex_match(folder.substr(root.size() + 1), std::regex("KAV01\\.SAV [0-9a-f]{8}"))) << folder;
  EXPECT_EQ(ReadAll(folder + "/PATH.TXT"), save);
  EXPECT_EQ(VersionIds(folder), (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ReadAll(save), Pattern(3));
  for (const std::string& name : VersionNames(folder)) {
    const std::string stamp = name.substr(0, 19);
    EXPECT_GE(stamp, StampAt(before)) << name;
    EXPECT_LE(stamp, StampAt(after)) << name;
  }
  for (const std::string& made : {Path("data"), Path("data/kavro"), root, folder})
    EXPECT_EQ(Mode(made) & 077, 0) << made;
  // A version opened from there belongs to the save.
  EXPECT_EQ(history.SaveOf(folder + "/" + VersionNames(folder)[1]), save);
  EXPECT_EQ(history.SaveOf(save), "");
  EXPECT_EQ(history.SaveOf(root + "/x.SAV"), "");
  EXPECT_EQ(history.ErrMsg, "");
}

// A version identical to the newest one is not kept again; the same bytes
// after others are.
TEST_F(VaqHistory, AVersionIdenticalToTheNewestIsKeptOnce) {
  history.SaveFileName = MakeSave("KAV01.SAV", "");
  for (int id : {1, 1, 2, 2, 2, 1}) {
    const std::string bytes = Pattern(id);
    ASSERT_EQ(history.KeepBytes(bytes.data(), static_cast<int64_t>(bytes.size())), hrKept);
  }
  EXPECT_EQ(VersionIds(OnlyFolder()), (std::vector<int>{1, 2, 1}));
}

// Versions within one second each get a name of their own; none is
// replaced. The names taken for this second and the next few make the next
// one the second of its second.
TEST_F(VaqHistory, TwoVersionsInOneSecondKeepTwoNames) {
  history.SaveFileName = MakeSave("KAV01.SAV", "");
  const std::string first = Pattern(1);
  ASSERT_EQ(history.KeepBytes(first.data(), 1359), hrKept);
  const std::string folder = OnlyFolder();
  const time_t now = std::time(nullptr);
  std::vector<int> expected = {1, 2, 3, 4};
  for (time_t t = now; t < now + 5; ++t) {
    const std::string name = StampAt(t) + ".SAV";
    if (::access((folder + "/" + name).c_str(), F_OK) == 0) continue;  // the first version's
    WriteFile(folder + "/" + name, Pattern(100));
    expected.push_back(100);
  }
  for (int id = 2; id <= 4; ++id) {
    const std::string bytes = Pattern(id);
    ASSERT_EQ(history.KeepBytes(bytes.data(), 1359), hrKept);
  }
  std::vector<int> ids;
  for (const std::string& name : VersionNames(folder)) {
    const int id = PatternId(ReadAll(folder + "/" + name));
    ids.push_back(id);
    if (id >= 2 && id < 100) {
      EXPECT_TRUE(std::regex_match(name, std::regex(R"(.* \d\d\.\d\d\.\d\d_0[2-4]\.SAV)"))) << name;
    }
  }
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, expected);
}

// However many versions one second holds, each gets a name of its own,
// after every one of its second and sorting in the order of keeping: past
// _99 come __100 to __999, then ___1000. Names of every length, the ones
// of two digits that earlier runs kept among them, are versions in that
// order: kept with one modification time (a file system's coarse clock),
// their names decide which go first.
TEST_F(VaqHistory, EveryVersionOfOneSecondGetsANameThatSortsInOrder) {
  history.SaveFileName = MakeSave("KAV01.SAV", "");
  const std::string first = Pattern(1);
  ASSERT_EQ(history.KeepBytes(first.data(), 1359), hrKept);
  std::string folder = OnlyFolder();
  // The 99th name of this second and the next few taken.
  const time_t now = std::time(nullptr);
  for (time_t t = now; t < now + 10; ++t) WriteFile(folder + "/" + StampAt(t) + "_99.SAV", Pattern(100));
  std::vector<std::string> kept;
  for (int id = 2; id <= 4; ++id) {
    const std::string bytes = Pattern(id);
    ASSERT_EQ(history.KeepBytes(bytes.data(), 1359), hrKept) << history.ErrMsg;
    for (const std::string& name : VersionNames(folder))
      if (PatternId(ReadAll(folder + "/" + name)) == id) kept.push_back(name);
    ASSERT_EQ(kept.size(), static_cast<size_t>(id - 1));
    EXPECT_TRUE(std::regex_match(kept.back(), std::regex(R"(.* \d\d\.\d\d\.\d\d__1\d\d\.SAV)"))) << kept.back();
    EXPECT_GT(kept.back(), kept.back().substr(0, 19) + "_99.SAV");
  }
  EXPECT_TRUE(std::is_sorted(kept.begin(), kept.end())) << ::testing::PrintToString(kept);

  // Another save: its first version, then names of each length with one
  // time, then one more version, with room for three besides the first.
  history.SaveFileName = MakeSave("KAV02.SAV", "");
  const std::string other = Pattern(10);
  ASSERT_EQ(history.KeepBytes(other.data(), 1359), hrKept);
  folder = root + "/" + Entries(root).back();  // KAV02.SAV sorts after KAV01.SAV
  auto setTime = [&](const std::string& name, time_t t) {
    const struct timespec times[2] = {{t, 0}, {t, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0), 0) << name;
  };
  setTime(VersionNames(folder).at(0), now - 2000);
  const char* const names[] = {".SAV", "_02.SAV", "_10.SAV", "_99.SAV", "__100.SAV", "__101.SAV", "___1000.SAV"};
  int id = 11;
  for (const char* name : names) {
    WriteFile(folder + "/2027-01-01 18.30.12" + name, Pattern(id++));
    setTime(std::string("2027-01-01 18.30.12") + name, now - 1000);
  }
  history.KeepLast = 3;
  const std::string last = Pattern(18);
  ASSERT_EQ(history.KeepBytes(last.data(), 1359), hrKept);
  std::vector<int> left = VersionIds(folder);
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<int>{10, 16, 17, 18})) << "the first, __101, ___1000 and the newest";
}

// Each save keeps its first version and its last KeepLast.
TEST_F(VaqHistory, ASaveKeepsItsFirstAndItsLastVersions) {
  struct Case {
    int keepLast, keeps;
    std::vector<int> left;
  };
  const Case cases[] = {
      {3, 8, {0, 5, 6, 7}},
      {3, 4, {0, 1, 2, 3}},
      {1, 5, {0, 4}},
      {0, 3, {0, 2}},  // the newest stays whatever the bound
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.keepLast);
    history.SaveFileName = MakeSave("KAV" + std::to_string(++n) + ".SAV", "");
    history.KeepLast = c.keepLast;
    for (int id = 0; id < c.keeps; ++id) {
      const std::string bytes = Pattern(id);
      ASSERT_EQ(history.KeepBytes(bytes.data(), 1359), hrKept);
    }
    const std::string folder = root + "/" + Entries(root).back();  // the newest folder: KAV<n>.SAV sorts last
    EXPECT_EQ(VersionIds(folder), c.left);
  }
}

// All histories together stay within MaxBytes: the oldest middle versions of
// all saves go first, a save's first and newest stay, even past the bound.
TEST_F(VaqHistory, AllHistoriesStayWithinTheBoundOldestMiddleFirst) {
  const std::string a = MakeSave("A.SAV", ""), b = MakeSave("B.SAV", "");
  history.MaxBytes = 650;
  // The order of keeping, by the versions' times: one second apart.
  time_t t = std::time(nullptr) - 1000;
  auto keep = [&](const std::string& save, int id) {
    history.SaveFileName = save;
    const std::string bytes = Pattern(id, 100);
    ASSERT_EQ(history.KeepBytes(bytes.data(), 100), hrKept);
    for (const std::string& folder : SaveFolders())
      for (const std::string& name : VersionNames(folder)) {
        struct stat st {};
        ::stat((folder + "/" + name).c_str(), &st);
        if (st.st_mtime > t) {
          const struct timespec times[2] = {{t, 0}, {t, 0}};
          ::utimensat(AT_FDCWD, (folder + "/" + name).c_str(), times, 0);
        }
      }
    ++t;
  };
  auto ids = [&](const std::string& prefix) {
    for (const std::string& folder : SaveFolders())
      if (folder.substr(root.size() + 1, prefix.size()) == prefix) return VersionIds(folder);
    return std::vector<int>{};
  };
  for (int id : {1, 2, 3, 4, 5, 6}) keep(id % 2 ? a : b, id);  // A: 1 3 5, B: 2 4 6
  EXPECT_EQ(ids("A.SAV"), (std::vector<int>{1, 3, 5}));
  keep(a, 7);  // 700 bytes: 3, the oldest middle, goes
  EXPECT_EQ(ids("A.SAV"), (std::vector<int>{1, 5, 7}));
  EXPECT_EQ(ids("B.SAV"), (std::vector<int>{2, 4, 6}));
  keep(b, 8);  // 4 is older than 5
  EXPECT_EQ(ids("A.SAV"), (std::vector<int>{1, 5, 7}));
  EXPECT_EQ(ids("B.SAV"), (std::vector<int>{2, 6, 8}));
  // A bound the first and newest versions alone pass: only those stay.
  history.MaxBytes = 50;
  keep(a, 9);
  EXPECT_EQ(ids("A.SAV"), (std::vector<int>{1, 9}));
  EXPECT_EQ(ids("B.SAV"), (std::vector<int>{2, 8}));
  // A file that is no version is never counted nor removed.
  WriteFile(root + "/notes.txt", std::string(1000, 'x'));
  WriteFile(SaveFolders()[0] + "/mine.SAV", std::string(1000, 'x'));
  keep(b, 10);
  EXPECT_EQ(ids("B.SAV"), (std::vector<int>{2, 10}));
  EXPECT_EQ(ReadAll(root + "/notes.txt").size(), 1000u);
  EXPECT_EQ(ReadAll(SaveFolders()[0] + "/mine.SAV").size(), 1000u);
}

// Two saves of one name in two folders have two histories; one save named
// two ways (relative, through a linked folder) has one. Names are bytes:
// PATH.TXT holds them exactly, and SaveOf gives them back.
TEST_F(VaqHistory, SavesAreKeptApartByTheirFullPath) {
  ASSERT_EQ(::mkdir(Path("steam").c_str(), 0755), 0);
  ASSERT_EQ(::mkdir(Path("wine").c_str(), 0755), 0);
  const std::string names[] = {"KAV01.SAV", "\x83Z\x81[\x83u01.SAV", "KAV01.SAV\n", " KAV01.SAV"};
  std::vector<std::string> saves;
  for (const std::string& name : names)
    for (const char* prefix : {"steam/", "wine/"}) saves.push_back(MakeSave(prefix + name, Pattern(0)));
  for (size_t i = 0; i < saves.size(); ++i) Write(saves[i], Pattern(static_cast<int>(i) + 1));
  const auto folders = SaveFolders();
  ASSERT_EQ(folders.size(), saves.size());
  for (const std::string& save : saves) {
    int found = 0;
    for (const std::string& folder : folders) {
      if (ReadAll(folder + "/PATH.TXT") != save) continue;
      ++found;
      EXPECT_EQ(folder.substr(root.size() + 1, save.size() - save.rfind('/') - 1), save.substr(save.rfind('/') + 1));
      EXPECT_EQ(VersionIds(folder), (std::vector<int>{0}));
      EXPECT_EQ(history.SaveOf(folder + "/" + VersionNames(folder)[0]), save);
    }
    EXPECT_EQ(found, 1) << save;
  }
  // The first save again, by a relative name and through a link to its folder.
  char cwd[4096];
  ASSERT_NE(::getcwd(cwd, sizeof cwd), nullptr);
  ASSERT_EQ(::chdir(Path("steam").c_str()), 0);
  history.SaveFileName = "KAV01.SAV";
  const TVaqHistoryResult relative = history.Keep();
  ASSERT_EQ(::chdir(cwd), 0);
  EXPECT_EQ(relative, hrKept);
  ASSERT_EQ(::symlink("steam", Path("linked").c_str()), 0);
  Write(Path("linked/KAV01.SAV"), Pattern(50));
  EXPECT_EQ(SaveFolders().size(), saves.size());
  for (const std::string& folder : SaveFolders())
    if (ReadAll(folder + "/PATH.TXT") == saves[0]) {
      EXPECT_EQ(VersionIds(folder), (std::vector<int>{0, 1}));
    }
}

// Keep reads the save as it is on disk, and with a stamp only that file in
// that state.
TEST_F(VaqHistory, KeepTakesTheSaveOnDiskOnlyInTheStateExpected) {
  const std::string save = MakeSave("KAV01.SAV", Pattern(1));
  history.SaveFileName = save;
  const TFileStamp stamp = CurrentFileStamp(save);
  ReplaceFileContent(save, Pattern(2).data(), 1359);
  EXPECT_EQ(history.Keep(&stamp), hrFailed);
  EXPECT_EQ(history.ErrMsg, FormatStr(ErrorText::FChanged, save));
  EXPECT_TRUE(SaveFolders().empty());
  const TFileStamp now = CurrentFileStamp(save);
  history.ErrMsg = "";
  EXPECT_EQ(history.Keep(&now), hrKept);
  EXPECT_EQ(VersionIds(OnlyFolder()), (std::vector<int>{2}));
  history.SaveFileName = Path("missing.SAV");
  EXPECT_EQ(history.Keep(), hrFailed);
  EXPECT_EQ(history.ErrMsg, FormatStr(ErrorText::FOpen, Path("missing.SAV")));
}

// A root or a save's folder that is a link, another user's or writable by
// others is not used: Keep says so and writes nothing, SaveOf reads nothing,
// and the size bound leaves such a folder alone. Readable by others is the
// user's own choice.
TEST_F(VaqHistory, AFolderThatIsNotSafeIsNotUsed) {
  const std::string save = MakeSave("KAV01.SAV", Pattern(1));
  Write(save, Pattern(2));
  const std::string folder = OnlyFolder();
  const std::string version = folder + "/" + VersionNames(folder)[0];
  const std::string elsewhere = Path("elsewhere");
  const bool asRoot = ::geteuid() == 0;
  struct Case {
    const char* what;
    std::string path;  // the folder named in the message
    const char* text;
    bool needsRoot;
    std::function<void()> make, undo;
  };
  auto chmodTo = [](const std::string& p, mode_t m) { return [p, m] { ASSERT_EQ(::chmod(p.c_str(), m), 0); }; };
  auto chownTo = [](const std::string& p, uid_t u) { return [p, u] { ASSERT_EQ(::lchown(p.c_str(), u, u), 0); }; };
  auto linkInstead = [&](const std::string& p) {
    return [p, elsewhere] {
      ASSERT_EQ(::rename(p.c_str(), elsewhere.c_str()), 0);
      ASSERT_EQ(::symlink(elsewhere.c_str(), p.c_str()), 0);
    };
  };
  auto unlink = [&](const std::string& p) {
    return [p, elsewhere] {
      ASSERT_EQ(::unlink(p.c_str()), 0);
      ASSERT_EQ(::rename(elsewhere.c_str(), p.c_str()), 0);
    };
  };
  const uid_t other = 1'000'000 + static_cast<uid_t>(::getpid());
  const Case cases[] = {
      {"the root a link", root, kLink, false, linkInstead(root), unlink(root)},
      {"the save's folder a link", folder, kLink, false, linkInstead(folder), unlink(folder)},
      {"the root writable by its group", root, kOpen, false, chmodTo(root, 0770), chmodTo(root, 0700)},
      {"the root writable by all", root, kOpen, false, chmodTo(root, 0703), chmodTo(root, 0700)},
      {"the save's folder writable by its group", folder, kOpen, false, chmodTo(folder, 0720), chmodTo(folder, 0700)},
      {"the root another user's", root, kNotOwn, true, chownTo(root, other), chownTo(root, 0)},
      {"the save's folder another user's", folder, kNotOwn, true, chownTo(folder, other), chownTo(folder, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.needsRoot && !asRoot) {
      std::printf("skipped (%s): needs root to give a folder to another user\n", c.what);
      continue;
    }
    c.make();
    const auto inside = Entries(c.path);
    history.SaveFileName = save;
    EXPECT_EQ(history.Keep(), hrNotUsed);
    EXPECT_EQ(history.ErrMsg, FormatStr(c.text, c.path));
    EXPECT_EQ(Entries(c.path), inside) << "nothing written there";
    EXPECT_EQ(history.SaveOf(version), "");
    c.undo();
    EXPECT_EQ(history.SaveOf(version), save);
  }
  // Readable by all is used.
  ASSERT_EQ(::chmod(root.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(folder.c_str(), 0755), 0);
  Write(save, Pattern(3));
  EXPECT_EQ(VersionIds(folder), (std::vector<int>{1, 2}));
  // Another user's folder in the root is neither counted nor thinned out.
  if (asRoot) {
    const std::string theirs = root + "/KAV02.SAV 00000000";
    ASSERT_EQ(::mkdir(theirs.c_str(), 0700), 0);
    for (const char* name : {"2020-01-01 00.00.00.SAV", "2020-01-01 00.00.01.SAV", "2020-01-01 00.00.02.SAV"})
      WriteFile(theirs + "/" + name, Pattern(9));
    ASSERT_EQ(::chown(theirs.c_str(), other, other), 0);
    history.MaxBytes = 1;
    Write(save, Pattern(4));
    EXPECT_EQ(VersionNames(theirs).size(), 3u);
    EXPECT_EQ(VersionIds(folder), (std::vector<int>{1, 3}));
  }
}

// A history that cannot be written is a failure, which the editor may ask
// about: a root or a save's folder without the write bit, a file in the
// root's place, a root that cannot be made.
TEST_F(VaqHistory, AHistoryThatCannotBeWrittenFails) {
  const std::string save = MakeSave("KAV01.SAV", Pattern(1));
  // A file in the root's place stops root as well.
  ASSERT_EQ(::mkdir(Path("data").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(Path("data/kavro").c_str(), 0700), 0);
  WriteFile(root, "not a folder");
  history.SaveFileName = save;
  EXPECT_EQ(history.Keep(), hrFailed);
  EXPECT_EQ(history.ErrMsg, kFailed);
  EXPECT_EQ(ReadAll(root), "not a folder");
  ASSERT_EQ(::unlink(root.c_str()), 0);

  const int rc = AsNonRoot(base, [&] {
    TVaqHistory h(nullptr);
    h.RootFolder = root;
    h.SaveFileName = save;
    // The folder above the root read-only: the root cannot be made.
    if (::chmod(Path("data/kavro").c_str(), 0500) != 0) return 1;
    if (h.Keep() != hrFailed || h.ErrMsg != kFailed) return 2;
    if (::chmod(Path("data/kavro").c_str(), 0700) != 0) return 3;
    // The root read-only: the save's folder cannot be made.
    if (::mkdir(root.c_str(), 0500) != 0) return 4;
    h.ErrMsg = "";
    if (h.Keep() != hrFailed || h.ErrMsg != kFailed) return 5;
    if (::chmod(root.c_str(), 0700) != 0 || h.Keep() != hrKept) return 6;
    // The save's folder read-only: no version can be put there.
    const auto folders = Entries(root);
    if (folders.size() != 1) return 7;
    const std::string folder = root + "/" + folders[0];
    if (::chmod(folder.c_str(), 0500) != 0) return 8;
    WriteFile(save, Pattern(2));
    h.ErrMsg = "";
    if (h.Keep() != hrFailed || h.ErrMsg != kFailed) return 9;
    if (::chmod(folder.c_str(), 0700) != 0 || h.Keep() != hrKept) return 10;
    return VersionIds(folder) == std::vector<int>{1, 2} ? 0 : 11;
  });
  EXPECT_EQ(rc, 0);
}

// The history's root: $XDG_DATA_HOME/kavro/history when it names an
// absolute folder, else in the home's .local/share.
TEST_F(VaqHistory, TheRootIsInTheUsersDataFolder) {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  const std::string savedXdg = xdg ? xdg : "", savedHome = home ? home : "";
  struct Case {
    const char* xdg;
    const char* home;
    const char* root;
  };
  const Case cases[] = {
      {"/x/share", "/h", "/x/share/kavro/history"},        {"/x/share/", "/h", "/x/share/kavro/history"},
      {"relative", "/h", "/h/.local/share/kavro/history"}, {"", "/h", "/h/.local/share/kavro/history"},
      {nullptr, "/h", "/h/.local/share/kavro/history"},
  };
  for (const Case& c : cases) {
    if (c.xdg)
      ::setenv("XDG_DATA_HOME", c.xdg, 1);
    else
      ::unsetenv("XDG_DATA_HOME");
    ::setenv("HOME", c.home, 1);
    EXPECT_EQ(VaqHistoryFolder(), c.root) << (c.xdg ? c.xdg : "(unset)");
    EXPECT_EQ(TVaqHistory(nullptr).RootFolder, c.root);
  }
  if (xdg)
    ::setenv("XDG_DATA_HOME", savedXdg.c_str(), 1);
  else
    ::unsetenv("XDG_DATA_HOME");
  if (home) ::setenv("HOME", savedHome.c_str(), 1);
}

// A kill at any moment of keeping leaves every version whole or absent, the
// first one kept; what a killed write left beside them is removed by the
// next one.
TEST_F(VaqHistory, AKillWhileKeepingLosesNothing) {
  const std::string save = MakeSave("KAV01.SAV", "");
  history.SaveFileName = save;
  history.KeepLast = 3;
  const std::string first = Pattern(0);
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(history.KeepBytes(first.data(), 1359), hrKept);
  // Kills spread over a few keeps' time.
  const auto once = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
  std::mt19937 random(12345);
  std::uniform_int_distribution<int64_t> delay(0, 4 * once.count() + 1000);
  const std::string folder = OnlyFolder();
  for (int round = 1; round <= 30; ++round) {
    SCOPED_TRACE(round);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      for (int id = round * 1000;; ++id) {
        const std::string bytes = Pattern(id);
        history.KeepBytes(bytes.data(), 1359);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    for (const std::string& name : Entries(folder)) {
      if (name == "PATH.TXT") {
        EXPECT_EQ(ReadAll(folder + "/" + name), save);
      } else if (std::regex_match(name, kVersionName)) {
        EXPECT_NE(PatternId(ReadAll(folder + "/" + name)), -1) << name << " is not a whole version";
      } else {
        EXPECT_TRUE(std::regex_match(name, kLeftover)) << name;
      }
    }
    EXPECT_EQ(VersionIds(folder).front(), 0) << "the first version stays";
  }
  // The children may have kept the 99 versions a second can name: the last
  // one is kept in a second of its own.
  for (const time_t now = std::time(nullptr); std::time(nullptr) == now;)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // A leftover as a kill between naming the new file and renaming it leaves.
  WriteFile(folder + "/.2027-01-01 18.30.12.SAV.~kavro.0123456789abcdef", "cut");
  const std::string last = Pattern(99);
  ASSERT_EQ(history.KeepBytes(last.data(), 1359), hrKept);
  for (const std::string& name : Entries(folder)) EXPECT_FALSE(std::regex_match(name, kLeftover)) << name;
  const auto ids = VersionIds(folder);
  EXPECT_EQ(ids.size(), 4u);
  EXPECT_EQ(ids.front(), 0);
  EXPECT_EQ(ids.back(), 99);
}
