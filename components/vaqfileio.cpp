/*
 * Keeps two copies of a file's bytes: FImage, which the typed reads and writes work on, and FRead,
 * the bytes last read or saved. Load fills both and keeps the file's stamp. Modified compares the
 * two copies in memory, while Changed compares FRead with the disk. Save passes the image and the
 * stamp to ReplaceFileContent, then makes the written bytes the new FRead.
 */
#include "vaqfileio.h"

#include <cstring>

#include "Exceptions.h"
#include "Files.h"

TVaqFileDump::TVaqFileDump(TComponent* AOwner) : TComponent(AOwner), FImage(new TMemoryStream) {}

TVaqFileDump::~TVaqFileDump() { delete FImage; }

bool TVaqFileDump::Load() {
  try {
    struct stat opened {};
    // Read into a separate stream first, so a failed read throws before FImage or FRead is
    // touched.
    auto read = std::make_unique<TMemoryStream>();
    read->LoadFromFile(FileName, &opened);
    FImage->LoadFromStream(*read);
    FRead = std::move(read);
    SetStamp(FileStampOf(opened));
    return true;
  } catch (const Exception& e) {
    ErrMsg = e.Message;
    return false;
  }
}

// Leaves the stamp alone: until the owner calls SetStamp, Save checks against whatever was kept
// earlier for FileName.
bool TVaqFileDump::LoadFromStream(const TMemoryStream& source) {
  try {
    auto read = std::make_unique<TMemoryStream>();
    read->LoadFromStream(source);
    FImage->LoadFromStream(source);
    FRead = std::move(read);
    return true;
  } catch (const Exception& e) {
    ErrMsg = e.Message;
    return false;
  }
}

bool TVaqFileDump::Save() {
  auto written = std::make_unique<TMemoryStream>();
  try {
    // Copied before the file is replaced: a failure here leaves the file untouched, and afterwards
    // only a pointer has to move.
    written->LoadFromStream(*FImage);
    for (bool again = true;; again = false) {
      try {
        const TFileStamp expected = Stamp();
        SetStamp(ReplaceFileContent(FileName, FImage->Memory(), FImage->Size(), &expected));
        FRead = std::move(written);
        return true;
      } catch (const EFChangedError&) {
        // Once more where only the stamp moved (Changed took the new one).
        const TFileStamp before = Stamp();
        // Changed must run before the stamps are compared, since it may store a new one. If the
        // stamp did not move, a second try would check the same thing, so the error goes on to the
        // outer handler.
        if (!again || Changed() || SameStamp(Stamp(), before)) throw;
      }
    }
  } catch (const EFlushError& e) {
    // Stamp and FRead must follow the new content even though Save returns false, or the next Save
    // would take this write for a foreign change.
    SetStamp(CurrentFileStamp(FileName));  // the new content is in place
    FRead = std::move(written);
    ErrMsg = e.Message;
    return false;
  } catch (const Exception& e) {
    ErrMsg = e.Message;
    return false;
  }
}

// Tied to the name: assigning another FileName hides the stamp, assigning the old one back brings
// it into force again.
TFileStamp TVaqFileDump::Stamp() const { return FileName == FStampName ? FStamp : TFileStamp{}; }

void TVaqFileDump::SetStamp(const TFileStamp& stamp) {
  FStamp = stamp;
  FStampName = FileName;
}

bool TVaqFileDump::Changed() {
  const TFileStamp stamp = Stamp();
  if (!stamp.valid) return false;
  const TFileStamp now = CurrentFileStamp(FileName);
  if (SameStamp(now, stamp)) return false;
  // Another file under the name, or other bytes, is a change; the same file
  // with the bytes that were read has only had its mode or times changed.
  auto sameFile = [&](const TFileStamp& s) { return s.valid && s.dev == stamp.dev && s.ino == stamp.ino; };
  // Without FRead there is nothing to compare, so a moved stamp alone counts as a change.
  if (!FRead || !sameFile(now) || now.size != FRead->Size()) return true;
  TMemoryStream content;
  struct stat opened {};
  try {
    if (content.LoadFromFile(FileName, now.size, now.size, &opened) != flLoaded) return true;
  } catch (const Exception&) {
    return true;
  }
  // The stamp of the file as it was opened, before its bytes were read:
  // a change after that still shows in it.
  const TFileStamp read = FileStampOf(opened);
  // The identity is tested again because the name may have come to mean another file since the
  // first stamp was taken.
  if (!sameFile(read) || content.Size() != FRead->Size() ||
      (content.Size() > 0 && std::memcmp(content.Memory(), FRead->Memory(), static_cast<size_t>(content.Size())) != 0))
    return true;
  SetStamp(read);
  return false;
}

