#include "project/LDCode.h"

#include <libxml/tree.h>

TCustomLDCode::TCustomLDCode(const AnsiString& name, int typeId, int idClass) : TCodeImplem(name, typeId, idClass) {
  TCustomLDCode::ResetDefaults(-1);
}

TCustomLDCode::~TCustomLDCode() = default;

TLDCode::TLDCode(const AnsiString& name, int typeId, int idClass) : TCustomLDCode(name, typeId, idClass) {}

TLDCode::~TLDCode() = default;

int TLDCode::LoadAttributes(_xmlNode* element, int mask) { return TCustomLDCode::LoadAttributes(element, mask); }

int TLDCode::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TCustomLDCode::SaveAttributes(element, mask);
  if (r != 0 || !element) return r;
  for (xmlNodePtr child = element->children; child; child = child->next)
    if (child->type == XML_ELEMENT_NODE && xmlStrEqual(child->name, BAD_CAST "PrivateData")) return 0;
  xmlNewChild(element, nullptr, BAD_CAST "PrivateData", nullptr);
  return 0;
}
