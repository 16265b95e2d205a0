#include "vaqfileio.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryDir>
#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>

#include "FailingFsync.h"
#include "ReadFile.h"

namespace {

// The stream is a temporary, so it is flushed and closed by the end of its statement, and the file
// is complete before the path is returned. A name with a folder in it needs that folder to exist
// already.
String WriteFile(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
  String path = dir.filePath(name).toStdString();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A save-sized file whose byte i is (i * 31 + 7) mod 256.
std::string Pattern(size_t n) {
  std::string s(n, '\0');
  // The cast keeps the low byte: i = 9 gives 286, stored as 30. As 31 is odd, 256 neighbouring
  // bytes all differ, so content shifted by a few bytes cannot compare equal.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 31 + 7);
  return s;
}

// gtest builds a new fixture for each test, so a test starts with an empty folder and an unused
// dump, and no ErrMsg, Offset or stamp carries over.
class VaqFileDump : public ::testing::Test {
 protected:
  // Temporary files left in the directory by interrupted saves.
  int Strays() const {
    // Hidden is needed because the temporary names begin with a dot; without it QDir would pass
    // over them and the count would be 0 whatever was left.
    return static_cast<int>(
        QDir(dir.path()).entryList({"*.~kavro.*"}, QDir::Files | QDir::Hidden | QDir::System).size());
  }
  String Path(const char* name) const { return dir.filePath(name).toStdString(); }

  QTemporaryDir dir;
  TVaqFileDump dump{nullptr};
};

}  // namespace

TEST_F(VaqFileDump, StartsEmptyAndWorksOnTheEmptyImage) {
  EXPECT_EQ(dump.FileName, "");
  EXPECT_EQ(dump.Offset, 0);
  EXPECT_EQ(dump.ErrMsg, "");
  EXPECT_EQ(dump.GetSize(), 0);
  EXPECT_EQ(dump.ReadULong(0), 0u);
  // One byte at position 2 of an empty image makes it 2 + 1 = 3 bytes long.
  dump.WriteUChar(9, 2);
  EXPECT_EQ(dump.GetSize(), 3);
  EXPECT_EQ(dump.ReadUChar(2), 9);
  EXPECT_EQ(dump.ErrMsg, "");
}

TEST_F(VaqFileDump, SaveAfterLoadReproducesTheFileByteForByte) {
  // The sizes grow from round to round, so each Load must replace the shorter image before it;
  // from the second round on, Save also replaces an existing copy.SAV.
  for (size_t size : {size_t{0}, size_t{1}, size_t{1359}, size_t{70000}}) {
    const std::string bytes = Pattern(size);
    dump.FileName = WriteFile(dir, "KAV01.SAV", bytes);
    ASSERT_TRUE(dump.Load()) << dump.ErrMsg;
    EXPECT_EQ(dump.GetSize(), static_cast<int32_t>(size));
    // Save goes by FileName as it is at that moment, so changing it after Load writes the same
    // image to another file.
    dump.FileName = dir.filePath("copy.SAV").toStdString();
    ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
    EXPECT_EQ(ReadAll(dump.FileName), bytes) << size;
  }
  EXPECT_EQ(dump.ErrMsg, "");
}

// Modified: other bytes in the image than those last read or written. A
// value written back to what it was is no change; a failed Save leaves the
// change unwritten, a good one writes it.
TEST_F(VaqFileDump, ModifiedIsAnImageOtherThanTheBytesLastReadOrWritten) {
  EXPECT_FALSE(dump.Modified());
  dump.WriteUChar(1, 0);
  EXPECT_FALSE(dump.Modified());  // nothing read yet
  dump.FileName = WriteFile(dir, "KAV01.SAV", Pattern(1359));
  ASSERT_TRUE(dump.Load());
  EXPECT_FALSE(dump.Modified());
  const unsigned char old = dump.ReadUChar(100);
  dump.WriteUChar(old + 1, 100);
  EXPECT_TRUE(dump.Modified());
  dump.WriteUChar(old, 100);
  EXPECT_FALSE(dump.Modified());
  dump.WriteUChar(0, 1359);  // one byte longer
  EXPECT_TRUE(dump.Modified());
  const String saved = dump.FileName;
  dump.FileName = Path("no/such/folder/KAV01.SAV");
  EXPECT_FALSE(dump.Save());
  EXPECT_TRUE(dump.Modified());
  dump.FileName = saved;
  ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
  EXPECT_FALSE(dump.Modified());
  TMemoryStream other;
  const std::string bytes = Pattern(1400);
  other.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  ASSERT_TRUE(dump.LoadFromStream(other));
  EXPECT_FALSE(dump.Modified());
}

TEST_F(VaqFileDump, TypedAccessIsLittleEndianRelativeToOffset) {
  std::string bytes = Pattern(1359);
  bytes[1238] = '\x0e';
  bytes[100] = '\xff';
  bytes[200] = '\x34', bytes[201] = '\x12';
  // Low byte first, this is 0x92345678. Its top bit is set, so the unsigned reads give 2452903544
  // and the signed ones -1842063752.
  bytes[300] = '\x78', bytes[301] = '\x56', bytes[302] = '\x34', bytes[303] = '\x92';
  dump.FileName = WriteFile(dir, "KAV01.SAV", bytes);
  ASSERT_TRUE(dump.Load());

  // 1224 + 14 = 1238, the byte set to 0x0e above.
  dump.Offset = 1224;
  EXPECT_EQ(dump.ReadUChar(14), 0x0e);
  dump.Offset = 0;
  EXPECT_EQ(dump.ReadUChar(100), 255);
  EXPECT_EQ(dump.ReadChar(100), -1);
  EXPECT_EQ(dump.ReadUShort(200), 0x1234);
  EXPECT_EQ(dump.ReadShort(200), 0x1234);
  EXPECT_EQ(dump.ReadULong(300), 0x92345678u);
  EXPECT_EQ(dump.ReadUInt(300), 0x92345678u);
  EXPECT_EQ(dump.ReadLong(300), static_cast<int32_t>(0x92345678u));
  EXPECT_EQ(dump.ReadInt(300), static_cast<int32_t>(0x92345678u));
  // 250 - 50 = 200: a negative position is valid as long as its sum with Offset lies in the image.
  dump.Offset = 250;
  EXPECT_EQ(dump.ReadUShort(-50), 0x1234);

  // Writes store the low bytes of their value and touch nothing else.
  struct Case {
    // Lambdas without captures convert to plain function pointers, so one table can hold writers
    // of different value types.
    void (*write)(TVaqFileDump&, int32_t);
    int width;
    uint32_t stored;
  };
  // Values too wide for their field lose the high bits: 300 is stored as 300 - 256 = 44, and
  // 0x12345 as 0x2345.
  const Case cases[] = {
      {[](TVaqFileDump& d, int32_t p) { d.WriteUChar(300, p); }, 1, 44},
      {[](TVaqFileDump& d, int32_t p) { d.WriteChar(-1, p); }, 1, 0xff},
      {[](TVaqFileDump& d, int32_t p) { d.WriteUShort(0x12345, p); }, 2, 0x2345},
      {[](TVaqFileDump& d, int32_t p) { d.WriteShort(-2, p); }, 2, 0xfffe},
      {[](TVaqFileDump& d, int32_t p) { d.WriteULong(0xdeadbeef, p); }, 4, 0xdeadbeef},
      {[](TVaqFileDump& d, int32_t p) { d.WriteUInt(7, p); }, 4, 7},
      {[](TVaqFileDump& d, int32_t p) { d.WriteLong(-3, p); }, 4, 0xfffffffd},
      {[](TVaqFileDump& d, int32_t p) { d.WriteInt(INT32_MIN, p); }, 4, 0x80000000},
  };
  // Position 1 then means byte 1001, an odd address for the wider writes too. Offset is set once,
  // as Load leaves it alone.
  dump.Offset = 1000;
  for (const auto& c : cases) {
    // Loading again drops the write of the previous round, which is why FileName is set back to
    // KAV01.SAV at the end of the loop.
    ASSERT_TRUE(dump.Load());
    c.write(dump, 1);
    std::string expect = bytes;
    // Builds the expected bytes low end first: 0x2345 puts 0x45 at 1001 and 0x23 at 1002.
    // Comparing the whole file also catches a write that spills over its width.
    for (int i = 0; i < c.width; ++i) expect[1001 + i] = static_cast<char>(c.stored >> (8 * i));
    dump.FileName = dir.filePath("w.SAV").toStdString();
    ASSERT_TRUE(dump.Save());
    EXPECT_EQ(ReadAll(dump.FileName), expect) << c.width << " " << c.stored;
    dump.FileName = dir.filePath("KAV01.SAV").toStdString();
  }
  EXPECT_EQ(dump.ErrMsg, "");
}

TEST_F(VaqFileDump, ReadsOutsideTheImageYieldZeroForMissingBytes) {
  dump.FileName = WriteFile(dir, "s", "\x11\x22\x33");
  ASSERT_TRUE(dump.Load());
  // Positions 1 to 4 hold 22 33 and two missing bytes, read as 00: 0x00003322.
  EXPECT_EQ(dump.ReadULong(1), 0x3322u);        // two bytes past the end
  // Positions -2 to 1 give 00 00 11 22, so the bytes that exist land in the high half.
  EXPECT_EQ(dump.ReadULong(-2), 0x2211'0000u);  // two bytes before the start
  EXPECT_EQ(dump.ReadUChar(3), 0);
  EXPECT_EQ(dump.ReadUChar(-1), 0);
  dump.Offset = INT32_MAX;  // Offset + pos beyond 32 bits must not wrap
  EXPECT_EQ(dump.ReadUChar(INT32_MAX), 0);
  dump.Offset = INT32_MIN;
  // The true sum is -4294967296; cut to 32 bits it would be 0 and wrongly find the 0x11 there.
  EXPECT_EQ(dump.ReadUChar(INT32_MIN), 0);
  EXPECT_EQ(dump.ReadUChar(0), 0);
  dump.Offset = -1;
  EXPECT_EQ(dump.ReadUChar(1), 0x11);
  // Unlike writes, reads outside the image neither grow it nor set an error.
  EXPECT_EQ(dump.GetSize(), 3);
  EXPECT_EQ(dump.ErrMsg, "");
}

TEST_F(VaqFileDump, WritesBeyondTheEndZeroFillAndBeforeTheStartAreRefused) {
  dump.FileName = WriteFile(dir, "s", "\x11\x22");
  ASSERT_TRUE(dump.Load());
  // Two bytes at position 4 make the size 6, and the gap at 2 and 3 is filled with zeros.
  dump.WriteUShort(0xbbaa, 4);
  EXPECT_EQ(dump.GetSize(), 6);
  EXPECT_EQ(dump.ReadULong(0), 0x00002211u);
  EXPECT_EQ(dump.ReadUShort(4), 0xbbaa);
  EXPECT_EQ(dump.ErrMsg, "");

  // The write would cover bytes -1 and 0. It is refused whole: byte 0, though inside the image,
  // keeps its 0x11.
  dump.WriteUShort(0xffff, -1);
  EXPECT_EQ(dump.ErrMsg, "ｽﾄﾘｰﾑへの書き込みｴﾗｰ");
  EXPECT_EQ(dump.ReadUChar(0), 0x11);
  EXPECT_EQ(dump.GetSize(), 6);

  dump.ErrMsg.clear();
  // The byte would go to 2147483647 + 1, beyond what a signed 32-bit size can count, so the write
  // fails and the size stays 6.
  dump.Offset = INT32_MAX;  // an image past a signed 32-bit size
  dump.WriteUChar(1, 1);
  EXPECT_EQ(dump.ErrMsg, "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました");
  EXPECT_EQ(dump.GetSize(), 6);
}

TEST_F(VaqFileDump, FailedLoadKeepsTheImageAndReportsTheOpenError) {
  dump.FileName = WriteFile(dir, "KAV01.SAV", "\x05\x06");
  ASSERT_TRUE(dump.Load());
  const String missing = dir.filePath("KAV09.SAV").toStdString();
  struct Case {
    String name, message;
  };
  // A missing file, an empty name and a folder share one text; the empty name leaves two blanks in
  // a row in it.
  const Case cases[] = {
      {missing, "ﾌｧｲﾙ " + missing + " は開けません"},
      {"", "ﾌｧｲﾙ  は開けません"},
      {dir.path().toStdString(), "ﾌｧｲﾙ " + dir.path().toStdString() + " は開けません"},
  };
  for (const auto& c : cases) {
    dump.FileName = c.name;
    EXPECT_FALSE(dump.Load());
    EXPECT_EQ(dump.ErrMsg, c.message);
    EXPECT_EQ(dump.GetSize(), 2);
    EXPECT_EQ(dump.ReadUChar(1), 6);
  }
  // Success leaves the last error text alone.
  dump.FileName = dir.filePath("KAV01.SAV").toStdString();
  EXPECT_TRUE(dump.Load());
  EXPECT_TRUE(dump.Save());
  EXPECT_EQ(dump.ErrMsg, cases[2].message);
}

// Opening a pipe for reading normally blocks until a writer comes. None does here, so a Load that
// opened it that way would hang the test.
TEST_F(VaqFileDump, FifoIsRefusedWithoutWaiting) {
  const String fifo = dir.filePath("pipe").toStdString();
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  dump.FileName = fifo;
  EXPECT_FALSE(dump.Load());
  EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + fifo + " は開けません");
}

TEST_F(VaqFileDump, ReadCutShortKeepsTheImage) {
  // Files under /sys claim a size of a page and hold fewer bytes.
  const String sysfs = "/sys/kernel/mm/transparent_hugepage/enabled";
  struct stat st {};
  // The test needs a file whose content ends before its claimed size; where the system has none,
  // it is skipped.
  if (stat(sysfs.c_str(), &st) != 0 || st.st_size <= 100) GTEST_SKIP() << "no sysfs file";
  dump.FileName = WriteFile(dir, "s", "\x01");
  ASSERT_TRUE(dump.Load());
  dump.FileName = sysfs;
  EXPECT_FALSE(dump.Load());
  EXPECT_EQ(dump.ErrMsg, "ｽﾄﾘｰﾑからの読み込みｴﾗｰ");
  EXPECT_EQ(dump.GetSize(), 1);
}

TEST_F(VaqFileDump, EmptyFileLoadsAndSavesEmpty) {
  dump.FileName = WriteFile(dir, "e", "");
  ASSERT_TRUE(dump.Load());
  EXPECT_EQ(dump.GetSize(), 0);
  dump.FileName = dir.filePath("e2").toStdString();
  ASSERT_TRUE(dump.Save());
  struct stat st {};
  ASSERT_EQ(stat(dump.FileName.c_str(), &st), 0);
  EXPECT_EQ(st.st_size, 0);
}

TEST_F(VaqFileDump, SaveThatCannotCreateReportsTheCreateError) {
  // Save does not make missing folders.
  dump.FileName = dir.filePath("no/such/dir/KAV01.SAV").toStdString();
  EXPECT_FALSE(dump.Save());
  EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + dump.FileName + " を作成できません");
}

