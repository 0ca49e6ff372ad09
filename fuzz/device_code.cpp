// The item element of a device code file (an application code file or its
// snapshot): header, block table and the constant and I/O reference tables.
// Whatever loads saves to a document that loads back to the same header,
// blocks and tables; a refused load leaves the block count within the table.
#include "FuzzXml.h"

#include "composition/ItemTypeRegistration.h"
#include "devices/AppDeviceCode.h"
#include "items/LibXmlSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace {

using Doc = fuzz::XmlDoc;

bool SameBlocks(const DeviceCodeHeader& a, const DeviceCodeHeader& b) {
  if (a.used_blocks != b.used_blocks) return false;
  for (int i = 0; i < a.used_blocks; ++i) {
    const DeviceCodeBlock& x = a.blocks[i];
    const DeviceCodeBlock& y = b.blocks[i];
    if (x.i_addr != y.i_addr || x.block_len != y.block_len || x.block_type != y.block_type ||
        x.cont_dest != y.cont_dest || x.block_crc != y.block_crc ||
        (x.cont_dest == kBlockFill && x.fill_value != y.fill_value))
      return false;
  }
  return true;
}

bool SameTable(const TIOVarInfos& a, const TIOVarInfos& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i].symbolName != b[i].symbolName || a[i].typeName != b[i].typeName || a[i].value != b[i].value)
      return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (RegisterItemTypes(), true);
  (void)ready;
  if (size > 65536) return 0;
  Doc doc = fuzz::ReadXmlInput(data, size);
  if (!doc || !xmlDocGetRootElement(doc.get())) return 0;

  TAppDeviceCode first("Res", kAppDeviceCodeType, 13);
  const int read = first.LoadFromXml(xmlDocGetRootElement(doc.get()), -1);
  FUZZ_CHECK(first.Header.used_blocks <= kDeviceCodeBlockCount);
  if (read != 0) return 0;
  for (int i = 0; i < kDeviceCodeBlockCount; ++i) {
    std::int32_t length = 0;
    int error = 0;
    auto bytes = first.LoadBlockData(i, length, error);
    FUZZ_CHECK((bytes != nullptr) == (error == 0));
  }

  Doc out(xmlNewDoc(items_xml::X("1.0")));
  xmlNode* holder = xmlNewNode(nullptr, items_xml::X("Holder"));
  xmlDocSetRootElement(out.get(), holder);
  FUZZ_CHECK(first.SaveToXml(holder, -1, true) == 0);
  Doc back = fuzz::ThroughText(out.get());
  xmlNode* element = xmlDocGetRootElement(back.get())->children;
  while (element && element->type != XML_ELEMENT_NODE) element = element->next;
  FUZZ_CHECK(element != nullptr);

  TAppDeviceCode second("Res", kAppDeviceCodeType, 13);
  FUZZ_CHECK(second.LoadFromXml(element, -1) == 0);
  const DeviceCodeHeader& a = first.Header;
  const DeviceCodeHeader& b = second.Header;
  FUZZ_CHECK(a.version == b.version && a.file_type == b.file_type && a.build_env_id == b.build_env_id &&
             a.target_dev_id == b.target_dev_id && a.target_firmw_id == b.target_firmw_id &&
             a.target_firmw_version == b.target_firmw_version && a.target_vendor == b.target_vendor &&
             a.prj_crc == b.prj_crc && a.app_id == b.app_id && a.app_version == b.app_version);
  FUZZ_CHECK(SameBlocks(a, b));
  FUZZ_CHECK(SameTable(first.Symbols.ConstSymbols, second.Symbols.ConstSymbols));
  FUZZ_CHECK(SameTable(first.Symbols.IoRefSymbols, second.Symbols.IoRefSymbols));
  return 0;
}
