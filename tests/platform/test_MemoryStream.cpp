#include "MemoryStream.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <fstream>
#include <thread>

#include "AsNonRoot.h"
#include "Exceptions.h"

namespace {
String WriteFile(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
  String path = dir.filePath(name).toStdString();
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

std::string Content(const TMemoryStream& s) {
  return std::string(reinterpret_cast<const char*>(s.Memory()), static_cast<size_t>(s.Size()));
}
}  // namespace

TEST(TMemoryStream, WriteGrowsWithZerosAndReadStopsAtTheEnd) {
  TMemoryStream s;
  s.SetPosition(3);
  s.WriteBuffer("ab", 2);
  EXPECT_EQ(s.Size(), 5);
  EXPECT_EQ(Content(s), std::string("\0\0\0ab", 5));
  EXPECT_EQ(s.Position(), 5);

  char buf[8] = {};
  s.SetPosition(4);
  EXPECT_EQ(s.Read(buf, 8), 1);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(s.Read(buf, 8), 0);
  s.SetPosition(-1);
  EXPECT_EQ(s.Read(buf, 1), 0);
  EXPECT_THROW(s.ReadBuffer(buf, 1), EReadError);
  EXPECT_THROW(s.WriteBuffer("x", 1), EWriteError);
  EXPECT_EQ(s.Size(), 5);

  // Many small writes keep every byte.
  TMemoryStream t;
  for (int i = 0; i < 100000; ++i) {
    unsigned char c = static_cast<unsigned char>(i);
    t.WriteBuffer(&c, 1);
  }
  ASSERT_EQ(t.Size(), 100000);
  EXPECT_EQ(t.Memory()[99999], static_cast<unsigned char>(99999));
}

TEST(TMemoryStream, SetSizeAndSeek) {
  TMemoryStream s;
  s.WriteBuffer("hello", 5);
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  s.SetSize(4);
  EXPECT_EQ(Content(s), std::string("he\0\0", 4));
  EXPECT_EQ(s.Seek(-1, soFromEnd), 3);
  EXPECT_EQ(s.Seek(-2, soFromCurrent), 1);
  EXPECT_THROW(s.SetSize(int64_t{TMemoryStream::MaxSize} + 1), EMemoryStreamError);
  EXPECT_EQ(s.Size(), 4);
  s.Clear();
  EXPECT_EQ(s.Size(), 0);
}

TEST(TMemoryStream, LoadAndSaveFiles) {
  QTemporaryDir dir;
  std::string bytes;
  for (int i = 0; i < 5000; ++i) bytes += static_cast<char>(i * 7);
  String path = WriteFile(dir, "in.bin", bytes);

  TMemoryStream s;
  s.LoadFromFile(path);
  EXPECT_EQ(Content(s), bytes);
  EXPECT_EQ(s.Position(), 0);

  String out = dir.filePath("out.bin").toStdString();
  s.SaveToFile(out);
  std::ifstream in(out, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), bytes);
}

TEST(TMemoryStream, FailedLoadLeavesTheStreamAsItWas) {
  QTemporaryDir dir;
  TMemoryStream s;
  s.WriteBuffer("keep", 4);
  const String missing = dir.filePath("missing.sav").toStdString();
  const String directory = dir.path().toStdString();
  for (const String& name : {missing, directory, String()}) {
    try {
      s.LoadFromFile(name);
      ADD_FAILURE() << name;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message, "ﾌｧｲﾙ " + name + " は開けません");
    }
    EXPECT_EQ(Content(s), "keep");
  }
  // A file without a read bit, as a user whom that stops (root reads everything).
  const String locked = WriteFile(dir, "locked", "x");
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  EXPECT_EQ(AsNonRoot(dir.path().toStdString(),
                      [&] {
                        try {
                          s.LoadFromFile(locked);
                          return 1;  // loaded
                        } catch (const EFOpenError& e) {
                          if (e.Message != "ﾌｧｲﾙ " + locked + " は開けません") return 2;
                        }
                        return Content(s) == "keep" ? 0 : 3;  // 3: the stream changed
                      }),
            0);
  // A directory that cannot be written to: the create error names the file.
  try {
    s.SaveToFile(missing + "/sub");
    ADD_FAILURE();
  } catch (const EFCreateError& e) {
    EXPECT_EQ(e.Message, "ﾌｧｲﾙ " + missing + "/sub を作成できません");
  }
}

