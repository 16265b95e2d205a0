// The class library's exception family, rooted at Exception, with the texts
// its errors carry.
#pragma once

#include <exception>
#include <utility>

#include "System.h"

class Exception : public std::exception {
 public:
  explicit Exception(String message) : Message(std::move(message)) {}
  const char* what() const noexcept override { return Message.c_str(); }
  String Message;
};

// Text that is not an integer.
class EConvertError : public Exception {
 public:
  explicit EConvertError(const String& text);
};

class EStreamError : public Exception {
 public:
  using Exception::Exception;
};

// A file that cannot be opened for reading.
class EFOpenError : public EStreamError {
 public:
  explicit EFOpenError(const String& fileName);
};

// A file that cannot be created or replaced; with folder, an existing file
// that could be written but whose folder cannot take its replacement.
class EFCreateError : public EStreamError {
 public:
  explicit EFCreateError(const String& fileName);
  EFCreateError(const String& fileName, const String& folder);
};

// A file that is no longer the one that was read, or has changed since.
class EFChangedError : public EStreamError {
 public:
  explicit EFChangedError(const String& fileName);
};

// A file whose new content is in place, but may not have reached the disk.
class EFlushError : public EStreamError {
 public:
  explicit EFlushError(const String& fileName);
};

// Fewer bytes read than asked for.
class EReadError : public EStreamError {
 public:
  EReadError();
};

// Fewer bytes written than asked for.
class EWriteError : public EStreamError {
 public:
  EWriteError();
};

// No memory to hold or grow a memory stream.
class EMemoryStreamError : public EStreamError {
 public:
  EMemoryStreamError();
};

namespace ErrorText {
inline constexpr const char* NotAnInteger = "'%s' は整数ではありません";
inline constexpr const char* FOpen = "ﾌｧｲﾙ %s は開けません";
inline constexpr const char* FCreate = "ﾌｧｲﾙ %s を作成できません";
// The folder first, then the file.
inline constexpr const char* FCreateFolder = "ﾌｫﾙﾀﾞ %s に書き込めないため ﾌｧｲﾙ %s を保存できません";
inline constexpr const char* FChanged = "ﾌｧｲﾙ %s は読み込んだ後に変更されています。";
inline constexpr const char* Flush = "ﾌｧｲﾙ %s は書き換えましたが、ﾃﾞｨｽｸに書き込まれていないおそれがあります";
inline constexpr const char* Read = "ｽﾄﾘｰﾑからの読み込みｴﾗｰ";
inline constexpr const char* Write = "ｽﾄﾘｰﾑへの書き込みｴﾗｰ";
inline constexpr const char* MemoryStream = "ﾒﾓﾘｽﾄﾘｰﾑの拡大中にﾒﾓﾘが足りなくなりました";
}  // namespace ErrorText
