// An item document block from memory (the clipboard and item transfers hand
// them over), read as the plain and as the packed form.
#include "FuzzItems.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpItemTypes();
  if (size > (1u << 20)) return 0;
  const int live = ItemIdMapCount();
  for (bool packed : {false, true}) {
    TItemList items;
    TItemToXML doc;
    const int r = doc.LoadFromMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), &items, packed, -1, 0);
    if (r != 0) {
      FUZZ_CHECK(items.empty());  // a failed load leaves nothing behind
    } else {
      fuzz::CheckRoundTrip(items, packed);
    }
    fuzz::FreeItems(items);
    FUZZ_CHECK(ItemIdMapCount() == live);
  }
  return 0;
}