// Loading from an open file reads what it holds to its end, but never more
// than the limit and one byte: a file that holds more is refused and the
// stream keeps what it had. A pipe has no size to go by, as a file that grows
// after its size was taken.
TEST(TMemoryStream, LoadFromHandleReadsNoMoreThanTheLimitAndOneByte) {
  struct Case {
    size_t held;
    int64_t limit;
    bool loads;
  };
  for (const Case c : {Case{0, 10, true}, Case{10, 10, true}, Case{11, 10, false}, Case{100'000, 4096, false},
                       Case{70'000, 70'000, true}}) {
    SCOPED_TRACE(std::to_string(c.held) + " bytes, limit " + std::to_string(c.limit));
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::string bytes(c.held, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7);
    std::thread writer([&] {
      size_t done = 0;
      while (done < bytes.size()) {
        const ssize_t n = ::write(fds[1], bytes.data() + done, bytes.size() - done);
        if (n <= 0) break;  // the reader has gone
        done += static_cast<size_t>(n);
      }
      ::close(fds[1]);
    });
    TMemoryStream s;
    s.WriteBuffer("old", 3);
    EXPECT_EQ(s.LoadFromHandle(fds[0], c.limit), c.loads);
    EXPECT_EQ(Content(s), c.loads ? bytes : "old");
    // What was left unread: everything after limit + 1 bytes.
    char rest[65536];
    size_t left = 0;
    for (ssize_t n; (n = ::read(fds[0], rest, sizeof rest)) > 0;) left += static_cast<size_t>(n);
    EXPECT_EQ(left, c.loads ? 0 : c.held - static_cast<size_t>(c.limit) - 1);
    ::close(fds[0]);
    writer.join();
  }
  // A file read from its current position.
  QTemporaryDir dir;
  const String path = WriteFile(dir, "KAV01.SAV", "0123456789");
  const int fd = ::open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::lseek(fd, 4, SEEK_SET), 4);
  TMemoryStream s;
  EXPECT_TRUE(s.LoadFromHandle(fd, 1024));
  EXPECT_EQ(Content(s), "456789");
  EXPECT_EQ(s.Position(), 0);
  EXPECT_THROW(s.LoadFromHandle(-1, 10), EReadError);
  EXPECT_EQ(Content(s), "456789");
  ::close(fd);
  // And another stream's whole content, whatever its position.
  TMemoryStream t;
  t.SetPosition(5);
  t.LoadFromStream(s);
  EXPECT_EQ(Content(t), "456789");
  EXPECT_EQ(t.Position(), 0);
}

// A load held to a size range refuses, by the size of the file it opened,
// what falls outside it, and leaves the stream as it was; what it opened is
// what it reports, and what is not a regular file is "cannot be opened",
// before any size is looked at (a FIFO without a writer does not stop it).
TEST(TMemoryStream, LoadWithinASizeRangeChecksTheFileThatWasOpened) {
  QTemporaryDir dir;
  struct Case {
    size_t held;
    TFileLoad result;
  };
  for (const Case c : {Case{0, flTooShort}, Case{3, flTooShort}, Case{4, flLoaded}, Case{6, flLoaded},
                       Case{7, flTooLarge}, Case{100'000, flTooLarge}}) {
    SCOPED_TRACE(std::to_string(c.held) + " bytes");
    std::string bytes(c.held, '\0');
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>('a' + i % 26);
    const String path = WriteFile(dir, "KAV01.SAV", bytes);
    TMemoryStream s;
    s.WriteBuffer("old", 3);
    struct stat opened {};
    EXPECT_EQ(s.LoadFromFile(path, 4, 6, &opened), c.result);
    EXPECT_EQ(Content(s), c.result == flLoaded ? bytes : "old");
    struct stat now {};
    ASSERT_EQ(::stat(path.c_str(), &now), 0);
    EXPECT_EQ(opened.st_ino, now.st_ino);
    EXPECT_EQ(opened.st_size, static_cast<off_t>(c.held));
  }
  const String fifo = dir.filePath("fifo").toStdString();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const String& name : {dir.filePath("missing").toStdString(), dir.path().toStdString(), fifo}) {
    TMemoryStream s;
    s.WriteBuffer("old", 3);
    try {
      s.LoadFromFile(name, 0, 10);
      ADD_FAILURE() << name;
    } catch (const EFOpenError& e) {
      EXPECT_EQ(e.Message, "ﾌｧｲﾙ " + name + " は開けません");
    }
    EXPECT_EQ(Content(s), "old");
  }
}
