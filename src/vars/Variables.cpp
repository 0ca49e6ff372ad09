/*
 * Keeps a variable list as a project item: construction sets up the item and an empty TVarsMan,
 * loading and saving move the declarations and the editor state to and from XML, and the queries
 * walk the same records. The bits of `mask` choose the part handled: 0x10 the declarations, 0x20
 * the editor state, which ResetDefaults clears under the same bit. Each load or save runs the base
 * class first.
 */
#include "vars/Variables.h"

#include "compiler/iec/IECDataDef.h"
#include "core/TextHelpers.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/VarsMan.h"

#include <libxml/tree.h>

#include <climits>
#include <cstdio>

TCustomVariables::TCustomVariables(const AnsiString& name, int typeId, int idClass)
    : TAppCustomXItem(name, typeId, idClass) {
  // Settings come from the plain list's type, not from `typeId`, so a derived kind that needs
  // others has to call ApplyListSettings again.
  ApplyListSettings(kVariablesType, false);
  TCustomVariables::ResetDefaults(-1);
}

TCustomVariables::~TCustomVariables() = default;

void TCustomVariables::ApplyListSettings(int typeId, bool allowDuplicateNames) {
  SortedChildren = ItemTypes().HasSortedChildren(typeId);
  AllowDuplicateNames = allowDuplicateNames;
  ChildNameFormat = "";
  SetNameListWithPath(false);
  SetNameListDepth(0);
}

int TCustomVariables::LoadAttributes(_xmlNode* element, int mask) {
  return TAppCustomXItem::LoadAttributes(element, mask);
}

int TCustomVariables::SaveAttributes(_xmlNode* element, int mask) {
  return TAppCustomXItem::SaveAttributes(element, mask);
}

void* TCustomVariables::GetDataBlock(int) { return &EditorState; }

void TCustomVariables::ResetDefaults(int mask) {
  TAppCustomXItem::ResetDefaults(mask);
  if (mask & 0x20) EditorState = TVarEditorState{};
}

bool TCustomVariables::IsOfType(int typeId) { return typeId == kVariablesType || TCustomXItem::IsOfType(typeId); }

// ---- TVariables

TVariables::TVariables(const AnsiString& name, int typeId, int idClass) : TCustomVariables(name, typeId, idClass) {
  Vars = new TVarsMan();
}

TVariables::~TVariables() {
  delete Vars;
  // The base destructors still run after this and must not find a dangling pointer.
  Vars = nullptr;
}

int TVariables::LoadAttributes(_xmlNode* element, int mask) {
  int result = TCustomVariables::LoadAttributes(element, mask);
  if (mask & 0x10) {
    _xmlNode* data = FindXmlChild(element, "PrivateData");
    // Without the element the call ends as a success: the declarations stay as they were and the
    // editor state is not read.
    if (!data) return 0;
    if (Vars) {
      // A POU's own list lies in the POU's element, which names it.
      AnsiString pou;
      // The parent can be the document node, which has no attributes, hence the type test. The
      // name prefixes the variable in load warnings, as "POU/variable".
      if (TypeId == kLocalVariablesType && element->parent && element->parent->type == XML_ELEMENT_NODE)
        XmlReadStringAttr(element->parent, "name", pou);
      result = Vars->ReadXml(data, pou);
      Vars->OwnerId = Id;
    }
  }
  if (result == 0 && (mask & 0x20)) {
    if (_xmlNode* editor = FindPrivateData(element, "VAR_EDITOR")) {
      // Written unsigned; a row the reader cannot take is said and the first row shown.
      __int128 row = 0;
      EditorState.SelectedRow = 0;
      // The range admits both spellings of a negative row: "-1" and "4294967295" each end as -1
      // after the casts. A missing element fails the load with -1, while an unreadable number only
      // leaves row 0.
      if (XmlReadNumberChild(editor, "SELECTED_ROW", INT32_MIN, UINT32_MAX, row) == TNumberRead::Read)
        EditorState.SelectedRow = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(row)));
      else if (!XmlFindChildElement(editor, "SELECTED_ROW"))
        result = -1;
      EditorState.Opened = XmlFindChildElement(editor, "OPENED") != nullptr;
    }
  }
  return result;
}

