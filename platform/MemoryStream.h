// The class library's memory stream: a growable byte buffer with a position,
// loaded from and saved to whole files.
#pragma once

#include <sys/stat.h>

#include <cstdint>

#include "SysUtils.h"

enum TSeekOrigin { soFromBeginning = 0, soFromCurrent = 1, soFromEnd = 2 };

// How a load of a file held to a size range ended (LoadFromFile, ours).
enum TFileLoad { flLoaded, flTooShort, flTooLarge };

class TMemoryStream {
 public:
  TMemoryStream() = default;
  ~TMemoryStream();
  TMemoryStream(const TMemoryStream&) = delete;
  TMemoryStream& operator=(const TMemoryStream&) = delete;

  int64_t Size() const { return FSize; }
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t pos) { FPosition = pos; }
  int64_t Seek(int64_t offset, TSeekOrigin origin);

  // Resizes the buffer; bytes added at the end are zero. Raises
  // EMemoryStreamError when the memory cannot be had; then nothing changes.
  void SetSize(int64_t size);
  void Clear();

  // Copies up to count bytes from the position and advances it; returns the
  // number copied (0 at or beyond the end, or before the start).
  int64_t Read(void* buffer, int64_t count);
  // Writes count bytes at the position, growing the stream (zero-filled up to
  // the position) as needed, and advances it. A negative position raises
  // EWriteError and writes nothing.
  int64_t Write(const void* buffer, int64_t count);

  void ReadBuffer(void* buffer, int64_t count);         // EReadError if short
  void WriteBuffer(const void* buffer, int64_t count);  // EWriteError if short

  // Replaces the content with the whole file. A file that cannot be opened
  // (missing, not a regular file, no permission) raises EFOpenError; one that cannot
  // be read whole raises EReadError; one too large for a 32-bit size raises
  // EMemoryStreamError. On any error the stream is left as it was. With
  // opened, that receives what fstat said of the open file before the read.
  void LoadFromFile(const String& fileName, struct stat* opened = nullptr);
  // The same open and check of the file that was opened, then the size range
  // the caller gives: a file of fewer than minSize or more than maxSize bytes
  // is flTooShort or flTooLarge, by its size on that open file and again by
  // what it held when read to its end (never more than maxSize + 1 bytes are
  // read), so a file that grows or shrinks after the check is judged by what
  // was read. The stream is then left as it was. Errors as LoadFromFile's
  // (EFOpenError, EReadError, EMemoryStreamError); opened as there.
  TFileLoad LoadFromFile(const String& fileName, int64_t minSize, int64_t maxSize, struct stat* opened = nullptr);
  // Replaces the content with the whole content of another stream (its
  // position is not used); the position goes to 0. EMemoryStreamError when
  // the memory cannot be had; then nothing changes.
  void LoadFromStream(const TMemoryStream& source);
  // Replaces the content with what the open file handle reads from its
  // current position to its end, reading never more than limit + 1 bytes:
  // false, with the stream as it was, when the file holds more than limit
  // bytes. A read that fails raises EReadError, no memory
  // EMemoryStreamError; the stream is then as it was too.
  bool LoadFromHandle(int handle, int64_t limit);
  // Creates or truncates the file and writes the whole content into it:
  // EFCreateError, EWriteError.
  void SaveToFile(const String& fileName) const;

  const uint8_t* Memory() const { return FMemory; }
  uint8_t* Memory() { return FMemory; }

  // The largest size a stream may reach: sizes are signed 32-bit.
  static constexpr int64_t MaxSize = INT32_MAX;

 private:
  void Reserve(int64_t capacity);
  // Takes over a malloc'ed buffer of the given size.
  void Adopt(uint8_t* memory, int64_t size);

  uint8_t* FMemory = nullptr;
  int64_t FSize = 0;
  int64_t FCapacity = 0;
  int64_t FPosition = 0;
};
