#include "vcl/QtText.h"

namespace {

// Windows-1252 bytes 0x80..0x9F; 0 marks the five unassigned ones, which map
// to the C1 control of the same number as Windows itself does.
constexpr char16_t kHigh[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
    0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

}  // namespace

QString AnsiToQString(const AnsiString& S) {
  QString out;
  out.reserve(static_cast<qsizetype>(S.size()));
  for (char ch : S) {
    unsigned char b = static_cast<unsigned char>(ch);
    char16_t u = b;
    if (b >= 0x80 && b < 0xA0 && kHigh[b - 0x80]) u = kHigh[b - 0x80];
    out.append(QChar(u));
  }
  return out;
}

AnsiString QStringToAnsi(const QString& S) {
  AnsiString out;
  out.reserve(static_cast<size_t>(S.size()));
  for (QChar qc : S) {
    char16_t u = qc.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.push_back(static_cast<char>(u));
      continue;
    }
    char b = '?';
    for (int i = 0; i < 32; ++i) {
      char16_t m = kHigh[i] ? kHigh[i] : static_cast<char16_t>(0x80 + i);
      if (m == u) {
        b = static_cast<char>(0x80 + i);
        break;
      }
    }
    out.push_back(b);
  }
  return out;
}
