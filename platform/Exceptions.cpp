#include "Exceptions.h"

namespace {

// The text with its "%s" replaced by arg. The string helpers raise these
// errors, so this unit does not use theirs.
String WithArg(const String& text, const String& arg) {
  String out = text;
  if (auto at = out.find("%s"); at != String::npos) out.replace(at, 2, arg);
  return out;
}

}  // namespace

EConvertError::EConvertError(const String& text)
    : Exception(WithArg(ErrorText::NotAnInteger, text)) {}
EFOpenError::EFOpenError(const String& fileName)
    : EStreamError(WithArg(ErrorText::FOpen, fileName)) {}
EFCreateError::EFCreateError(const String& fileName)
    : EStreamError(WithArg(ErrorText::FCreate, fileName)) {}
EReadError::EReadError() : EStreamError(ErrorText::Read) {}
EWriteError::EWriteError() : EStreamError(ErrorText::Write) {}
EMemoryStreamError::EMemoryStreamError() : EStreamError(ErrorText::MemoryStream) {}