TEST_F(VaqFileDump, SaveKeepsTheFilesPermissionBits) {
  dump.FileName = WriteFile(dir, "KAV01.SAV", Pattern(1359));
  ASSERT_TRUE(dump.Load());
  dump.WriteUChar(99, 1238);
  // 0200 lets nobody read the file, so for an ordinary user a save that had to read the old
  // content would fail here.
  for (mode_t mode : {0640, 0604, 0200, 0755}) {
    ASSERT_EQ(::chmod(dump.FileName.c_str(), mode), 0);
    dump.SetStamp(CurrentFileStamp(dump.FileName));  // the change is the test's own
    ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
    struct stat st {};
    ASSERT_EQ(::stat(dump.FileName.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
  }
  // A new file gets the usual mode: 0666 less the umask.
  const mode_t old = ::umask(027);
  dump.FileName = Path("new.SAV");
  // The result is kept and checked only after the umask is restored: a failing ASSERT leaves the
  // test at once, and the umask belongs to the whole process.
  const bool saved = dump.Save();
  ::umask(old);
  ASSERT_TRUE(saved) << dump.ErrMsg;
  struct stat st {};
  ASSERT_EQ(::stat(dump.FileName.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadAll(dump.FileName)[1238], 99);
  EXPECT_EQ(Strays(), 0);
}

TEST_F(VaqFileDump, SaveKeepsTheFilesOwner) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file another owner";
  dump.FileName = WriteFile(dir, "KAV01.SAV", Pattern(1359));
  ASSERT_TRUE(dump.Load());
  dump.WriteUChar(99, 1238);
  ASSERT_EQ(::chown(dump.FileName.c_str(), 1234, 5678), 0);
  dump.SetStamp(CurrentFileStamp(dump.FileName));  // the change is the test's own
  ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
  struct stat st {};
  ASSERT_EQ(::stat(dump.FileName.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 5678u);
  EXPECT_EQ(ReadAll(dump.FileName)[1238], 99);
}

TEST_F(VaqFileDump, SaveWritesThroughASymbolicLinkToItsTarget) {
  ASSERT_EQ(::mkdir(Path("real").c_str(), 0755), 0);
  const String real = WriteFile(dir, "real/KAV01.SAV", Pattern(1359));
  ASSERT_EQ(::chmod(real.c_str(), 0600), 0);
  const String link = Path("KAV01.SAV");
  // A relative link target is resolved from the link's own folder, not from the working directory.
  ASSERT_EQ(::symlink("real/KAV01.SAV", link.c_str()), 0);
  dump.FileName = link;
  ASSERT_TRUE(dump.Load());
  dump.WriteUChar(0xab, 0);
  ASSERT_TRUE(dump.Save()) << dump.ErrMsg;
  struct stat st {};
  // lstat looks at the link itself, which shows that the save did not put a regular file in its
  // place.
  ASSERT_EQ(::lstat(link.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  std::string expect = Pattern(1359);
  expect[0] = '\xab';
  EXPECT_EQ(ReadAll(real), expect);
  ASSERT_EQ(::stat(real.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Strays(), 0);
  // Strays sees only the top folder, so the folder of the link's target needs its own look.
  EXPECT_EQ(QDir(QString::fromStdString(Path("real"))).entryList({"*.~kavro.*"}, QDir::Files | QDir::Hidden).size(), 0);
}

TEST_F(VaqFileDump, SaveOverAReadOnlyFileOrADirectoryReportsTheCreateError) {
  const std::string old = Pattern(1359);
  const String ro = WriteFile(dir, "KAV01.SAV", old);
  ASSERT_EQ(::symlink("KAV01.SAV", Path("link.SAV").c_str()), 0);
  ASSERT_EQ(::mkdir(Path("adir").c_str(), 0755), 0);
  dump.FileName = ro;
  ASSERT_TRUE(dump.Load());
  dump.WriteUChar(0, 5);
  // None of these modes has a write bit. The refusal must come from the mode itself, since root
  // could write anyway and a rename needs rights on the folder only.
  for (mode_t mode : {0444, 0400, 0000}) {
    ASSERT_EQ(::chmod(ro.c_str(), mode), 0);
    // The error text carries the name as given, so for the link it is the link's name and not its
    // target's.
    for (const String& name : {ro, Path("link.SAV"), Path("adir")}) {
      dump.FileName = name;
      dump.SetStamp({});  // no check: the mode is the test's own change
      EXPECT_FALSE(dump.Save()) << name;
      EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + name + " を作成できません");
    }
    struct stat st {};
    ASSERT_EQ(::stat(ro.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, mode);
    EXPECT_EQ(ReadAllOfAnyMode(ro), old);
  }
  EXPECT_EQ(Strays(), 0);
}

TEST_F(VaqFileDump, SaveCutShortByAFileSizeLimitKeepsTheFile) {
  const std::string old = Pattern(1359);
  const String target = WriteFile(dir, "KAV01.SAV", old);
  // The size limit holds for a whole process, and a lowered hard limit cannot be raised again
  // without privileges, so only a child takes it on.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TVaqFileDump big(nullptr);
    big.WriteUChar(1, 99'999);  // a 100,000-byte image
    big.FileName = target;
    const struct rlimit limit = {20'000, 20'000};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    // _exit skips destructors, so the child does not delete the temporary folder the parent still
    // has to examine.
    if (big.Save()) _exit(1);
    if (big.ErrMsg != "ｽﾄﾘｰﾑへの書き込みｴﾗｰ") _exit(2);
    // A write beyond the limit raises SIGXFSZ, which kills by default. Save has to survive it and
    // then leave the signal's handling as it found it.
    struct sigaction now {};
    ::sigaction(SIGXFSZ, nullptr, &now);
    _exit(now.sa_handler == SIG_DFL ? 0 : 3);  // the default is back
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: saved, 2: wrong text, 3: SIGXFSZ left ignored";
  EXPECT_EQ(ReadAll(target), old);
  EXPECT_EQ(Strays(), 0);
}

// A child saves two contents by turns, and is killed at random moments. Each
// time, the file must hold one of the two whole; a kill may leave at most one
// temporary file behind (see ReplaceFileContent).
TEST_F(VaqFileDump, KilledWhileSavingLeavesTheOldOrTheNewContent) {
  // The two contents differ in length, 12388 and 20487 bytes, as well as in bytes, so a cut or
  // mixed file equals neither.
  const std::string one = Pattern(3 * 4096 + 100);
  std::string two(5 * 4096 + 7, '\0');
  for (size_t i = 0; i < two.size(); ++i) two[i] = static_cast<char>(255 - i % 251);
  const String source1 = WriteFile(dir, "one.src", one);
  const String source2 = WriteFile(dir, "two.src", two);
  const String target = WriteFile(dir, "KAV01.SAV", one);

  // The fixed seed repeats the same delays of 0 to 5999 microseconds; where in a save a kill lands
  // still varies with scheduling.
  std::mt19937 random(20240601);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  int kills = 0, sawOne = 0, sawTwo = 0;
  while (kills < 300 && std::chrono::steady_clock::now() < deadline) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      TVaqFileDump a(nullptr), b(nullptr);
      a.FileName = source1;
      b.FileName = source2;
      // The contents come from the two source files, never from the target that the kills
      // interrupt.
      if (!a.Load() || !b.Load()) _exit(2);
      a.FileName = b.FileName = target;
      for (;;) {
        // Each overwrites what the other wrote: neither checks the file.
        a.SetStamp({});
        b.SetStamp({});
        if (!a.Save() || !b.Save()) _exit(3);
      }
    }
    ::usleep(random() % 6000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that exits by itself had a failing Load (2) or Save (3).
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child stopped by itself: " << WEXITSTATUS(status);
    ++kills;
    const std::string now = ReadAll(target);
    ASSERT_TRUE(now == one || now == two) << "after kill " << kills << ": " << now.size() << " bytes";
    ++(now == one ? sawOne : sawTwo);
    ASSERT_LE(Strays(), kills);
  }
  EXPECT_GE(kills, 100);
  // The target begins with the first content, so only a completed save can show the second.
  EXPECT_GT(sawTwo, 0);  // the child did save
  std::cout << kills << " kills: " << sawOne << " times the first content, " << sawTwo << " times the second, "
            << Strays() << " temporary files left\n";
  // The next save of the file removes what the killed ones left.
  TVaqFileDump next(nullptr);
  next.FileName = source1;
  ASSERT_TRUE(next.Load());
  next.FileName = target;
  ASSERT_TRUE(next.Save());
  EXPECT_EQ(Strays(), 0);
  EXPECT_EQ(ReadAll(target), one);
}

// "Changed since it was read" means other bytes, or another file under the
// name. A save whose mode or times alone changed (made read-only and
// writable again, touched, the same bytes written again in place) is none:
// Changed says so and keeps the new stamp, and Save, asked first or not,
// writes against it. Other bytes, or a new file renamed over the save even
// with the same bytes, or none left, is a change: Save writes nothing.
TEST_F(VaqFileDump, ChangedMeansOtherBytesOrAnotherFile) {
  const std::string read = Pattern(1359);
  struct Case {
    const char* what;
    std::function<void(const String&)> change;
    bool changed;
  };
  const Case cases[] = {
      {"made read-only and writable again",
       [](const String& p) {
         ASSERT_EQ(::chmod(p.c_str(), 0444), 0);
         ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
       },
       false},
      {"touched", [](const String& p) { ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), nullptr, 0), 0); }, false},
      {"the same bytes written again in place",
       [&](const String& p) { std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << read; }, false},
      {"other bytes in place",
       [](const String& p) { std::fstream(p, std::ios::in | std::ios::out | std::ios::binary) << "THE GAME"; }, true},
      {"grown", [](const String& p) { std::ofstream(p, std::ios::app | std::ios::binary) << "more"; }, true},
      {"replaced by a rename, with the same bytes",
       [&](const String& p) {
         std::ofstream(p + ".new", std::ios::binary) << read;
         ASSERT_EQ(::rename((p + ".new").c_str(), p.c_str()), 0);
       },
       true},
      {"removed", [](const String& p) { ASSERT_EQ(::unlink(p.c_str()), 0); }, true},
  };
  for (const Case& c : cases) {
    for (const bool askFirst : {true, false}) {
      SCOPED_TRACE(std::string(c.what) + (askFirst ? ", asked first" : ", saved at once"));
      const String p = WriteFile(dir, "KAV01.SAV", read);
      ASSERT_EQ(::chmod(p.c_str(), 0644), 0);
      const struct timespec old[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
      ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), old, 0), 0);  // so that any change shows in the times
      TVaqFileDump d(nullptr);
      d.FileName = p;
      ASSERT_TRUE(d.Load());
      d.WriteUChar(77, 1224);  // the image's edits are not what was read
      c.change(p);
      const bool there = ::access(p.c_str(), F_OK) == 0;
      const std::string before = there ? ReadAll(p) : std::string();
      if (askFirst) {
        EXPECT_EQ(d.Changed(), c.changed);
        if (!c.changed) {
          EXPECT_TRUE(SameStamp(d.Stamp(), CurrentFileStamp(p)));
          EXPECT_FALSE(d.Changed());
        }
      }
      EXPECT_EQ(d.Save(), !c.changed);
      if (c.changed) {
        EXPECT_EQ(d.ErrMsg, "ﾌｧｲﾙ " + p + " は読み込んだ後に変更されています。");
        EXPECT_EQ(::access(p.c_str(), F_OK) == 0, there);
        if (there) {
          EXPECT_EQ(ReadAll(p), before);
        }
      } else {
        EXPECT_EQ(static_cast<unsigned char>(ReadAll(p)[1224]), 77);
        EXPECT_TRUE(SameStamp(d.Stamp(), CurrentFileStamp(p)));
        // Written, the file is the image's: nothing has changed since.
        EXPECT_FALSE(d.Changed());
      }
      ::unlink(p.c_str());
      EXPECT_EQ(Strays(), 0);
    }
  }
}

// A folder that cannot be flushed after the rename is a failed save, with a
// text that says the new content is in place but may not be on the disk.
TEST_F(VaqFileDump, SaveWhoseFolderCannotBeFlushedFails) {
  const String target = WriteFile(dir, "KAV01.SAV", Pattern(1359));
  dump.FileName = target;
  ASSERT_TRUE(dump.Load());
  dump.WriteUChar(77, 1224);
  // The switch is global: it is set back to 0 right after Save, before any check, so that later
  // tests flush normally.
  FailFolderSync = EIO;
  const bool saved = dump.Save();
  FailFolderSync = 0;
  EXPECT_FALSE(saved);
  EXPECT_EQ(dump.ErrMsg, "ﾌｧｲﾙ " + target + " は書き換えましたが、ﾃﾞｨｽｸに書き込まれていないおそれがあります");
  EXPECT_EQ(static_cast<unsigned char>(ReadAll(target)[1224]), 77);
}
