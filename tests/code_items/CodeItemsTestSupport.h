// The code-items tests stand on the registered model of the project tests and
// add a loaded project with its current resource, and XML helpers.
#pragma once

#include "code_items/DataView.h"
#include "code_items/Hardware.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "core/AppSupport.h"
#include "project/ProjectTestSupport.h"

#include <cstring>
#include <string>

namespace citest {

using namespace ptest;

class CodeItemsTest : public ModelTest {
 protected:
  // A new project in the loaded items, its first resource current.
  TIECResource* NewProjectWithCurrentResource() {
    project = NewRoot(10000, "P");
    configuration = dynamic_cast<TIECConfiguration*>(project->GetChild(0));
    auto* resource = dynamic_cast<TIECResource*>(configuration->GetChild(0));
    GetAppSupport()->SetCurrentResource(resource->Name);
    return resource;
  }

  // Loads `xml` into `item` with `mask`; the load's result.
  static int LoadInto(TCustomXItem* item, const std::string& xml, int mask) {
    xmlDocPtr doc = xmlReadMemory(xml.data(), static_cast<int>(xml.size()), nullptr, "UTF-8", 0);
    const int r = item->LoadFromXml(xmlDocGetRootElement(doc), mask);
    xmlFreeDoc(doc);
    return r;
  }

  // The item's element as saved with `mask`, without its children.
  std::string Saved(TCustomXItem* item, int mask) {
    _xmlNode* holder = doc_.NewElement("Holder");
    EXPECT_EQ(item->SaveToXml(holder, mask, true), 0);
    xmlBufferPtr b = xmlBufferCreate();
    xmlNodeDump(b, holder->doc, holder->children, 0, 0);
    std::string s(reinterpret_cast<const char*>(xmlBufferContent(b)));
    xmlBufferFree(b);
    return s;
  }

  static bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

  TCustomXItem* project = nullptr;
  TIECConfiguration* configuration = nullptr;
  TXmlDoc doc_;
};

}  // namespace citest
