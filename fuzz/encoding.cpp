// Texts crossing into the program: UTF-8 from files, the OS and the network,
// UTF-16 from the GUI, converted to Windows-1252 and back.
#include "FuzzSupport.h"

#include "items/XmlValues.h"
#include "sys/Encoding.h"

#include <libxml/xmlmemory.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  // Every 8-bit text survives the trip out and back; a text holding a kept
  // character's mark goes out as the character and comes back as its mark
  // through the keeping readers.
  const bool marked = HoldsUnheldMark(bytes);
  if (!marked) FUZZ_CHECK(Utf8ToAnsi(AnsiToUtf8(bytes)) == bytes);
  if (!marked) FUZZ_CHECK(Utf16ToAnsi(AnsiToUtf16(bytes)) == bytes);
  const std::string out = AnsiToUtf8(bytes);
  AnsiString kept;
  FUZZ_CHECK(AppendUtf8KeepingCharacters(kept, out.data(), out.size()) == 0);
  FUZZ_CHECK(kept == bytes);
  FUZZ_CHECK(Utf16ToAnsiKeepingCharacters(AnsiToUtf16(bytes)) == bytes);
  // Outside text read keeping its characters writes back as it came, and
  // only its malformed bytes are replaced.
  AnsiString held;
  const std::size_t replaced = AppendUtf8KeepingCharacters(held, bytes.data(), bytes.size());
  if (replaced == 0) FUZZ_CHECK(AnsiToUtf8(held) == bytes || marked);
  if (IsWellFormedUtf8(bytes.data(), bytes.size()) && !marked) FUZZ_CHECK(replaced == 0 && AnsiToUtf8(held) == bytes);

  // Outside text: what converts without loss is kept as it was; what converts
  // with loss converts the same way again.
  bool lossy = true;
  const AnsiString ansi = Utf8ToAnsi(bytes, &lossy);
  if (!lossy) FUZZ_CHECK(AnsiToUtf8(ansi) == bytes);
  bool again = true;
  FUZZ_CHECK(Utf8ToAnsi(AnsiToUtf8(ansi), &again) == ansi);
  FUZZ_CHECK(!again);
  // The well-formedness check the script boundary trusts: what the program
  // writes is UTF-8, and what it refuses never converts without loss.
  const std::string written = AnsiToUtf8(bytes);
  FUZZ_CHECK(IsWellFormedUtf8(written.data(), written.size()));
  if (!IsWellFormedUtf8(bytes.data(), bytes.size())) FUZZ_CHECK(lossy);

  std::u16string wide(size / 2, u'\0');
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = static_cast<char16_t>(data[2 * i] | (data[2 * i + 1] << 8));
  const AnsiString fromWide = Utf16ToAnsi(wide, &lossy);
  if (!lossy) FUZZ_CHECK(AnsiToUtf16(fromWide) == wide);
  FUZZ_CHECK(Utf16ToAnsi(AnsiToUtf16(fromWide)) == fromWide);

  // Paths: the OS form converts back to the same name (separators aside).
  const std::string os = ToOsPath(bytes);
  if (!marked) FUZZ_CHECK(ToOsPath(FromOsPath(os)) == os);

  // The C-string forms the XML value functions use stop at the first zero.
  const std::string cstr = bytes.substr(0, bytes.find('\0'));
  char* utf8 = Latin1ToUtf8(cstr.c_str());
  char* back = Utf8ToLatin1(utf8);
  FUZZ_CHECK(back && (cstr == back || HoldsUnheldMark(cstr)));
  xmlFree(utf8);
  xmlFree(back);
  xmlFree(Utf8ToLatin1(cstr.c_str()));
  return 0;
}
