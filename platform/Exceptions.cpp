#include "Exceptions.h"

EConvertError::EConvertError(const String& text)
    : Exception(FormatStr(ErrorText::NotAnInteger, text)) {}
EFOpenError::EFOpenError(const String& fileName)
    : EStreamError(FormatStr(ErrorText::FOpen, fileName)) {}
EFCreateError::EFCreateError(const String& fileName)
    : EStreamError(FormatStr(ErrorText::FCreate, fileName)) {}
EReadError::EReadError() : EStreamError(ErrorText::Read) {}
EWriteError::EWriteError() : EStreamError(ErrorText::Write) {}
EMemoryStreamError::EMemoryStreamError() : EStreamError(ErrorText::MemoryStream) {}