int TVariables::SaveAttributes(_xmlNode* element, int mask) {
  int result = TCustomVariables::SaveAttributes(element, mask);
  if (result == 0 && (mask & 0x10)) {
    _xmlNode* data = NewXmlChild(element, "PrivateData");
    if (!data) return 15454;
    if (Vars) result = Vars->WriteXml(data);
  }
  if (result == 0 && (mask & 0x20)) {
    if (_xmlNode* editor = GetPrivateData(element, "VAR_EDITOR")) {
      // Presence alone means true, so a closed editor writes no element.
      if (EditorState.Opened) XmlAddTextElement(editor, "OPENED", AnsiString());
      char row[16];
      std::snprintf(row, sizeof row, "%u", static_cast<unsigned>(EditorState.SelectedRow));
      result = XmlAddTextElement(editor, "SELECTED_ROW", row);
    }
  }
  return result;
}

void TVariables::PropagatePath(const AnsiString& path) { TAppCustomXItem::PropagatePath(path); }

void TVariables::OpenInWorkPanel(const TItemEvent* event) { TAppCustomXItem::OpenInWorkPanel(event); }

bool TVariables::CheckVarFlags(const AnsiString&) { return true; }

void TVariables::AddVarNames(TStrings* list) {
  if (!list || !Vars) return;
  // Type 0 and masks of 255 let every record through. The scan position lives in Vars, so the loop
  // must not start another scan of this list.
  Vars->BeginScan(0, 255, 255);
  while (TVarRecord* rec = Vars->NextVar()) list->Add(rec->GetUpperName());
}

bool TVariables::CheckVarAddress(const std::vector<TVarRecord*>&, const AnsiString&, int, const AnsiString&,
                                 const AnsiString&, const AnsiString&, AnsiString&) {
  return false;
}

// With area 0 and size letter W the prefix is "%MW": "%MW4" and "%MW12" give 4 and 12. The
// comparison is case-sensitive, and "%MW4.1" is skipped because "4.1" is no integer.
int TVariables::GetAddressRange(int area, int sizeClass, int& minimum, int& maximum) {
  int low = INT_MAX;
  int high = INT_MIN;
  minimum = -1;
  maximum = -1;
  if (!Vars || Vars->Count() == 0) return 0;
  static const char kAreaLetters[] = {'M', 'I', 'Q'};
  AnsiString prefix = "%";
  if (area >= 0 && area <= 2) prefix += kAreaLetters[area];
  prefix += TIECDataDef::SizeLetter(sizeClass);
  for (int i = 0; i < Vars->Count(); ++i) {
    const TVarRecord* rec = Vars->GetVar(i);
    if (!rec || !rec->HasAddress() || rec->IsExternal()) continue;
    AnsiString description;
    // The plain list's own check refuses every address, leaving both results at -1; numbers appear
    // only where a derived class overrides it.
    if (!CheckVarAddress(Vars->Records, rec->GetUpperName(), rec->GetTypeCode(), rec->GetUserTypeName(),
                         rec->GetDimension(), rec->GetAddress(), description))
      continue;
    // Only the declarations written with the asked prefix leave a bare number.
    const AnsiString address = rec->GetAddress();
    if (address.compare(0, prefix.size(), prefix) != 0) continue;
    int number = 0;
    if (!TryStrToInt(ReplaceAll(address, prefix, ""), number)) continue;
    low = std::min(low, number);
    high = std::max(high, number);
  }
  if (low != INT_MAX) minimum = low;
  if (high != INT_MIN) maximum = high;
  return 0;
}
