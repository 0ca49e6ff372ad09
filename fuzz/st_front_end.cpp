// An ST body as the editor or a project file gives it: the conditional and
// message directives first, then the scanner and the parser. The directive
// passes must keep every token where it stood, or the compile messages point
// at the wrong line and column.
#include "FuzzSupport.h"

#include "compiler/st/ParserDriver.h"
#include "compiler/st/STPreCompiler.h"

#include <new>
#include <stdexcept>

namespace {

// Blanking only: same length, the same line breaks, nothing but blanks new.
void CheckSameLayout(const AnsiString& before, const AnsiString& after) {
  FUZZ_CHECK(after.size() == before.size());
  for (std::size_t i = 0; i < before.size(); ++i) {
    const bool lineBreak = before[i] == '\n' || before[i] == '\r';
    if (lineBreak) FUZZ_CHECK(after[i] == before[i]);
    else FUZZ_CHECK(after[i] == before[i] || after[i] == ' ');
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 16384) return 0;
  fuzz::Reader in(data, size);
  TSTPreCompiler* pc = TSTPreCompiler::Instance();
  pc->SetDefines((in.Byte() & 1) ? "SIM, FAST" : "");
  const AnsiString text = in.Rest();

  int line = 0, error = 0;
  AnsiString body = pc->ProcessConditionals(text, line, error);
  CheckSameLayout(text, body);
  FUZZ_CHECK(error == 0 || error == 35283);
  if (error == 0) {
    const AnsiString shown = pc->ProcessMessages(1, body, error, line);
    CheckSameLayout(body, shown);
    FUZZ_CHECK(error == 0 || error == 35135 || error == 35282);
    body = shown;
  }
  pc->Clear();

  try {
    stparser::ParserDriver parser(body);
    const int r = parser.Parse();
    FUZZ_CHECK(r == 0 || r == 1);
    // An accepted body carries exactly the errors the parser recovered from.
    if (r == 0) FUZZ_CHECK(parser.Root() != nullptr && parser.Root()->errors == parser.Errors());
  } catch (const std::bad_alloc&) {
  } catch (const std::length_error&) {
  }
  return 0;
}
