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
  // The views the file holds are read as far as they run; a count that says
  // otherwise (or none a count can be) is said, never the reason to read
  // fewer of them or none.
  int present = 0;
  while (FindXmlChild(element, ViewTag(present).c_str())) ++present;
  __int128 count = present;
  XmlReadNumberAttr(element, "count", 0, INT32_MAX, count);
  if (count != present) SayUnreadNumber(element, "count", std::to_string(static_cast<long long>(count)),
                                        TNumberRead::PastWidth, present, present);
  for (int i = 0; i < present; ++i) {
    _xmlNode* viewElement = FindXmlChild(element, ViewTag(i).c_str());
    TVarWatchList* view = AddView();
    // The entries up to the last the view's elements give, a gap among them
    // an entry without a name; a count that says otherwise is said (a count
    // of two thousand million in a damaged file was as many empty entries).
    std::int32_t given = 0;
    for (xmlNodePtr c = viewElement->children; c; c = c->next) {
      const char* name = reinterpret_cast<const char*>(c->name);
      if (c->type != XML_ELEMENT_NODE || std::strncmp(name, "VAR_TAG_", 8) != 0) continue;
      // The element's name, not a value: its index as VarTag writes it.
      std::int32_t n = -1;
      std::from_chars(name + 8, name + std::strlen(name), n);
      if (n >= given && n < INT32_MAX) given = n + 1;
    }
    __int128 vars = given;
    XmlReadNumberAttr(viewElement, "count", 0, INT32_MAX, vars);
    if (vars != given) SayUnreadNumber(viewElement, "count", std::to_string(static_cast<long long>(vars)),
                                       TNumberRead::PastWidth, given, given);
    for (int j = 0; j < given; ++j) {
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
