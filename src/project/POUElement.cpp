#include "project/POUElement.h"

#include "compiler/iec/IECDataDef.h"
#include "compiler/iec/IecNames.h"
#include "core/MessageTexts.h"
#include "items/ItemCast.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "project/CCode.h"
#include "project/CallScan.h"
#include "project/CodeImplem.h"
#include "project/CompBlock.h"
#include "project/CustomPOULib.h"
#include "project/IECPrograms.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <unordered_set>

namespace {

constexpr int kNoImplementation = 35184;
constexpr int kExportRow = 31068;
constexpr int kLanguageRow = 31069;
constexpr int kExportCaption = 31039;
constexpr int kLanguageNames[] = {31064, 31065, 31066, 31067};

TPouLookup g_pouLookup = nullptr;

TCustomPOULib* LibraryOf(const TCustomXItem* item) {
  return dynamic_cast<TCustomPOULib*>(item->FindParentOfType(kLibraryType));
}

// A stored editor value; a missing or empty one gives `fallback`, and so does
// one the field cannot take, said at the open.
std::int32_t ReadEditorValue(_xmlNode* editor, const char* name, std::int32_t fallback,
                             std::int32_t lo = INT32_MIN, std::int32_t hi = INT32_MAX) {
  __int128 value = 0;
  return XmlReadNumberChild(editor, name, lo, hi, value) == TNumberRead::Read ? static_cast<std::int32_t>(value)
                                                                               : fallback;
}

}  // namespace

// ---- stored properties ----

TCustomPOUElement::TCustomPOUElement(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kPouElementType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomPOUElement::ResetDefaults(-1);
}

TCustomPOUElement::~TCustomPOUElement() = default;

void TCustomPOUElement::ResetDefaults(int mask) {
  TPropertyXItem::ResetDefaults(mask);
  if (mask & 0x10) {
    SourceLang = 2;
    DummyPou = 0;
    Extensible = 0;
    ActionCaption = AppItemServices().MessageText(kExportCaption);
  }
  if (mask & 0x20) EditorState = TPOUEditorState();
}

int TCustomPOUElement::LoadAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::LoadAttributes(element, mask)) return r;
  if (mask & 0x10) {
    std::uint16_t lang = static_cast<std::uint16_t>(SourceLang);
    if (XmlReadShortAttr(element, "source_lang", lang) == 0) SourceLang = lang;
    XmlReadStringAttr(element, "help_url", HelpUrl);
    XmlReadIntAttr(element, "dummy_pou", DummyPou);
    XmlReadIntAttr(element, "extensible", Extensible);
  }
  return 0;
}

int TCustomPOUElement::SaveAttributes(_xmlNode* element, int mask) {
  if (int r = TAppPropertyXItem::SaveAttributes(element, mask)) return r;
  if (mask & 0x10) {
    XmlWriteUShortAttr(element, "source_lang", static_cast<std::uint16_t>(SourceLang));
    XmlWriteStringAttr(element, "help_url", HelpUrl);
    XmlWriteIntAttr(element, "dummy_pou", DummyPou);
    XmlWriteIntAttr(element, "extensible", Extensible);
  }
  return 0;
}

