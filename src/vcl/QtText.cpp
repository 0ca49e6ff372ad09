#include "vcl/QtText.h"

#include "sys/Encoding.h"

QString AnsiToQString(const AnsiString& S) {
  // A name the program's texts could not hold is shown as the OS gave it.
  if (S.find('\x1b') != AnsiString::npos) return QString::fromStdString(AnsiToShownUtf8(S));
  return QString::fromStdU16String(AnsiToUtf16(S));
}

AnsiString QStringToAnsi(const QString& S) { return Utf16ToAnsi(S.toStdU16String()); }

AnsiString QStringToKeptAnsi(const QString& S) { return Utf16ToAnsiKeepingCharacters(S.toStdU16String()); }

QString AnsiPathToQString(const AnsiString& Path) { return QString::fromStdString(ToOsPath(Path)); }
