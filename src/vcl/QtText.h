// Text at the Qt boundary: 8-bit texts are Windows-1252, Qt's are UTF-16.
#pragma once

#include <QString>

#include "sys/WinTypes.h"

QString AnsiToQString(const AnsiString& S);
// Characters outside Windows-1252 become '?'.
AnsiString QStringToAnsi(const QString& S);
// The same for a text saved as it was typed or pasted (code, a comment): a
// character outside Windows-1252 is kept as its mark (Encoding.h).
AnsiString QStringToKeptAnsi(const QString& S);
// A path as the system writes it ('\' separators) for Qt's file functions.
QString AnsiPathToQString(const AnsiString& Path);