void TCustomPOUElement::BuildPropertyRows(IPropertyEditor* editor) {
  AddActionProperty(kExportRow, &ActionCaption);
  if (!languages_) {
    languages_ = std::make_unique<TStringList>();
    for (int id : kLanguageNames) languages_->Add(AppItemServices().MessageText(id));
  }
  AddListProperty(kLanguageRow, languages_.get(), &SourceLang, 4);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

// ---- behaviour ----

TPOUElement::TPOUElement(const AnsiString& name, int typeId, int idClass)
    : TCustomPOUElement(name, typeId, idClass) {}

namespace {
std::uint64_t g_destroyedPous = 0;
std::uint64_t g_usesLookups = 0;
}  // namespace

void NoteUsesLookupsChanged() { ++g_usesLookups; }

TPOUElement::TUsesMark TPOUElement::UsesMarkNow() { return {g_destroyedPous, g_usesLookups, VarNamesGeneration()}; }

// Another POU's list of used items may hold this one.
TPOUElement::~TPOUElement() { ++g_destroyedPous; }

void TPOUElement::SetModified(bool modified) {
  if (modified) ClearCalledPous();
  TAppPropertyXItem::SetModified(modified);
}

// The symbol cache a build hangs under every POU is no part of what it uses:
// the build makes them after it listed the uses.
namespace {
constexpr int kSymbolCacheItemType = 5056;
}  // namespace

void TPOUElement::InsertChild(TCustomXItem* child) {
  if (child && child->TypeId != kSymbolCacheItemType) ClearCalledPous();
  TCustomPOUElement::InsertChild(child);
}

void TPOUElement::RemoveChild(TCustomXItem* child) {
  if (child && child->TypeId != kSymbolCacheItemType) ClearCalledPous();
  TCustomPOUElement::RemoveChild(child);
}

void TPOUElement::SetName(const AnsiString& name) {
  if (name != Name) NoteUsesLookupsChanged();
  TCustomPOUElement::SetName(name);
}

void TPOUElement::SetParent(TCustomXItem* parent) {
  if (parent != Parent) NoteUsesLookupsChanged();
  TCustomPOUElement::SetParent(parent);
  if (!pendingEditorState_ || !parent) return;
  if (FindParentOfType(kProgramsType)) EditorState = *pendingEditorState_;
  pendingEditorState_.reset();
}

int TPOUElement::LoadAttributes(_xmlNode* element, int mask) {
  int r = TCustomPOUElement::LoadAttributes(element, mask);
  if (mask & 0x10) {
    Description.clear();
    r = ReadPrivateData(element, "pou_desc", Description);
  }
  // Library POUs have no editor of their own, so they keep no editor state.
  // A file's items are loaded before they join their parent: the state then
  // waits until it is known where the POU stands.
  pendingEditorState_.reset();
  if (r == 0 && (mask & 0x20) && (!Parent || FindParentOfType(kProgramsType))) {
    if (_xmlNode* editor = FindPrivateData(element, "EDITOR")) {
      TPOUEditorState state = EditorState;
      state.CaretLine = ReadEditorValue(editor, "DOC_LINE", 1);
      state.CaretCol = ReadEditorValue(editor, "DOC_COL", 1);
      state.TopLine = ReadEditorValue(editor, "DOC_TOP", 1);
      state.LeftCol = ReadEditorValue(editor, "DOC_LEFT", 1);
      state.OpenStatus = static_cast<std::uint8_t>(ReadEditorValue(editor, "OPEN_STS", 0, 0, UINT8_MAX));
      // A pasted copy has had no page of its own yet: were it to take its
      // source's, every copy would open one with the next project.
      if (ItemsPasting()) state.OpenStatus &= static_cast<std::uint8_t>(~1u);
      if (Parent)
        EditorState = state;
      else
        pendingEditorState_ = std::make_unique<TPOUEditorState>(state);
    }
  }
  return r;
}

int TPOUElement::SaveAttributes(_xmlNode* element, int mask) {
  int r = TCustomPOUElement::SaveAttributes(element, mask);
  if (mask & 0x10) r = WritePrivateData(element, "pou_desc", Description);
  if (r == 0 && (mask & 0x20) && FindParentOfType(kProgramsType)) {
    // An open editor knows better than the record where the user is.
    TPOUEditorState& s = EditorState;
    AppItemServices().GetDocEditorState(Id, s.TopLine, s.LeftCol, s.CaretLine, s.CaretCol);
    if (_xmlNode* editor = GetPrivateData(element, "EDITOR")) {
      XmlAddTextElement(editor, "DOC_LINE", IntToStr(s.CaretLine));
      XmlAddTextElement(editor, "DOC_COL", IntToStr(s.CaretCol));
      XmlAddTextElement(editor, "DOC_TOP", IntToStr(s.TopLine));
      XmlAddTextElement(editor, "DOC_LEFT", IntToStr(s.LeftCol));
      XmlAddTextElement(editor, "OPEN_STS", IntToStr(s.OpenStatus));
    }
  }
  return r;
}

void TPOUElement::PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomPOUElement::PropertyActivated(captionId, response, editor);
  if (captionId != kExportRow) return;
  AnsiString folder;
  if (TCustomXItem* lib = FindParentOfType(kLibraryType)) folder = "libs/" + lib->Name + "/";
  AppItemServices().ExportLibraryDocumentation(folder, Name, true, Description);
}

