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

EConvertError::EConvertError(const String& text) : Exception(WithArg(ErrorText::NotAnInteger, text)) {}
EFOpenError::EFOpenError(const String& fileName) : EStreamError(WithArg(ErrorText::FOpen, fileName)) {}
EFCreateError::EFCreateError(const String& fileName) : EStreamError(WithArg(ErrorText::FCreate, fileName)) {}
// Each name goes into its own place: a "%s" inside the folder's name is not
// taken for the second one.
EFCreateError::EFCreateError(const String& fileName, const String& folder)
    : EStreamError([&] {
        String text = ErrorText::FCreateFolder;
        const size_t first = text.find("%s");
        text.replace(first, 2, folder);
        text.replace(text.find("%s", first + folder.size()), 2, fileName);
        return text;
      }()) {}
EFChangedError::EFChangedError(const String& fileName) : EStreamError(WithArg(ErrorText::FChanged, fileName)) {}
EFlushError::EFlushError(const String& fileName) : EStreamError(WithArg(ErrorText::Flush, fileName)) {}
EReadError::EReadError() : EStreamError(ErrorText::Read) {}
EWriteError::EWriteError() : EStreamError(ErrorText::Write) {}
EMemoryStreamError::EMemoryStreamError() : EStreamError(ErrorText::MemoryStream) {}
