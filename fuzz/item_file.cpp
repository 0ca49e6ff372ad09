// An item document file, plain and packed: the header, the items below it and
// the plain document wrapper that reads definition files.
#include "FuzzItems.h"

#include "items/XmlValues.h"
#include "items/XmlWrapper.h"

#include <libxml/tree.h>

namespace {

std::string ReadAll(const std::filesystem::path& file) {
  std::string s;
  if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
    std::fclose(f);
  }
  return s;
}

// Saves the items under the header that was read, into a file.
std::string SaveFile(const TItemToXML& header, const TItemList& items, const std::filesystem::path& file,
                     bool packed) {
  TItemToXML doc(header.RootName, header.AppName, header.AppVersion, header.FileClass, header.FileVersion);
  SetZeroIds(true);
  const int built = doc.BuildDocument(&items, -1, false);
  SetZeroIds(false);
  FUZZ_CHECK(built == 0);
  FUZZ_CHECK(doc.SaveToFile(file.string(), packed) == 0);
  return ReadAll(file);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::SetUpItemTypes();
  if (size > (1u << 20)) return 0;
  const std::filesystem::path dir = fuzz::FreshFolder("item_file");
  const std::filesystem::path input = dir / "input.lsp";
  fuzz::WriteBytes(input, data, size);
  const int live = ItemIdMapCount();

  for (bool packed : {false, true}) {
    {
      TxmlWrapper wrapper("1.0", "UTF-8");
      if (wrapper.LoadFile(input.string(), packed) == 0) {
        FUZZ_CHECK(wrapper.Document != nullptr);
        if (_xmlNode* root = xmlDocGetRootElement(wrapper.Document)) {
          AnsiString text;
          XmlReadElementText(XmlFindElementDeep(root, "item"), text);
        }
      }
    }

    // One item picked by its path, as a reload of a single item does.
    delete ReadItemFromFile(input.string(), "F\\L1", packed, nullptr, -1);
    FUZZ_CHECK(ItemIdMapCount() == live);

    TItemToXML doc;
    TItemList items;
    if (doc.LoadFromFile(input.string(), packed) != 0) continue;
    if (doc.BuildItems(&items, -1, 0) != 0) {
      FUZZ_CHECK(items.empty());
      continue;
    }
    // Load, save, load, save: the two saved files are the same bytes.
    const std::filesystem::path out1 = dir / "first.lsp";
    const std::string first = SaveFile(doc, items, out1, packed);
    fuzz::FreeItems(items);
    TItemToXML doc2;
    TItemList again;
    FUZZ_CHECK(doc2.LoadFromFile(out1.string(), packed) == 0);
    FUZZ_CHECK(doc2.BuildItems(&again, -1, 0) == 0);
    FUZZ_CHECK(doc2.LostCharacters() == 0);
    const std::string second = SaveFile(doc2, again, dir / "second.lsp", packed);
    fuzz::FreeItems(again);
    if (first != second) {
      std::fprintf(stderr, "first save:\n%s\nsecond save:\n%s\n", first.c_str(), second.c_str());
      FUZZ_CHECK(first == second);
    }
    FUZZ_CHECK(ItemIdMapCount() == live);
  }
  return 0;
}