int TPOUElement::CheckImplementation() { return GetCodeImplem() ? 0 : -1; }

int TPOUElement::GenerateBlock(int options) {
  TCodeImplem* body = GetCodeImplem();
  if (!body) {
    if (DummyPou != 0) return 0;
    AppItemServices().AddCompileMessage(Id, kNoImplementation, AnsiString(), AnsiString(), AnsiString(), 0);
    AppItemServices().SetMessageParam(0, Name, false);
    return kNoImplementation;
  }
  if (ICompBlockList* list = CompBlockList()) list->AddBodyBlock(body, options);
  return 0;
}

std::vector<AnsiString> TPOUElement::CBodyNames(const AnsiString& cName, int kind) {
  // Spelled as CNames spells them (PouCName, PouTypeCName, ProgramDataCName):
  // the compiled C of a renamed POU is the oracle that these agree.
  std::vector<AnsiString> names{IecCName(cName)};
  if (kind == 0) return names;
  names.push_back("__IEC_" + cName + "_t");
  names.push_back("__" + cName + "_init");
  if (kind == 2) names.push_back("__" + IecCName(cName));
  return names;
}

bool TPOUElement::Rename(const AnsiString& name) {
  // What is typed in an open editor or grid is in its item first, while the
  // old name is still the name it was typed against; the rename then follows
  // into it, and the editors show their items again after: nothing typed is
  // lost, nothing old comes back.
  const bool follows = Parent && ChangeTracking && name != Name;
  if (follows && !model_hooks::TakesRename(this, name)) return false;
  const AnsiString oldName = Name;
  if (!TCustomPOUElement::Rename(name)) return false;
  if (follows && oldName != Name) model_hooks::FollowRename(this, oldName);
  return true;
}

AnsiString TPOUElement::GetQualifiedName() const {
  TCustomPOULib* lib = LibraryOf(this);
  if (!lib || lib->Attributes().lib_namespace.empty()) return Name;
  return lib->Attributes().lib_namespace + "." + Name;
}

AnsiString TPOUElement::GetCName() const {
  TCustomPOULib* lib = LibraryOf(this);
  if (!lib || lib->Attributes().lib_namespace.empty()) return Name;
  return "_" + lib->Attributes().lib_namespace + "_" + Name;
}

void TPOUElement::OpenInWorkPanel(const TItemEvent* event) {
  if (TCodeImplem* body = event && event->Value1 > 0 ? GetCodeImplem() : nullptr) {
    body->OpenInWorkPanel(event);
    return;
  }
  TCustomPOUElement::OpenInWorkPanel(event);
}

TCodeImplem* TPOUElement::GetCodeImplem() const {
  // Asked of every POU by most of a build's walks: the class of a body is
  // told once, not by a cast down its hierarchy each time.
  for (int i = 0; i < GetChildCount(); ++i)
    if (TCustomXItem* child = GetChild(i); child->IsOfType(kCodeImplemType)) return ItemAs<TCodeImplem>(child);
  return nullptr;
}

TCustomXItem* TPOUElement::GetVariables() const {
  for (int i = 0; i < GetChildCount(); ++i)
    if (GetChild(i)->IsOfType(kVariablesType)) return GetChild(i);
  return nullptr;
}

const std::vector<TCustomXItem*>* TPOUElement::UsedItems() const {
  static const std::vector<TCustomXItem*> none;
  if (!UsedCurrent()) return nullptr;
  return usedItems_ ? usedItems_.get() : &none;
}

bool TPOUElement::UsedItemsCurrent() const { return UsedCurrent(); }

