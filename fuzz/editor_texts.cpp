// The source editors' texts from outside: compile-message records (a project's
// items name them) and view-state texts (stored in the navigation history).
// Every record becomes one row without throwing; a view state read whole
// writes back to a text that reads the same. The same bytes as a line under
// the mouse and as the Lua watch's number format: a watch expression is a
// piece of the line, and the format used is the text or the default.
#include "FuzzSupport.h"

#include <algorithm>

#include "editors/source/CompileMessageRows.h"
#include "editors/source/SEditorTexts.h"
#include "editors/source/WatchTexts.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  const AnsiString text(reinterpret_cast<const char*>(data), size);
  const TCompileMessageRow row = DecodeCompileMessage(
      text, [](std::int32_t id) { return id % 3 == 0; }, [](std::int32_t) { return AnsiString("m"); });
  FUZZ_CHECK(!row.Cells[2].empty());
  FUZZ_CHECK(!row.Cells[3].empty() || text.find("@!") != AnsiString::npos);
  FUZZ_CHECK(row.Position1 == 0 || row.PositionText1.empty());
  FUZZ_CHECK(row.Position2 == 0 || row.PositionText2.empty());
  int v[4] = {0, 0, 0, 0};
  const int n = ParseViewState(text, v);
  FUZZ_CHECK(n >= 0 && n <= 4);
  if (n == 4) {
    int w[4] = {0, 0, 0, 0};
    FUZZ_CHECK(ParseViewState(FormatViewState(v[0], v[1], v[2], v[3]), w) == 4);
    for (int i = 0; i < 4; ++i) FUZZ_CHECK(v[i] == w[i]);
  }
  const AnsiString format = SafeNumberFormat(text);
  FUZZ_CHECK(format == text || format == "%.2f");
  (void)FormatWatchNumber(text, 1.5e300);
  const int columns = static_cast<int>(std::min<std::size_t>(text.size() + 1, 512));
  for (int column = 0; column <= columns; ++column) {
    const AnsiString e = WatchExpressionAt(text, column);
    FUZZ_CHECK(e.empty() || text.find(e) != AnsiString::npos);
  }
  return 0;
}
