// Item data on the clipboard, which any program can place there: the check and
// the paste into an item, and a copy of what was pasted pasting the same again.
#include "FuzzItems.h"

#include "items/ClipboardDocument.h"
#include "sys/UiServices.h"

#include <vector>

namespace {

std::string ClipboardBytes() {
  std::string data;
  UiServices().GetClipboardData(kItemClipboardFormat, data);
  return data;
}

// Copies the children of `from` to the clipboard and pastes them into a fresh
// root; gives the clipboard text of that copy.
std::string CopyChildren(TCustomXItem* from) {
  std::vector<ItemId> ids;
  for (int i = 0; i < from->GetChildCount(); ++i) ids.push_back(from->GetChild(i)->Id);
  FUZZ_CHECK(WriteClipboardDocument(ids, -1, false, true) == 0);
  return ClipboardBytes();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpItemTypes();
  if (size > (1u << 20)) return 0;
  const int live = ItemIdMapCount();
  {
    fuzz::TFuzzItem root("root", fuzz::kTypeRoot, 3);
    FUZZ_CHECK(PutClipboardData(reinterpret_cast<const char*>(data), static_cast<int>(size)) == 0);
    const int checked = root.CheckClipboard();
    const int pasted = root.PasteFromClipboard(-1);
    if (checked != 0) FUZZ_CHECK(pasted != 0 || root.GetChildCount() == 0);
    if (root.GetChildCount() > 0) {
      const std::string first = CopyChildren(&root);
      fuzz::TFuzzItem root2("root", fuzz::kTypeRoot, 3);
      FUZZ_CHECK(root2.CheckClipboard() == 0);
      FUZZ_CHECK(root2.PasteFromClipboard(-1) == 0);
      FUZZ_CHECK(root2.GetChildCount() == root.GetChildCount());
      const std::string second = CopyChildren(&root2);
      if (first != second) {
        std::fprintf(stderr, "first copy:\n%s\nsecond copy:\n%s\n", first.c_str(), second.c_str());
        FUZZ_CHECK(first == second);
      }
    }
  }
  FUZZ_CHECK(ItemIdMapCount() == live);
  return 0;
}