bool TPOUElement::CanUse(const TCustomXItem* item) const {
  if (!item || item == this) return false;
  // A POU of the same name in another library's namespace is another POU.
  if (item->Name != Name) return true;
  auto* pou = dynamic_cast<const TPOUElement*>(item);
  return pou && pou->GetQualifiedName() != GetQualifiedName();
}

void TPOUElement::AddUsedItem(TCustomXItem* item) {
  if (!CanUse(item)) return;
  // A list that no longer stands starts again.
  if (!UsedCurrent()) {
    usedItems_.reset();
    usedMark_ = UsesMarkNow();
    usedDefines_ = 0;
    usedListed_ = true;
  }
  AddUse(item);
}

void TPOUElement::AddUse(TCustomXItem* item) {
  if (!CanUse(item)) return;
  if (!usedItems_) usedItems_ = std::make_unique<std::vector<TCustomXItem*>>();
  if (std::find(usedItems_->begin(), usedItems_->end(), item) == usedItems_->end()) usedItems_->push_back(item);
}

void TPOUElement::ClearCalledPous() {
  usedItems_.reset();
  usedListed_ = false;
}

// ---- instance recursion ----

namespace {

TVarsMan* VarsOf(TCustomXItem* list) {
  auto* vars = dynamic_cast<TCustomVariables*>(list);
  return vars ? vars->Vars : nullptr;
}

// The POUs whose instances were walked to the end without meeting a POU
// twice: from them no chain of instances leads into a cycle, so no walk need
// enter them again. A walk that met a POU twice stops at once and adds
// nothing, so what is left out never held the first recursion found.
struct RecursionMemo {
  int scopes = 0;
  std::unordered_set<const TPOUElement*> acyclic;  // kept while a scope is open
};
RecursionMemo& Memo() {
  static RecursionMemo memo;
  return memo;
}

bool FindInstanceRecursion(std::vector<TPOUElement*>& chain, TPOUElement* pou, AnsiString& pouName,
                           AnsiString& varName, std::unordered_set<const TPOUElement*>& acyclic) {
  if (acyclic.count(pou)) return false;
  TVarsMan* vars = VarsOf(pou->GetVariables());
  if (!vars) return false;
  chain.push_back(pou);
  TVarList records;
  vars->GetVars(0, 255, 255, records);
  for (TVarRecord* rec : records) {
    // A VAR_EXTERNAL names a global instance and holds none of its own: a
    // block may name one of its own type (a call of it is the recursion of
    // calls that the build refuses, 38476).
    if (rec->IsExternal()) continue;
    const AnsiString type = rec->GetUserTypeName();
    if (type.empty()) continue;
    auto* used = dynamic_cast<TPOUElement*>(ReadItemName(pou, type).item);
    if (!used) continue;
    if (std::find(chain.begin(), chain.end(), used) != chain.end()) {
      pouName = pou->Name;
      varName = rec->GetName();
      return true;
    }
    if (FindInstanceRecursion(chain, used, pouName, varName, acyclic)) return true;
  }
  chain.pop_back();
  acyclic.insert(pou);
  return false;
}

}  // namespace

bool TPOUElement::CheckInstanceRecursion(TPOUElement* pou, AnsiString& pouName, AnsiString& varName) {
  pouName.clear();
  varName.clear();
  if (!pou) return false;
  std::vector<TPOUElement*> chain;
  RecursionMemo& memo = Memo();
  if (memo.scopes > 0) return FindInstanceRecursion(chain, pou, pouName, varName, memo.acyclic);
  std::unordered_set<const TPOUElement*> acyclic;
  return FindInstanceRecursion(chain, pou, pouName, varName, acyclic);
}

TPOUElement::TRecursionCheckScope::TRecursionCheckScope() { ++Memo().scopes; }

TPOUElement::TRecursionCheckScope::~TRecursionCheckScope() {
  RecursionMemo& memo = Memo();
  if (--memo.scopes == 0) memo.acyclic.clear();
}

void SetLibsCachePouLookup(TPouLookup lookup) { g_pouLookup = lookup; }

