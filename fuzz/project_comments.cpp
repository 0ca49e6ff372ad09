// The comment-free text of a code body, made from the text the user typed or a
// project file held. Whatever the text, the result is as long as the source,
// keeps every line break where it was, changes characters only to blanks, and
// a second pass finds nothing more to blank.
#include "FuzzSupport.h"

#include "project/LDCode.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  fuzz::Reader in(data, size);
  const int kind = (in.Byte() & 1) ? 3 : 2;
  const AnsiString text = in.Rest();
  static TLDCode body("Body", kLDCodeType, 3);
  const AnsiString out = body.StripComments(text, kind);
  FUZZ_CHECK(out.size() == text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool lineBreak = text[i] == '\r' || text[i] == '\n';
    FUZZ_CHECK(lineBreak ? out[i] == text[i] : (out[i] == text[i] || out[i] == ' '));
  }
  FUZZ_CHECK(body.StripComments(out, kind) == out);
  return 0;
}
