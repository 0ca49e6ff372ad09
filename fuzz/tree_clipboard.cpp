// Rows on the clipboard in the trees' own format, which any program can put
// there under the format's name: read whole or refused, never past the data,
// and rows read back from what they write.
#include "FuzzSupport.h"

#include "vcl/TreeClipboard.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  const std::string text(reinterpret_cast<const char*>(data), size);
  TTreeClipboard clip;
  if (!ReadTreeClipboard(text, clip)) return 0;
  FUZZ_CHECK(!clip.Rows.empty() && clip.Rows.size() <= kTreeClipboardMaxRows);
  FUZZ_CHECK(!clip.Columns.empty() && clip.Columns.size() <= static_cast<std::size_t>(kTreeClipboardMaxColumns));
  for (const auto& row : clip.Rows) {
    FUZZ_CHECK(!row.empty() && row.size() <= static_cast<std::size_t>(kTreeClipboardMaxColumns));
    // Every row lands in any tree's columns with one cell a column.
    FUZZ_CHECK(CellsForColumns(clip.Columns, row, clip.Columns).size() == clip.Columns.size());
    FUZZ_CHECK(CellsForColumns(clip.Columns, row, {"", "x"}).size() == 2);
  }
  TTreeClipboard again;
  FUZZ_CHECK(ReadTreeClipboard(WriteTreeClipboard(clip), again));
  FUZZ_CHECK(again.Pid == clip.Pid && again.Serial == clip.Serial && again.Cut == clip.Cut &&
             again.Columns == clip.Columns && again.Rows == clip.Rows);
  return 0;
}
