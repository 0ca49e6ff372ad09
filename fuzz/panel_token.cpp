// The page token at the head of a page command's text, as a script may post
// any text: a text is either refused whole or split into a token and the rest
// that follows it, and a written token reads back the same.
#include "FuzzSupport.h"

#include "panels/work/PanelToken.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const AnsiString text(reinterpret_cast<const char*>(data), size);
  TPayloadToken token = 1;
  AnsiString rest;
  if (!SplitPanelToken(text, token, rest)) {
    if (token != 0 || rest != text) __builtin_trap();
    return 0;
  }
  if (rest.size() >= text.size() || text.compare(text.size() - rest.size(), rest.size(), rest) != 0)
    __builtin_trap();
  TPayloadToken again = 0;
  AnsiString restAgain;
  if (!SplitPanelToken(PanelTokenPrefix(token) + rest, again, restAgain) || again != token || restAgain != rest)
    __builtin_trap();
  return 0;
}
