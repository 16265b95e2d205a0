#include "MemoryStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "Exceptions.h"
#include "FileDescriptor.h"

TMemoryStream::~TMemoryStream() { std::free(FMemory); }

int64_t TMemoryStream::Seek(int64_t offset, TSeekOrigin origin) {
  switch (origin) {
    case soFromBeginning: FPosition = offset; break;
    case soFromCurrent: FPosition += offset; break;
    case soFromEnd: FPosition = FSize + offset; break;
  }
  return FPosition;
}

void TMemoryStream::Reserve(int64_t capacity) {
  if (capacity <= FCapacity) return;
  if (capacity > MaxSize) throw EMemoryStreamError();
  // Grow by at least a quarter so that a run of small writes stays linear.
  int64_t grown = FCapacity + FCapacity / 4;
  if (grown > capacity && grown <= MaxSize) capacity = grown;
  void* p = std::realloc(FMemory, static_cast<size_t>(capacity));
  if (!p) throw EMemoryStreamError();
  FMemory = static_cast<uint8_t*>(p);
  FCapacity = capacity;
}

void TMemoryStream::SetSize(int64_t size) {
  if (size < 0) size = 0;
  if (size > FSize) {
    Reserve(size);
    std::memset(FMemory + FSize, 0, static_cast<size_t>(size - FSize));
  }
  FSize = size;
  if (FPosition > FSize) FPosition = FSize;
}

void TMemoryStream::Clear() {
  std::free(FMemory);
  FMemory = nullptr;
  FSize = FCapacity = FPosition = 0;
}

void TMemoryStream::Adopt(uint8_t* memory, int64_t size) {
  std::free(FMemory);
  FMemory = memory;
  FSize = FCapacity = size;
  FPosition = 0;
}

int64_t TMemoryStream::Read(void* buffer, int64_t count) {
  if (count <= 0 || FPosition < 0 || FPosition >= FSize) return 0;
  int64_t n = FSize - FPosition < count ? FSize - FPosition : count;
  std::memcpy(buffer, FMemory + FPosition, static_cast<size_t>(n));
  FPosition += n;
  return n;
}

int64_t TMemoryStream::Write(const void* buffer, int64_t count) {
  if (count <= 0) return 0;
  if (FPosition < 0) throw EWriteError();
  int64_t end = FPosition + count;
  if (end > FSize) {
    int64_t oldSize = FSize;
    Reserve(end);
    if (FPosition > oldSize) std::memset(FMemory + oldSize, 0, static_cast<size_t>(FPosition - oldSize));
    FSize = end;
  }
  std::memcpy(FMemory + FPosition, buffer, static_cast<size_t>(count));
  FPosition = end;
  return count;
}

void TMemoryStream::ReadBuffer(void* buffer, int64_t count) {
  if (count != 0 && Read(buffer, count) != count) throw EReadError();
}

void TMemoryStream::WriteBuffer(const void* buffer, int64_t count) {
  if (count != 0 && Write(buffer, count) != count) throw EWriteError();
}

namespace {

// Every load of a file opens it here and checks what was opened: only
// regular files, a directory, a device or a pipe is "cannot be opened"
// (O_NONBLOCK keeps the open of a pipe from waiting for a writer, O_NOCTTY a
// terminal from becoming the program's).
Fd OpenRegularFile(const String& fileName, struct stat& st) {
  Fd file(::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || !S_ISREG(st.st_mode)) throw EFOpenError(fileName);
  return file;
}

}  // namespace

void TMemoryStream::LoadFromFile(const String& fileName, struct stat* opened) {
  struct stat st {};
  Fd file = OpenRegularFile(fileName, st);
  if (st.st_size > MaxSize) throw EMemoryStreamError();
  const int64_t size = st.st_size;
  if (opened) *opened = st;
  // Read into a buffer of our own, so that a failure leaves the stream as it was.
  auto* memory = static_cast<uint8_t*>(std::malloc(size > 0 ? static_cast<size_t>(size) : 1));
  if (!memory) throw EMemoryStreamError();
  int64_t got = 0;
  while (got < size) {
    ssize_t n = ::read(file.fd, memory + got, static_cast<size_t>(size - got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += n;
  }
  if (got != size) {
    std::free(memory);
    throw EReadError();
  }
  Adopt(memory, size);
}

TFileLoad TMemoryStream::LoadFromFile(const String& fileName, int64_t minSize, int64_t maxSize, struct stat* opened) {
  struct stat st {};
  Fd file = OpenRegularFile(fileName, st);
  if (opened) *opened = st;
  if (st.st_size < minSize) return flTooShort;
  if (st.st_size > maxSize) return flTooLarge;
  // Read into a stream of our own, so that a refusal leaves this one as it was.
  TMemoryStream content;
  if (!content.LoadFromHandle(file.fd, maxSize)) return flTooLarge;
  if (content.FSize < minSize) return flTooShort;
  Adopt(content.FMemory, content.FSize);
  FCapacity = content.FCapacity;
  content.FMemory = nullptr;
  return flLoaded;
}

void TMemoryStream::LoadFromStream(const TMemoryStream& source) {
  if (&source == this) {
    FPosition = 0;
    return;
  }
  auto* memory = static_cast<uint8_t*>(std::malloc(source.FSize > 0 ? static_cast<size_t>(source.FSize) : 1));
  if (!memory) throw EMemoryStreamError();
  if (source.FSize > 0) std::memcpy(memory, source.FMemory, static_cast<size_t>(source.FSize));
  Adopt(memory, source.FSize);
}

bool TMemoryStream::LoadFromHandle(int handle, int64_t limit) {
  if (limit < 0) limit = 0;
  if (limit > MaxSize) limit = MaxSize;
  // Sized by what the file holds now, but read to its end: a file that grows
  // meanwhile shows itself by the byte past the limit.
  struct stat st {};
  int64_t expect = ::fstat(handle, &st) == 0 && st.st_size > 0 ? st.st_size : 0;
  if (expect > limit) return false;
  int64_t capacity = expect + 1;
  auto* memory = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
  if (!memory) throw EMemoryStreamError();
  int64_t got = 0;
  for (;;) {
    if (got == capacity) {
      if (capacity > limit) break;  // limit + 1 bytes: more than the limit
      const int64_t grown = std::min(limit + 1, capacity * 2);
      auto* more = static_cast<uint8_t*>(std::realloc(memory, static_cast<size_t>(grown)));
      if (!more) {
        std::free(memory);
        throw EMemoryStreamError();
      }
      memory = more;
      capacity = grown;
    }
    const ssize_t n = ::read(handle, memory + got, static_cast<size_t>(capacity - got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      std::free(memory);
      throw EReadError();
    }
    if (n == 0) break;
    got += n;
  }
  if (got > limit) {
    std::free(memory);
    return false;
  }
  Adopt(memory, got);
  FCapacity = capacity;
  return true;
}

void TMemoryStream::SaveToFile(const String& fileName) const {
  Fd file(::open(fileName.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (file.fd < 0) throw EFCreateError(fileName);
  int64_t done = 0;
  while (done < FSize) {
    ssize_t n = ::write(file.fd, FMemory + done, static_cast<size_t>(FSize - done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EWriteError();
    done += n;
  }
}