// Compares bytes, so a value changed and then set back counts as unmodified.
bool TVaqFileDump::Modified() const {
  if (!FRead) return false;
  const int64_t size = FImage->Size();
  return size != FRead->Size() ||
         (size > 0 && std::memcmp(FImage->Memory(), FRead->Memory(), static_cast<size_t>(size)) != 0);
}

int32_t TVaqFileDump::GetSize() { return static_cast<int32_t>(FImage->Size()); }

// Lowest byte first: with Offset 16 and pos 4, bytes 34 12 (hex) at 20 and 21 give 0x1234; in an
// image of 21 bytes the second is missing and the result is 0x34.
uint32_t TVaqFileDump::ReadBytes(int32_t pos, int width) {
  // 64-bit arithmetic: Offset + pos may leave the 32-bit range.
  const int64_t at = int64_t{Offset} + pos;
  const int64_t size = FImage->Size();
  const uint8_t* image = FImage->Memory();
  uint32_t value = 0;
  for (int i = 0; i < width; ++i) {
    const int64_t p = at + i;
    if (p >= 0 && p < size) value |= uint32_t{image[p]} << (8 * i);
  }
  FImage->SetPosition(at + width);
  return value;
}

void TVaqFileDump::WriteBytes(uint32_t value, int32_t pos, int width) {
  // Room for the widest value, so width must not exceed 4. Higher bits are dropped: 256 written
  // with width 1 stores 0.
  uint8_t bytes[4];
  for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
  try {
    FImage->SetPosition(int64_t{Offset} + pos);
    FImage->WriteBuffer(bytes, width);
  } catch (const Exception& e) {
    // The write methods return nothing, so ErrMsg is the only sign of a refused write.
    ErrMsg = e.Message;
  }
}

int32_t TVaqFileDump::ReadLong(int32_t pos) { return static_cast<int32_t>(ReadBytes(pos, 4)); }
int32_t TVaqFileDump::ReadInt(int32_t pos) { return static_cast<int32_t>(ReadBytes(pos, 4)); }
// The cast restores the sign: bytes FF FF give -1 here and 65535 from ReadUShort.
int16_t TVaqFileDump::ReadShort(int32_t pos) { return static_cast<int16_t>(ReadBytes(pos, 2)); }
signed char TVaqFileDump::ReadChar(int32_t pos) { return static_cast<signed char>(ReadBytes(pos, 1)); }
uint32_t TVaqFileDump::ReadULong(int32_t pos) { return ReadBytes(pos, 4); }
uint32_t TVaqFileDump::ReadUInt(int32_t pos) { return ReadBytes(pos, 4); }
uint16_t TVaqFileDump::ReadUShort(int32_t pos) { return static_cast<uint16_t>(ReadBytes(pos, 2)); }
unsigned char TVaqFileDump::ReadUChar(int32_t pos) { return static_cast<unsigned char>(ReadBytes(pos, 1)); }

void TVaqFileDump::WriteLong(int32_t value, int32_t pos) { WriteBytes(static_cast<uint32_t>(value), pos, 4); }
void TVaqFileDump::WriteInt(int32_t value, int32_t pos) { WriteBytes(static_cast<uint32_t>(value), pos, 4); }
void TVaqFileDump::WriteShort(int32_t value, int32_t pos) { WriteBytes(static_cast<uint32_t>(value), pos, 2); }
void TVaqFileDump::WriteChar(int32_t value, int32_t pos) { WriteBytes(static_cast<uint32_t>(value), pos, 1); }
void TVaqFileDump::WriteULong(uint32_t value, int32_t pos) { WriteBytes(value, pos, 4); }
void TVaqFileDump::WriteUInt(uint32_t value, int32_t pos) { WriteBytes(value, pos, 4); }
void TVaqFileDump::WriteUShort(uint32_t value, int32_t pos) { WriteBytes(value, pos, 2); }
void TVaqFileDump::WriteUChar(uint32_t value, int32_t pos) { WriteBytes(value, pos, 1); }
