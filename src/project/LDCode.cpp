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
  if (!FindXmlChild(element, "PrivateData")) NewXmlChild(element, "PrivateData");
  return 0;
}
