// A project document read through the real item factory: every item class of
// the project model reads its own attributes, private texts and children.
#include "FuzzItems.h"

#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "items/LoadedItems.h"

#include <cstdlib>
#include <regex>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    // The server password's key is made in the configuration folder; keep it out of the user's.
    setenv("ORVANTA_APPDATA", fuzz::FreshFolder("project_document_config").c_str(), 1);
    LoadedItems();
    if (RegisterItemTypes() != 0) std::abort();
    InstallItemFactory();
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  const int live = ItemIdMapCount();
  TItemList items;
  TItemToXML doc;
  const int r = doc.LoadFromMemory(reinterpret_cast<const char*>(data), static_cast<int>(size), &items, false, -1, 0);
  if (r != 0) {
    FUZZ_CHECK(items.empty());
  } else {
    // The project stamps its creation (when it has none) and modification times on saving,
    // and a server password is sealed afresh (a new nonce) at every save.
    static const std::regex stamps("(creation|modification)_date_time=\"[^\"]*\"|(server\\.password)=\"[^\"]*\"");
    fuzz::CheckRoundTrip(items, false, [](const std::string& xml) { return std::regex_replace(xml, stamps, "$1$2"); });
  }
  fuzz::FreeItems(items);
  FUZZ_CHECK(ItemIdMapCount() == live);
  return 0;
}
