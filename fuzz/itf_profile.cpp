// The window layout part of the environment preferences file: the PANELS
// and PROPERTY_PARMS attributes of its PrivateData element. A layout that
// loads saves and loads again to the same layout, so a restart never moves
// a window or forgets an open group.
#include "FuzzXml.h"

#include "items/ItemTypes.h"
#include "items/LibXmlSupport.h"
#include "project/ItfProfile.h"

#include <libxml/parser.h>
#include <libxml/tree.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

enum : int { kPlain = 9300, kPageA = 9301, kPageB = 9302, kProfileType = 9303 };

// The preferences write their own sections, LOGGER among them, before the layout's.
class TFuzzProfile : public TItfProfile {
 public:
  TFuzzProfile() : TItfProfile("env", kProfileType, 0) {}
  int SaveAttributes(_xmlNode* node, int mask) override {
    NewXmlChild(node, "LOGGER");
    return TItfProfile::SaveAttributes(node, mask);
  }
};

using Doc = fuzz::XmlDoc;

bool Registered() {
  ItemTypes().Register(kPlain, 0, "TPlain", 0, -1);
  ItemTypes().Register(kPageA, 0, "TPageA", 0x8, -1);
  ItemTypes().Register(kPageB, 0, "TPageB", 0x8, -1);
  ItemTypes().SetPropertyWidth(kPageB, 222);
  ItemTypes().Register(kProfileType, 0, "TEnv", 0, -1);
  return true;
}

void CheckSameLayout(TItfProfile& a, TItfProfile& b) {
  FUZZ_CHECK(std::memcmp(&a.Panels, &b.Panels, sizeof a.Panels) == 0);
  for (int type : {kPlain, kPageA, kPageB}) {
    FUZZ_CHECK(a.GetPropertyWidth(type) == b.GetPropertyWidth(type));
    FUZZ_CHECK(a.GetSelectedField(type) == b.GetSelectedField(type));
    const int count = a.GetExpandedCount(type);
    FUZZ_CHECK(count == b.GetExpandedCount(type));
    if (count <= 0) continue;
    const std::int32_t* ia = a.GetExpandedFields(type);
    const std::int32_t* ib = b.GetExpandedFields(type);
    FUZZ_CHECK(ia && ib);
    FUZZ_CHECK(std::equal(ia, ia + std::min(count, MaxExpandedFields), ib));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool registered = Registered();
  (void)registered;
  if (size > 65536) return 0;
  Doc doc = fuzz::ReadXmlInput(data, size);
  if (!doc || !xmlDocGetRootElement(doc.get())) return 0;

  TFuzzProfile first;
  const int loaded = first.LoadAttributes(xmlDocGetRootElement(doc.get()), 2);
  FUZZ_CHECK(loaded == 0 || loaded == 15454);
  if (loaded != 0) return 0;

  Doc out(xmlNewDoc(items_xml::X("1.0")));
  xmlNode* element = xmlNewNode(nullptr, items_xml::X("PrivateData"));
  xmlDocSetRootElement(out.get(), element);
  FUZZ_CHECK(first.SaveAttributes(element, 2) == 0);
  TFuzzProfile second;
  FUZZ_CHECK(second.LoadAttributes(element, 2) == 0);
  CheckSameLayout(first, second);
  return 0;
}