TPOUElement* FindLibsCachePou(const AnsiString& name) {
  if (g_pouLookup) return g_pouLookup(name);
  return dynamic_cast<TPOUElement*>(TIECPrograms::FindPOUInAnyCase(name));
}

// ---- block drawing ----

namespace {

struct LayoutPin {
  AnsiString Name, Type;
};

AnsiString PadLeft(const AnsiString& s, std::size_t width) {
  return s.size() >= width ? s : AnsiString(width - s.size(), ' ') + s;
}
AnsiString PadRight(const AnsiString& s, std::size_t width) {
  return s.size() >= width ? s : s + AnsiString(width - s.size(), ' ');
}

}  // namespace

AnsiString TPOUElement::GenLayoutText(int indent) {
  std::vector<LayoutPin> inputs, outputs, inOuts;
  if (TVarsMan* vars = VarsOf(FindDescendantOfType(kLocalVariablesType))) {
    vars->BeginScan(0, 255, VarScope::Input | VarScope::Output | VarScope::InOut);
    while (TVarRecord* rec = vars->NextVar()) {
      const std::int32_t code = rec->GetTypeCode();
      LayoutPin pin{rec->GetUpperName(), code == kUserTypeCode ? rec->GetUserTypeName() : TIECDataDef::TypeName(code)};
      if (rec->IsInput())
        inputs.push_back(pin);
      else if (rec->IsOutput())
        outputs.push_back(pin);
      else if (rec->IsInOut())
        inOuts.push_back(pin);
    }
  }
  std::size_t a = 5, b = 5, c = 0;
  for (const auto* list : {&inputs, &inOuts})
    for (const LayoutPin& p : *list) {
      a = std::max(a, p.Name.size());
      c = std::max(c, p.Type.size());
    }
  for (const LayoutPin& p : outputs) b = std::max(b, p.Name.size());
  const int w = static_cast<int>(a + b + 5);
  const int m = static_cast<int>(c + 5);
  const AnsiString lead(static_cast<std::size_t>(std::max(indent, 0)), ' ');
  const AnsiString margin(static_cast<std::size_t>(m), ' ');
  const AnsiString pin = "----";

  AnsiString text;
  auto line = [&](const AnsiString& s) { text += lead + s + "\n"; };
  const int p = m + (w - static_cast<int>(Name.size())) / 2;
  line(AnsiString(static_cast<std::size_t>(std::max(p, 0)), ' ') + Name);
  const AnsiString border = margin + "+" + AnsiString(static_cast<std::size_t>(w - 2), '-') + "+";
  line(border);
  std::size_t in = 0, out = 0, io = 0;
  bool first = true;
  while (in < inputs.size() || out < outputs.size() || io < inOuts.size()) {
    if (!first) line(margin + "|" + AnsiString(static_cast<std::size_t>(w - 2), ' ') + "|");
    first = false;
    if (in < inputs.size()) {
      const LayoutPin& i = inputs[in++];
      AnsiString row = PadLeft(i.Type, c) + " " + pin + "|" + PadRight(i.Name, a);
      if (out < outputs.size()) {
        const LayoutPin& o = outputs[out++];
        row += "   " + PadLeft(o.Name, b) + "|" + pin + " " + o.Type;
      } else {
        row += AnsiString(b + 3, ' ') + "|";
      }
      line(row);
    } else if (out < outputs.size()) {
      const LayoutPin& o = outputs[out++];
      line(margin + "|" + PadLeft(o.Name, a + b + 3) + "|" + pin + " " + o.Type);
    } else {
      // A name that fills its column shortens the hyphen run, so the box
      // keeps its width.
      const LayoutPin& x = inOuts[io++];
      const int hyphens = std::max(static_cast<int>(a + b + 1) - static_cast<int>(x.Name.size()), 1);
      line(PadLeft(x.Type, c) + " " + pin + "|" + x.Name + " " + AnsiString(static_cast<std::size_t>(hyphens), '-') +
           " |" + pin);
    }
  }
  line(border);
  return text;
}
