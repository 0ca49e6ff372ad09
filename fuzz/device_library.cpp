// A device-family file's item element (the software or the hardware tree).
// Whatever loads is added to the loaded items and every query is asked of it
// without changing it: a save before and after the queries gives the same
// bytes, and that save loads and saves again to the same bytes.
#include "FuzzXml.h"

#include "composition/ItemTypeRegistration.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "items/CustomXItem.h"
#include "items/LibXmlSupport.h"
#include "items/LoadedItems.h"
#include "sys/StringList.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <memory>
#include <string>

namespace {

using Doc = fuzz::XmlDoc;

std::string SaveText(TCustomXItem* item) {
  Doc out(xmlNewDoc(items_xml::X("1.0")));
  xmlNode* holder = xmlNewNode(nullptr, items_xml::X("Holder"));
  xmlDocSetRootElement(out.get(), holder);
  // Ids are the id map's, not the document's: written as 0 both saves compare.
  SetZeroIds(true);
  FUZZ_CHECK(item->SaveToXml(holder, -1, false) == 0);
  SetZeroIds(false);
  xmlChar* text = nullptr;
  int length = 0;
  xmlDocDumpMemoryEnc(out.get(), &text, &length, "UTF-8");
  std::string s(reinterpret_cast<const char*>(text), static_cast<std::size_t>(length));
  xmlFree(text);
  return s;
}

void AskEverything() {
  TStringList list;
  GetProductionFamilyNames(&list);
  for (int i = 0; i < list.Count(); ++i) GetFamilyModelNames(list.Strings(i), &list);
  AnsiString family, model;
  for (int id : {0, 0x2001, 0x0A05, 0xFFFF}) LibraryDeviceNames(static_cast<std::uint16_t>(id), family, model);
  for (int id : {0, 2081, 65535}) {
    const AnsiString text = LibraryFirmwareIdToName(static_cast<std::uint16_t>(id), "_");
    FirmwareNameToId(text, "_");
  }
  ValidateDevicesLibrary();
  if (TDevicesModules* modules = GetDevicesModules())
    for (int i = 0; i < modules->GetChildCount() && i < 50; ++i)
      if (auto* m = dynamic_cast<TDeviceModule*>(modules->GetChild(i))) {
        m->GetPinoutText(2);
        for (const char* c : {"TC_DI", "TC_DO", "TC_AI", ""}) m->CalcIoOffset(c);
        FindModuleSpecById(m->Data.linked_families[0], m->Data.mid);
      }
  if (TDevicesFamilies* families = GetDevicesFamilies()) {
    families->CheckModels();
    for (int f = 0; f < families->GetChildCount() && f < 20; ++f)
      for (int m = 0; m < families->GetChild(f)->GetChildCount() && m < 20; ++m)
        if (auto* dm = dynamic_cast<TDeviceModel*>(families->GetChild(f)->GetChild(m)))
          for (int slot = -1; slot < 4; ++slot) GetSlotModuleNames(dm, slot, &list);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = (RegisterItemTypes(), true);
  (void)ready;
  if (size > 65536) return 0;
  Doc doc = fuzz::ReadXmlInput(data, size);
  if (!doc || !xmlDocGetRootElement(doc.get())) return 0;
  int messageId = 0;
  std::unique_ptr<TCustomXItem> root(CreateItemFromXml(xmlDocGetRootElement(doc.get()), -1, messageId, 0));
  if (!root) return 0;
  LoadedItems().Add(root->Id);
  const std::string before = SaveText(root.get());
  AskEverything();
  FUZZ_CHECK(SaveText(root.get()) == before);
  LoadedItems().RemoveType(root->TypeId);

  Doc back(items_xml::ReadBoundedDocument(before.data(), before.size()));
  FUZZ_CHECK(back != nullptr);
  xmlNode* element = xmlDocGetRootElement(back.get())->children;
  while (element && element->type != XML_ELEMENT_NODE) element = element->next;
  FUZZ_CHECK(element != nullptr);
  std::unique_ptr<TCustomXItem> second(CreateItemFromXml(element, -1, messageId, 0));
  FUZZ_CHECK(second != nullptr);
  FUZZ_CHECK(SaveText(second.get()) == before);
  return 0;
}
