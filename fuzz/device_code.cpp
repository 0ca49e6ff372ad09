// The item element of a device code file (an application code file or its
// snapshot): header, block table and the constant and I/O reference tables.
// Whatever loads saves to a document that loads back to the same header,
// blocks and tables; a refused load leaves the block count within the table.
#include "DeviceCodeFile.h"
#include "FuzzXml.h"

#include "composition/ItemTypeRegistration.h"
#include "devices/AppDeviceCode.h"
#include "items/LibXmlSupport.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>

namespace {

using Doc = fuzz::XmlDoc;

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
  FUZZ_CHECK(fuzz::SameHeader(first.Header, second.Header));
  FUZZ_CHECK(SameTable(first.Symbols.ConstSymbols, second.Symbols.ConstSymbols));
  FUZZ_CHECK(SameTable(first.Symbols.IoRefSymbols, second.Symbols.IoRefSymbols));
  return 0;
}
