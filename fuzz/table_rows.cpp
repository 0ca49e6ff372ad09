// A row text pasted into the simple table frame, which any program can put on
// the clipboard (a spreadsheet's tab-separated rows among them): a row copied
// from the pieces it is read into reads back to the same pieces.
#include <cstdint>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "editors/grid/GridQXRows.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 16)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const std::vector<AnsiString> pieces = RowClipboardPieces(text);
  // A row made of the pieces (column 0 left out of the copy) reads back whole.
  std::vector<AnsiString> row{"001"};
  row.insert(row.end(), pieces.begin(), pieces.end());
  FUZZ_CHECK(RowClipboardPieces(RowClipboardText(row)) == pieces);
  // Counting on from any text ends in a different text with the same stem.
  const AnsiString next = NextCountedText(text);
  FUZZ_CHECK(next != text && next.size() >= text.size());
  return 0;
}
