// Raw message texts ("KKK:" kind prefix, "||" language parts, @0@ and @1@
// parameters), as the string table, translation files and literals hold them;
// a text composed for a kind and language gives that kind and part back.
#include "FuzzSupport.h"

#include "core/MessageTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 8192) return 0;
  fuzz::Reader in(data, size);
  const std::uint8_t mode = in.Byte();
  const int language = mode % 4 - 1;  // -1 .. 2
  const std::string param = in.Bytes(in.Byte() % 16);
  const AnsiString raw = in.Rest();

  SetMessageLanguageFallback(mode & 0x10);
  SetMessageParam(0, param, mode & 0x20);
  SetMessageParam(1, raw.substr(0, 8));
  AnsiString a = raw, b = raw, c = raw, d = raw;
  MessageKind kind = mkNone, other = mkNone;
  SelectLanguagePart(a, kind, language);
  GetLanguagePart(b, language, other);
  FUZZ_CHECK(kind == other && kind >= mkINW && kind <= mkNone);
  const MessageKind parsed = ParseMessageKind(c);
  FUZZ_CHECK(parsed == GetMessageKind(raw));
  FUZZ_CHECK(c.size() == raw.size() - (parsed == mkNone ? 0 : 4));
  TextForCurrentLanguage(d);
  TextForLanguage(raw, language);
  SetMessageParam(0, "");
  SetMessageParam(1, "");

  // Composing and parsing are inverses for a part without bars.
  if (language >= 0 && raw.find('|') == AnsiString::npos) {
    const MessageKind wanted = static_cast<MessageKind>(mode / 4 % 13);
    if (wanted != mkNone || language > 0 || GetMessageKind(raw) == mkNone) {
      AnsiString composed = ComposeMessageRawText(raw, wanted, language);
      MessageKind got = mkNone;
      const AnsiString part = GetLanguagePart(composed, language, got);
      if (got != wanted || part != raw) {
        std::fprintf(stderr, "composed '%s' gives kind %d, part '%s'\n",
                     ComposeMessageRawText(raw, wanted, language).c_str(), got, part.c_str());
        FUZZ_CHECK(got == wanted && part == raw);
      }
    }
  }
  return 0;
}
