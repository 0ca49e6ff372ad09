// A script file as the script command reads it: the ".lcf" form (first byte
// odd) or plain Lua text. Whatever the bytes, the script holds no zero byte,
// plain text gives only whole CR LF lines, and what the packing command writes
// of the script reads back to the very same script.
#include "FuzzSupport.h"

#include "lua/ScriptFiles.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzz::Reader in(data, size);
  const bool packed = in.Byte() % 2 == 1;
  const std::string bytes = in.Rest();
  const AnsiString text = ScriptFileText(bytes, packed);
  FUZZ_CHECK(text.find('\0') == AnsiString::npos);
  if (!packed) {
    for (std::size_t at = 0; (at = text.find_first_of("\r\n", at)) != AnsiString::npos; at += 2)
      FUZZ_CHECK(text.compare(at, 2, "\r\n") == 0);
  }
  FUZZ_CHECK(ScriptFileText(PackedScriptFile(text), true) == text);
  // Any text the user packs, taken up to its first zero as a script is.
  const AnsiString typed(bytes.c_str());
  FUZZ_CHECK(ScriptFileText(PackedScriptFile(typed), true) == typed);
  return 0;
}
