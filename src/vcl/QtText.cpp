#include "vcl/QtText.h"

#include "sys/Encoding.h"

QString AnsiToQString(const AnsiString& S) { return QString::fromStdU16String(AnsiToUtf16(S)); }

AnsiString QStringToAnsi(const QString& S) { return Utf16ToAnsi(S.toStdU16String()); }

QString AnsiPathToQString(const AnsiString& Path) { return QString::fromStdString(ToOsPath(Path)); }
