#include "code_items/DataView.h"

#include "items/ItemTypes.h"
#include "items/XmlValues.h"

#include <libxml/tree.h>

#include <charconv>
#include <cstring>
#include <string>

namespace {

constexpr int kFieldLoadFail = 15454;
constexpr const char* kViewTag = "VIEW_TAG_";

AnsiString ViewTag(int i) { return kViewTag + std::to_string(i); }
AnsiString VarTag(int j) { return "VAR_TAG_" + std::to_string(j); }

}  // namespace

std::int32_t TVarWatchList::NewId() {
  ++LastId;
  for (const auto& var : Vars)
    if (var->Id == LastId) ++LastId;
  return LastId;
}

TCustomDataView::TCustomDataView(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kDataViewType);
  ChildNameFormat.clear();
  NameListWithPath = false;
  NameListDepth = 0;
  TAppCustomXItem::ResetDefaults(-1);
}

TCustomDataView::~TCustomDataView() = default;

TDataView::TDataView(const AnsiString& name, int typeId, int idClass) : TCustomDataView(name, typeId, idClass) {}
TDataView::~TDataView() = default;

TVarWatchList* TDataView::AddView() {
  Views.push_back(std::make_unique<TVarWatchList>());
  return Views.back().get();
}

TDataViewVar* TDataView::AddViewVar(TVarWatchList* view) {
  auto var = std::make_unique<TDataViewVar>();
  var->Id = view->NewId();
  view->Vars.push_back(std::move(var));
  return view->Vars.back().get();
}

bool TDataView::ClaimsChildElement(_xmlNode* element) {
  return element && std::strncmp(reinterpret_cast<const char*>(element->name), kViewTag, std::strlen(kViewTag)) == 0;
}

int TDataView::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TCustomDataView::LoadAttributes(element, mask);
  if (r != 0 || !(mask & 0x20)) return r;
  // A count the reader cannot take (said by it) leaves the views the file
  // holds to be read as far as they run, never none of them.
  std::int32_t count = -1;
  XmlReadIntAttr(element, "count", count);
  for (int i = 0; count < 0 || i < count; ++i) {
    _xmlNode* viewElement = FindXmlChild(element, ViewTag(i).c_str());
    if (!viewElement && count < 0) break;
    if (!viewElement) return kFieldLoadFail;
    TVarWatchList* view = AddView();
    std::int32_t vars = -1;
    XmlReadIntAttr(viewElement, "count", vars);
    // No entries past the last the view's elements give: a count of two
    // thousand million in a damaged file would otherwise be as many empty ones.
    std::int32_t given = 0;
    for (xmlNodePtr c = viewElement->children; c; c = c->next) {
      const char* name = reinterpret_cast<const char*>(c->name);
      if (c->type != XML_ELEMENT_NODE || std::strncmp(name, "VAR_TAG_", 8) != 0) continue;
      // The element's name, not a value: its index as VarTag writes it.
      std::int32_t n = -1;
      std::from_chars(name + 8, name + std::strlen(name), n);
      if (n >= given && n < INT32_MAX) given = n + 1;
    }
    if (vars > given) vars = given;
    for (int j = 0; vars < 0 || j < vars; ++j) {
      if (vars < 0 && !FindXmlChild(viewElement, VarTag(j).c_str())) break;
      TDataViewVar* var = AddViewVar(view);
      if (_xmlNode* varElement = FindXmlChild(viewElement, VarTag(j).c_str())) {
        XmlReadIntAttr(varElement, "id", var->Id);
        XmlReadStringAttr(varElement, "v_name", var->Name);
      }
    }
  }
  return 0;
}

int TDataView::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomDataView::SaveAttributes(element, mask);
  if (r != 0 || !(mask & 0x20)) return r;
  XmlWriteIntAttr(element, "count", static_cast<std::int32_t>(Views.size()));
  for (std::size_t i = 0; i < Views.size(); ++i) {
    _xmlNode* viewElement = NewXmlChild(element, ViewTag(static_cast<int>(i)).c_str());
    if (!viewElement) return kFieldLoadFail;
    const TVarWatchList& view = *Views[i];
    XmlWriteIntAttr(viewElement, "count", static_cast<std::int32_t>(view.Vars.size()));
    for (std::size_t j = 0; j < view.Vars.size(); ++j) {
      _xmlNode* varElement = NewXmlChild(viewElement, VarTag(static_cast<int>(j)).c_str());
      if (!varElement) continue;
      XmlWriteIntAttr(varElement, "id", view.Vars[j]->Id);
      XmlWriteStringAttr(varElement, "v_name", view.Vars[j]->Name);
    }
  }
  return 0;
}
