// TVaqFileDump: a whole file held in memory as a byte image, with typed
// little-endian reads and writes at positions relative to a movable base
// Offset, written back whole by Save.
//
// No error of the class library leaves the component: Load and Save return
// false, reads return 0, and the error's text goes to ErrMsg, which
// successful operations leave unchanged.
//
// Behaviour at the edges of the image:
// - A read whose bytes lie partly or wholly outside the image (before its
//   start included) yields 0 for each missing byte and reports nothing.
// - A write that starts beyond the end extends the image with zero bytes up to
//   the written value; a write that would start before the start of the image
//   is refused with the stream write error, and the image is unchanged.
// - Load reads the whole file or fails and leaves the image as it was: a
//   missing file or a directory gives the open error, a read cut short the
//   read error, a file larger than a signed 32-bit size the out-of-memory error.
//
// Save replaces the file whole or not at all: the image goes into a temporary
// file beside it, is flushed to disk and renamed over the file (see
// ReplaceFileContent), so a failure, a crash or a kill leaves either the old
// or the new content, and what killed saves left beside it is removed. An
// existing file keeps its permission bits (the group's cleared where its
// group cannot be kept); a symbolic link is written through to its target
// and stays a link. A read-only file gives the create error and stays as it
// was; a write cut short (disk full, file size limit) gives the write error,
// leaves the file as it was and removes the temporary file; a folder that
// cannot be flushed gives its own error, the new content being in place.
//
// Save writes the file that was read: Load keeps the file's stamp (which
// file, and its size and times) for the name it read, and the bytes it
// read; Save to that name replaces the file only while it is still that
// file holding those bytes (checked when the write begins and just before
// the new file takes its place); otherwise it gives the changed error
// (EFChangedError) and writes nothing. A stamp that differs is not enough:
// where the name still names the same file (device and inode) and it holds
// the bytes that were read, only its mode or times changed (chmod, touch),
// and Changed and Save take its new stamp and go on. An owner that loads
// through LoadFromStream gives the stamp itself (SetStamp); an empty stamp,
// or another FileName, checks nothing. A successful Save keeps the new
// file's stamp for its name, and its bytes as the ones read.
#pragma once

#include <cstdint>
#include <memory>

#include "Component.h"
#include "Files.h"
#include "MemoryStream.h"

class TVaqFileDump : public TComponent {
 public:
  explicit TVaqFileDump(TComponent* AOwner);
  ~TVaqFileDump() override;

  bool Load();
  // Replaces the image with the content of a stream read elsewhere (a file
  // the owner has opened and checked itself); FileName is not changed.
  bool LoadFromStream(const TMemoryStream& source);
  bool Save();
  // The stamp Save checks: the one kept for FileName (empty if none is).
  TFileStamp Stamp() const;
  // Keeps stamp as what is known of the file FileName names now.
  void SetStamp(const TFileStamp& stamp);
  // Whether the file FileName names is no longer the one of Stamp(), or no
  // longer holds the bytes read (false for an empty stamp). Where only its
  // stamp moved, the same file holding the same bytes, the new stamp is kept.
  bool Changed();
  // Whether the image holds other bytes than the file as last read or
  // written: values stored in it that no Save has written yet (false before
  // the first load).
  bool Modified() const;
  int32_t GetSize();

  int32_t ReadLong(int32_t pos);
  int32_t ReadInt(int32_t pos);
  int16_t ReadShort(int32_t pos);
  signed char ReadChar(int32_t pos);
  uint32_t ReadULong(int32_t pos);
  uint32_t ReadUInt(int32_t pos);
  uint16_t ReadUShort(int32_t pos);
  unsigned char ReadUChar(int32_t pos);

  void WriteLong(int32_t value, int32_t pos);
  void WriteInt(int32_t value, int32_t pos);
  void WriteShort(int32_t value, int32_t pos);
  void WriteChar(int32_t value, int32_t pos);
  void WriteULong(uint32_t value, int32_t pos);
  void WriteUInt(uint32_t value, int32_t pos);
  void WriteUShort(uint32_t value, int32_t pos);
  void WriteUChar(uint32_t value, int32_t pos);

  String FileName;
  int32_t Offset = 0;
  String ErrMsg;

 private:
  uint32_t ReadBytes(int32_t pos, int width);
  void WriteBytes(uint32_t value, int32_t pos, int width);

  TMemoryStream* FImage;
  std::unique_ptr<TMemoryStream> FRead;  // the bytes last read or written, or none
  TFileStamp FStamp;
  String FStampName;  // the name FStamp was taken for
};
