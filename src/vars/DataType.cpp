#include "vars/DataType.h"

#include "compiler/iec/IECDataDef.h"
#include "core/CsvCodec.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "core/WriteFailures.h"
#include "items/Checksums.h"
#include "items/ItemTypes.h"
#include "items/LibXmlSupport.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"
#include "model/ModelHooks.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "sys/WinMessages.h"
#include "vars/DataTypeLookup.h"
#include "vars/DataTypes.h"
#include "vars/VarGridRules.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <cinttypes>
#include <string_view>

namespace {

constexpr int kMsgInvalidDataType = 35321;
constexpr int kMsgNotAligned = 35322;
constexpr int kMsgStructNotAligned = 35323;
constexpr int kMsgAlreadyReported = 35135;
constexpr int kMsgNoDocumentation = 35130;
constexpr int kMsgCsvExportKind = 35324;
constexpr int kMsgCsvImportKind = 35325;
constexpr int kMsgCsvRead = 35326;
constexpr int kMsgCsvWrite = 35327;
constexpr int kMsgCancelled = 35085;
constexpr int kAskReplaceDefinition = 38083;
constexpr int kMsgCsvLineWithoutName = 39540;
constexpr int kMsgCsvExportWithoutName = 43881;
constexpr int kExportDocRow = 31040;
constexpr int kDataTypeManagerPanel = 2107;
constexpr int kLibraryManagerPanel = 2106;
constexpr int kResourceType = 10600;
constexpr int kDataTypeType = 10410;
constexpr int kLibraryType = 11100;
constexpr int kLibrariesType = 10500;
constexpr int kExternalLibrariesType = 9900;

bool OnChain(const TDataTypeChain& chain, const TDataType* type) {
  return std::find(chain.begin(), chain.end(), type) != chain.end();
}

// Pops the type pushed by its walk on every way out.
struct ChainEntry {
  TDataTypeChain& chain;
  ChainEntry(TDataTypeChain& c, const TDataType* t) : chain(c) { chain.push_back(t); }
  ~ChainEntry() { chain.pop_back(); }
};

int RoundUpInt(int value, std::uint16_t alignment) {
  if (alignment == 0) return value;
  return (value + alignment - 1) / alignment * alignment;
}

int CountOf(const AnsiString& dim) {
  return Trim(dim).empty() ? 1 : TIECDataDef::ArrayElementCount(dim);
}

// The position test of the export layout: a piece of `total` bytes for `count`
// elements at `offset`. A unit of 0 asks for no alignment.
int PlacePiece(std::uint32_t total, std::uint16_t count, std::uint16_t unit, std::uint16_t& misalignment,
               std::uint16_t& offset) {
  int result = 0;
  const std::uint16_t remainder = unit == 0 ? 0 : static_cast<std::uint16_t>(offset % unit);
  const std::uint32_t element = count == 0 ? total : total / count;
  if (remainder != 0 && element > remainder) {
    misalignment = remainder;
    result = kMsgNotAligned;
  }
  offset = static_cast<std::uint16_t>(offset + total);
  return result;
}

// The chain-carrying twin of TVariables::MaxTypeAlignment.
int NameAlignment(const AnsiString& name, std::uint16_t& maximum, TDataTypeChain& chain) {
  const int code = TIECDataDef::TypeCode(name);
  std::uint16_t alignment = 0;
  int result = 0;
  if (code != 0) {
    alignment = static_cast<std::uint16_t>(TIECDataDef::StorageOf(code).alignment);
  } else if (const TDataType* type = FindDataType(name)) {
    result = type->CalcAlignmentIn(alignment, chain);
  }
  if (alignment > maximum) maximum = alignment;
  return result;
}

// The chain-carrying twin of TVariables::AccumulateTypeLayout.
int NameLayout(const AnsiString& name, std::uint16_t count, std::uint16_t unit, std::uint16_t& offset,
               std::uint16_t& misalignment, TDataTypeChain& chain) {
  const std::uint32_t total = static_cast<std::uint32_t>(TIECDataDef::TypeByteSizeOfName(name)) * count;
  if (total != 0) return PlacePiece(total, count, unit, misalignment, offset);
  if (const TDataType* type = FindDataType(name))
    return type->CheckExportAlignmentIn(count, unit, misalignment, offset, chain);
  return kMsgInvalidDataType;
}

std::function<TDataType*(const AnsiString&)>& Finder() {
  static std::function<TDataType*(const AnsiString&)> finder;
  return finder;
}

// By the characters the table shows: a letter held as its mark counts one.
AnsiString Pad(const AnsiString& text, int width) {
  const int shown = static_cast<int>(TextCharacterCount(text));
  return shown < width ? text + AnsiString(static_cast<std::size_t>(width - shown), ' ') : text;
}

}  // namespace

// ---- look-up ----

namespace {
// The name comparison of the lookup, without building upper-cased copies: the
// lookup runs for every declaration and member of a build.
bool SameNameIgnoringCase(const AnsiString& a, const AnsiString& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (a[i] != b[i] && AnsiUpperChar(a[i]) != AnsiUpperChar(b[i])) return false;
  return true;
}
}  // namespace

TDataType* FindDataTypeBelow(TCustomXItem* root, const AnsiString& name) {
  if (!root || name.empty()) return nullptr;
  for (int i = 0; i < root->GetChildCount(); ++i) {
    TCustomXItem* child = root->GetChild(i);
    if (child->TypeId == kDataTypeType) {
      if (!SameNameIgnoringCase(child->Name, name)) continue;
      if (auto* type = dynamic_cast<TDataType*>(child)) return type;
    }
    if (child->GetChildCount() > 0)
      if (TDataType* found = FindDataTypeBelow(child, name)) return found;
  }
  return nullptr;
}

bool ReadEnumItemValue(const AnsiString& text, std::int64_t& value) {
  const AnsiString own = Trim(text);
  if (own.empty()) return false;
  // A file's number grammar, less the hex forms earlier files wrote for
  // their own fields: no IEC literal is spelled so.
  const TFileInteger read = ParseFileInteger(own);
  if (read.Read != TNumberRead::Read || read.HexPattern || read.Value < INT64_MIN || read.Value > INT64_MAX)
    return false;
  value = static_cast<std::int64_t>(read.Value);
  return true;
}

bool EnumItemValues(const TDataTypeDefinition& def, std::vector<std::pair<std::int64_t, AnsiString>>& values) {
  values.clear();
  std::int64_t next = 0;
  for (const TDataTypeEnumItem& item : def.EnumItems) {
    if (!Trim(item.Value).empty() && !ReadEnumItemValue(item.Value, next)) return false;
    values.emplace_back(next, item.Name);
    ++next;
  }
  return true;
}

TDataType* FindDataType(const AnsiString& name) {
  if (name.empty()) return nullptr;
  if (Finder()) return Finder()(name);
  return FindDataTypeBelow(TDataTypes::CurrentDataTypes(), name);
}

AnsiString EnclosingLibraryNamespace(const TCustomXItem* where) {
  TCustomXItem* library = EnclosingLibrary(where);
  return library ? model_hooks::LibraryNamespace(library) : AnsiString();
}

TDataType* FindScopedDataType(const TCustomXItem* where, const AnsiString& name) {
  return ReadItemName(where, name).type;
}

void SetDataTypeFinder(std::function<TDataType*(const AnsiString&)> finder) { Finder() = std::move(finder); }

void InstallDataTypeHooks() {
  RegisterDataTypeLookup([](const AnsiString& name, TIECUserTypeInfo& info) {
    const TDataType* type = FindDataType(name);
    if (!type) return false;
    info.Derivation = type->Def.dt_derivation;
    info.DirectIec = type->Def.dt_direct_iec;
    info.SubIec = type->Def.dt_sub_iec;
    info.ArrayType = type->Def.dt_array_type;
    return true;
  });
  RegisterDataTypeStorage([](const AnsiString& name, int count, std::uint16_t& alignment, std::uint32_t& size) {
    const TDataType* type = FindDataType(name);
    if (!type) return kMsgInvalidDataType;
    std::uint16_t unit = 0;
    if (int r = type->CalcAlignment(unit)) return r;
    std::uint16_t misalignment = 0, offset = 0;
    const auto elements = static_cast<std::uint16_t>(std::clamp(count, 1, 0xFFFF));
    if (int r = type->CheckExportAlignment(elements, unit, misalignment, offset)) return r;
    std::uint16_t ignored = 0;
    size = static_cast<std::uint32_t>(std::max(0, type->CalcSize(true, true, ignored)));
    if (unit > alignment) alignment = unit;
    return 0;
  });
}

// ---- TCustomDataType ----

TCustomDataType::TCustomDataType(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kDataTypeType);
  AllowDuplicateNames = false;
  ChildNameFormat = "_%02d";
  SetNameListWithPath(false);
  SetNameListDepth(0);
  TCustomDataType::ResetDefaults(-1);
}

TCustomDataType::~TCustomDataType() = default;

void TCustomDataType::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (!(mask & 0x10)) return;
  Def.ActionCaption = AppItemServices().MessageText(31039);
  Def.EditorOpened = false;
}

bool TCustomDataType::IsOfType(int typeId) { return typeId == kDataTypeType || TCustomXItem::IsOfType(typeId); }

void TCustomDataType::BuildPropertyRows(IPropertyEditor* editor) {
  AddActionProperty(kExportDocRow, &Def.ActionCaption);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

// ---- TDataType: item ----

TDataType::TDataType(const AnsiString& name, int typeId, int idClass) : TCustomDataType(name, typeId, idClass) {}

TDataType::~TDataType() {
  usedTypes.reset();
  ClearDefinition();
}

bool TDataType::Rename(const AnsiString& name) {
  const bool follows = Parent && ChangeTracking && name != Name;
  if (follows && !model_hooks::TakesRename(this, name)) return false;
  const AnsiString oldName = Name;
  if (!TCustomDataType::Rename(name)) return false;
  if (Def.dt_name == oldName) Def.dt_name = Name;
  if (follows && oldName != Name) model_hooks::FollowRename(this, oldName);
  return true;
}

void TDataType::SetModified(bool modified) {
  if (modified && usedTypes) usedTypes->clear();
  TAppPropertyXItem::SetModified(modified);
}

void TDataType::ResetDefaults(int mask) {
  TCustomDataType::ResetDefaults(mask);
  if (!(mask & 0x10)) return;
  Def.dt_derivation = 0;
  Def.dt_name.clear();
  Def.DocUrl.clear();
  ClearDefinition();
}

void TDataType::ClearDefinition() {
  Def.dt_derivation = 0;
  Def.dt_name = Name;
  Def.dt_direct_iec.clear();
  Def.dt_direct_i_val.clear();
  Def.EnumItems.clear();
  Def.dt_sub_iec = 0;
  Def.dt_sub_min_val = 0;
  Def.dt_sub_max_val = 100;
  Def.dt_array_type.clear();
  Def.dt_array_dim.clear();
  Def.Members.clear();
}

namespace {

void ReadText(_xmlNode* e, const char* key, AnsiString& field) { XmlReadStringAttr(e, key, field); }
// A start value or a comment, whose characters a save writes back whole.
void ReadKeptText(_xmlNode* e, const char* key, AnsiString& field) { XmlReadKeptTextAttr(e, key, field); }

// A numbered key, "<stem><index>", made on the stack: a structure's save
// writes six of them a member, and each made as a string was an allocation.
class Key {
 public:
  Key(std::string_view stem, std::size_t index) {
    const std::size_t n = std::min(stem.size(), sizeof text_ - 24);
    std::memcpy(text_, stem.data(), n);
    *std::to_chars(text_ + n, text_ + sizeof text_ - 1, index).ptr = 0;
  }
  const char* c_str() const { return text_; }

 private:
  char text_[64];
};

// The numbered attributes of a list (an enumeration's items, a structure's
// members), sorted out in one pass over the element's attributes: field k of
// entry n is the attribute named fields[k] followed by n in decimal, as Key
// writes it. A hash index of every attribute cost an allocation an attribute
// (a structure of twenty members has 120), half of a type's load.
template <std::size_t Fields>
class NumberedAttributes {
 public:
  NumberedAttributes(_xmlNode* e, const std::array<std::string_view, Fields>& fields) : element_(e) {
    std::size_t attributes = 0;
    for (xmlAttr* a = e->properties; a; a = a->next) ++attributes;
    // What every field's name begins with, compared once an attribute.
    std::string_view stem = fields[0];
    for (const std::string_view f : fields) {
      std::size_t n = 0;
      while (n < stem.size() && n < f.size() && stem[n] == f[n]) ++n;
      stem = stem.substr(0, n);
    }
    for (xmlAttr* a = e->properties; a; a = a->next) {
      const std::string_view name(reinterpret_cast<const char*>(a->name));
      if (name.compare(0, stem.size(), stem) != 0) continue;
      for (std::size_t k = 0; k < Fields; ++k) {
        if (name.size() <= fields[k].size() || name.compare(0, fields[k].size(), fields[k]) != 0) continue;
        const std::string_view digits = name.substr(fields[k].size());
        std::size_t index = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), index);
        // Only the form Key writes ("7", never "07" or "7a") names an entry;
        // an entry past the attributes' count cannot follow from entry 0.
        if (error != std::errc() || end != digits.data() + digits.size() || (digits[0] == '0' && digits.size() > 1) ||
            index >= attributes)
          continue;
        if (index >= slots_.size()) slots_.resize(index + 1);
        // The first of a name that only a namespace sets apart, as a look-up finds it.
        if (!slots_[index][k]) slots_[index][k] = a;
      }
    }
  }
  bool Has(std::size_t index, std::size_t field) const { return index < slots_.size() && slots_[index][field]; }
  // At least as many as the entries read.
  std::size_t Bound() const { return slots_.size(); }
  // `kept`: a start value, a comment or a name, whose characters a save
  // writes back whole (a name the texts cannot hold is refused by the checks
  // as written).
  void Read(std::size_t index, std::size_t field, AnsiString& value, bool kept = false) const {
    if (!Has(index, field)) return;
    const xmlAttr* a = slots_[index][field];
    const auto convert = [&](const xmlChar* utf8) {
      return kept ? items_xml::FromXmlTextKeeping(element_, utf8) : items_xml::FromXmlText(element_, utf8);
    };
    const xmlNode* child = a->children;
    if (child && !child->next && (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE)) {
      value = convert(child->content ? child->content : items_xml::X(""));
      return;
    }
    xmlChar* text = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    value = convert(text);
    xmlFree(text);
  }

 private:
  _xmlNode* element_;
  std::vector<std::array<xmlAttr*, Fields>> slots_;
};

// A bound in any form a file may give it (16#10, 1_6 and 2#10000 are 16):
// one the reader cannot take is said and the bound keeps its default, never
// 0 in silence, which let a build take values outside the declared range.
void ReadBound(_xmlNode* e, const char* key, __int128& bound) {
  __int128 value = 0;
  if (XmlReadNumberAttr(e, key, INT64_MIN, static_cast<__int128>(UINT64_MAX), value) == TNumberRead::Read)
    bound = value;
}

}  // namespace

int TDataType::LoadAttributes(_xmlNode* e, int mask) {
  if (int r = TCustomDataType::LoadAttributes(e, mask)) return r;
  int result = 0;
  if (mask & 0x10) {
    ReadText(e, "dt_name", Def.dt_name);
    XmlReadIntAttr(e, "dt_derivation", Def.dt_derivation);
    switch (Def.dt_derivation) {
      case 0:
        ReadText(e, "dt_direct_iec", Def.dt_direct_iec);
        ReadKeptText(e, "dt_direct_i_val", Def.dt_direct_i_val);
        break;
      case 1:
        XmlReadIntAttr(e, "dt_sub_iec", Def.dt_sub_iec);
        ReadText(e, "dt_sub_i_val", Def.dt_sub_i_val);
        ReadBound(e, "dt_sub_min_val", Def.dt_sub_min_val);
        ReadBound(e, "dt_sub_max_val", Def.dt_sub_max_val);
        break;
      case 2: {
        Def.dt_enum_iec = 0;
        XmlReadIntAttr(e, "dt_enum_iec", Def.dt_enum_iec);
        if (Def.dt_enum_iec == 0) Def.dt_enum_iec = 3;
        ReadText(e, "dt_enun_i_val", Def.dt_enun_i_val);
        Def.EnumItems.clear();
        const NumberedAttributes<3> keys(e, {"dt_enun_name_", "dt_enum_value_", "dt_enum_desc_"});
        // Every item the save wrote, an empty name among them: the list
        // ends where the names end, not at the first empty one.
        Def.EnumItems.reserve(keys.Bound());
        for (std::size_t i = 0; keys.Has(i, 0); ++i) {
          TDataTypeEnumItem item;
          keys.Read(i, 0, item.Name, true);
          keys.Read(i, 1, item.Value);
          keys.Read(i, 2, item.Description, true);
          Def.EnumItems.push_back(std::move(item));
        }
        break;
      }
      case 3:
        ReadText(e, "dt_array_type", Def.dt_array_type);
        ReadText(e, "dt_array_dim", Def.dt_array_dim);
        ReadKeptText(e, "dt_array_i_val", Def.dt_array_i_val);
        ReadText(e, "dt_array_flags", Def.dt_array_flags);
        break;
      case 4: {
        Def.Members.clear();
        const NumberedAttributes<6> keys(e, {"dt_struct_name_", "dt_struct_dim_", "dt_struct_type_", "dt_struct_ini_",
                                             "dt_struct_desc_", "dt_struct_flags_"});
        Def.Members.reserve(keys.Bound());
        for (std::size_t i = 0; keys.Has(i, 0); ++i) {
          TDataTypeMember m;
          keys.Read(i, 0, m.Name, true);
          keys.Read(i, 1, m.Dim);
          keys.Read(i, 2, m.Type);
          keys.Read(i, 3, m.Init, true);
          keys.Read(i, 4, m.Description, true);
          keys.Read(i, 5, m.Flags);
          Def.Members.push_back(std::move(m));
        }
        break;
      }
      default:
        break;
    }
    Def.dut_desc.clear();
    result = ReadPrivateData(e, "dut_desc", Def.dut_desc);
  }
  if (result == 0 && (mask & 0x20) && FindParentOfType(kResourceType)) {
    // Library types never reopen their editor: the library manager shows them.
    if (_xmlNode* state = FindPrivateData(e, "DATATYPE_EDITOR"))
      Def.EditorOpened = XmlFindChildElement(state, "OPENED") != nullptr;
  }
  return result;
}

int TDataType::SaveAttributes(_xmlNode* e, int mask) {
  if (int r = TCustomDataType::SaveAttributes(e, mask)) return r;
  int result = 0;
  if (mask & 0x10) {
    XmlWriteStringAttr(e, "dt_name", Def.dt_name);
    XmlWriteIntAttr(e, "dt_derivation", Def.dt_derivation);
    switch (Def.dt_derivation) {
      case 0:
        XmlWriteStringAttr(e, "dt_direct_iec", Def.dt_direct_iec);
        XmlWriteStringAttr(e, "dt_direct_i_val", Def.dt_direct_i_val);
        break;
      case 1:
        XmlWriteIntAttr(e, "dt_sub_iec", Def.dt_sub_iec);
        XmlWriteStringAttr(e, "dt_sub_i_val", Def.dt_sub_i_val);
        XmlWriteStringAttr(e, "dt_sub_min_val", Int128ToStr(Def.dt_sub_min_val));
        XmlWriteStringAttr(e, "dt_sub_max_val", Int128ToStr(Def.dt_sub_max_val));
        break;
      case 2:
        XmlWriteIntAttr(e, "dt_enum_iec", Def.dt_enum_iec);
        XmlWriteStringAttr(e, "dt_enun_i_val", Def.dt_enun_i_val);
        for (std::size_t i = 0; i < Def.EnumItems.size(); ++i) {
          const TDataTypeEnumItem& item = Def.EnumItems[i];
          XmlWriteStringAttr(e, Key("dt_enun_name_", i).c_str(), item.Name);
          XmlWriteStringAttr(e, Key("dt_enum_desc_", i).c_str(), item.Description);
          XmlWriteStringAttr(e, Key("dt_enum_value_", i).c_str(), item.Value);
        }
        break;
      case 3:
        XmlWriteStringAttr(e, "dt_array_type", Def.dt_array_type);
        XmlWriteStringAttr(e, "dt_array_dim", Def.dt_array_dim);
        XmlWriteStringAttr(e, "dt_array_i_val", Def.dt_array_i_val);
        XmlWriteStringAttr(e, "dt_array_flags", Def.dt_array_flags);
        break;
      case 4:
        for (std::size_t i = 0; i < Def.Members.size(); ++i) {
          const TDataTypeMember& m = Def.Members[i];
          XmlWriteStringAttr(e, Key("dt_struct_ini_", i).c_str(), m.Init);
          XmlWriteStringAttr(e, Key("dt_struct_dim_", i).c_str(), m.Dim);
          XmlWriteStringAttr(e, Key("dt_struct_type_", i).c_str(), m.Type);
          XmlWriteStringAttr(e, Key("dt_struct_name_", i).c_str(), m.Name);
          XmlWriteStringAttr(e, Key("dt_struct_desc_", i).c_str(), m.Description);
          XmlWriteStringAttr(e, Key("dt_struct_flags_", i).c_str(), m.Flags);
        }
        break;
      default:
        break;
    }
    result = WritePrivateData(e, "dut_desc", Def.dut_desc);
  }
  if (result == 0 && (mask & 0x20) && Def.EditorOpened) {
    if (_xmlNode* state = GetPrivateData(e, "DATATYPE_EDITOR")) XmlAddTextElement(state, "OPENED", AnsiString());
  }
  return result;
}

void TDataType::PropertyActivated(int captionId, DWORD&, IPropertyEditor*) {
  if (captionId != kExportDocRow) return;
  AnsiString prefix;
  if (TCustomXItem* library = FindParentOfType(kLibraryType)) prefix = "libs/" + library->Name + "/";
  IAppItemServices& services = AppItemServices();
  // The export fails quietly without a documentation folder; the user is told why.
  const int result = services.ExportLibraryDocumentation(prefix, Name, true, Def.dut_desc);
  if (result == 35049 || result == 35050) services.ReportMessage(result, 1);
}

void TDataType::OpenInWorkPanel(const TItemEvent* event) {
  const TItemEvent target = event ? *event : TItemEvent();
  TCustomXItem* library = FindParentOfType(kLibrariesType);
  if (!library) library = FindParentOfType(kExternalLibrariesType);
  const int panel = library ? kLibraryManagerPanel : kDataTypeManagerPanel;
  const ItemId key = library ? library->Id : Id;
  SendToMainWindow(WM_NAVIGATE_ITEM, panel, static_cast<LPARAM>(static_cast<std::uint32_t>(key)));
  ProcessAppMessages();
  IAppItemServices& services = AppItemServices();
  if (!services.HasWorkViewer()) return;
  SendToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(static_cast<std::uint32_t>(Id)));
  if (services.GoToPageMessage(panel, key, target) && library)
    PostToMainWindow(WM_LIBRARY_SHOW_ITEM, static_cast<WPARAM>(static_cast<std::uint32_t>(Id)), 0);
}

// ---- elements ----

namespace {
template <class T, class F>
AnsiString FieldAt(const std::vector<T>& list, int index, F field) {
  if (index < 0 || index >= static_cast<int>(list.size())) return AnsiString();
  return list[static_cast<std::size_t>(index)].*field;
}
}  // namespace

AnsiString TDataType::GetEnumName(int i) const { return FieldAt(Def.EnumItems, i, &TDataTypeEnumItem::Name); }
AnsiString TDataType::GetEnumValue(int i) const { return FieldAt(Def.EnumItems, i, &TDataTypeEnumItem::Value); }
AnsiString TDataType::GetMemberName(int i) const { return FieldAt(Def.Members, i, &TDataTypeMember::Name); }
AnsiString TDataType::GetMemberType(int i) const { return FieldAt(Def.Members, i, &TDataTypeMember::Type); }
AnsiString TDataType::GetMemberDim(int i) const { return FieldAt(Def.Members, i, &TDataTypeMember::Dim); }
AnsiString TDataType::GetMemberInit(int i) const { return FieldAt(Def.Members, i, &TDataTypeMember::Init); }
AnsiString TDataType::GetMemberFlags(int i) const { return FieldAt(Def.Members, i, &TDataTypeMember::Flags); }

const TDataTypeEnumItem* TDataType::FindEnumItem(const AnsiString& value) const {
  if (Def.dt_derivation != 2) return nullptr;
  AnsiString item = Trim(value);
  // The namespace names the library the type lies in, as it does in a body;
  // a type of no library has none to name.
  if (const std::size_t dot = item.find('.'); dot != AnsiString::npos) {
    const AnsiString ns = EnclosingLibraryNamespace(this);
    if (ns.empty() || UpperCase(Trim(item.substr(0, dot))) != UpperCase(ns)) return nullptr;
    item = Trim(item.substr(dot + 1));
  }
  if (const std::size_t hash = item.find('#'); hash != AnsiString::npos) {
    if (UpperCase(Trim(item.substr(0, hash))) != UpperCase(Name)) return nullptr;
    item = Trim(item.substr(hash + 1));
  }
  const AnsiString key = UpperCase(item);
  for (const TDataTypeEnumItem& e : Def.EnumItems)
    if (!key.empty() && UpperCase(e.Name) == key) return &e;
  return nullptr;
}

void TDataType::AddEnumItem(const AnsiString& name, const AnsiString& value, const AnsiString& description,
                            TDataTypeDefinition& definition) {
  definition.EnumItems.push_back({name, value, description});
}

void TDataType::AddStructMember(AnsiString name, AnsiString type, AnsiString dim, AnsiString init, AnsiString flags,
                                AnsiString description) {
  Def.Members.push_back({std::move(name), std::move(type), std::move(dim), std::move(init), std::move(flags),
                         std::move(description)});
}

bool TDataType::IsMemberNameDuplicated(const AnsiString& name) const {
  if (name.empty() || Def.dt_derivation != 4) return false;
  int count = 0;
  for (const TDataTypeMember& m : Def.Members)
    if (m.Name == name && ++count >= 2) return true;
  return false;
}

// ---- size and alignment ----

int TDataType::CalcAlignment(std::uint16_t& alignment) const {
  TDataTypeChain chain;
  return CalcAlignmentIn(alignment, chain);
}

int TDataType::CalcAlignmentIn(std::uint16_t& alignment, TDataTypeChain& chain) const {
  if (OnChain(chain, this)) {
    alignment = 0;
    return kMsgInvalidDataType;
  }
  ChainEntry entry(chain, this);
  switch (Def.dt_derivation) {
    case 0: return NameAlignment(ScopedItemName(this, Def.dt_direct_iec), alignment, chain);
    case 1: {
      const auto own = static_cast<std::uint16_t>(TIECDataDef::TypeByteSize(Def.dt_sub_iec));
      if (own > alignment) alignment = own;
      return 0;
    }
    case 2:
      if (alignment < 2) alignment = 2;
      return 0;
    case 3: return NameAlignment(ScopedItemName(this, Def.dt_array_type), alignment, chain);
    case 4:
      for (const TDataTypeMember& m : Def.Members)
        if (int r = NameAlignment(ScopedItemName(this, m.Type), alignment, chain)) return r;
      return 0;
    default:
      alignment = 0;
      return kMsgInvalidDataType;
  }
}

int TDataType::CalcSize(bool padMembers, bool roundTotal, std::uint16_t& alignment) const {
  TDataTypeChain chain;
  return CalcSizeIn(padMembers, roundTotal, alignment, chain);
}

int TDataType::CalcSizeIn(bool padMembers, bool roundTotal, std::uint16_t& alignment, TDataTypeChain& chain) const {
  alignment = 0;
  if (OnChain(chain, this)) return 0;
  int size = 0;
  if (Def.dt_derivation == 4) {
    if (CalcAlignmentIn(alignment, chain) != 0) return 0;
    ChainEntry entry(chain, this);
    for (const TDataTypeMember& m : Def.Members) {
      // A STRING member's ":n" is its length, not a dimension.
      const bool length = Trim(m.Dim).rfind(':', 0) == 0;
      const int count = length ? 1 : CountOf(m.Dim);
      const int code = TIECDataDef::TypeCode(m.Type);
      int memberSize = code != 0 ? TIECDataDef::StorageOf(code, length ? m.Dim : AnsiString()).size * count : 0;
      if (code == 0) {
        memberSize = 0;
        if (const TDataType* nested = FindScopedDataType(this, m.Type)) {
          std::uint16_t scratch = 0;
          memberSize = nested->CalcSizeIn(padMembers, roundTotal, scratch, chain) * count;
        }
      }
      size += memberSize;
      if (padMembers) size = RoundUpInt(size, alignment);
    }
    if (roundTotal) size = RoundUpInt(size, alignment);
    return size;
  }
  AnsiString name;
  int count = 1;
  switch (Def.dt_derivation) {
    case 0: name = Def.dt_direct_iec; break;
    case 1: name = TIECDataDef::TypeName(Def.dt_sub_iec); break;
    case 2: name = TIECDataDef::TypeName(EnumBaseCode(Def)); break;
    case 3:
      name = Def.dt_array_type;
      count = CountOf(Def.dt_array_dim);
      break;
    default: break;
  }
  const TIECDataDef::Storage storage = TIECDataDef::StorageOf(TIECDataDef::TypeCode(name));
  const int element = storage.size;
  alignment = static_cast<std::uint16_t>(storage.alignment);
  if (element != 0) {
    size = element * count;
  } else if (const TDataType* named = FindScopedDataType(this, name)) {
    ChainEntry entry(chain, this);
    size = named->CalcSizeIn(padMembers, roundTotal, alignment, chain) * count;
  }
  if (roundTotal) size = RoundUpInt(size, alignment);
  return size;
}

int TDataType::CheckExportAlignment(std::uint16_t count, std::uint16_t unit, std::uint16_t& misalignment,
                                    std::uint16_t& offset) const {
  TDataTypeChain chain;
  return CheckExportAlignmentIn(count, unit, misalignment, offset, chain);
}

int TDataType::CheckExportAlignmentIn(std::uint16_t count, std::uint16_t unit, std::uint16_t& misalignment,
                                      std::uint16_t& offset, TDataTypeChain& chain) const {
  if (OnChain(chain, this)) return kMsgInvalidDataType;
  ChainEntry entry(chain, this);
  switch (Def.dt_derivation) {
    case 0:
      // A base that is itself a data type is laid out as that type.
      return NameLayout(ScopedItemName(this, Def.dt_direct_iec), count, unit, offset, misalignment, chain);
    case 1: {
      const auto total = static_cast<std::uint32_t>(TIECDataDef::TypeByteSize(Def.dt_sub_iec)) * count;
      return PlacePiece(total, count, unit, misalignment, offset);
    }
    case 2: return PlacePiece(2u * count, count, unit, misalignment, offset);
    case 3: {
      // An array is its element type repeated: the element count of the
      // dimension times the caller's count, judged element by element.
      const int elements = CountOf(Def.dt_array_dim);
      const auto n = static_cast<std::uint16_t>(std::clamp(elements * static_cast<int>(count), 0, 0xFFFF));
      if (n == 0) return 0;
      return NameLayout(ScopedItemName(this, Def.dt_array_type), n, unit, offset, misalignment, chain);
    }
    case 4: {
      if (unit != 0 && offset % unit != 0) return kMsgStructNotAligned;
      for (const TDataTypeMember& m : Def.Members) {
        int n = TIECDataDef::ArrayElementCount(m.Dim);
        if (n == 0) n = 1;
        const int r = NameLayout(ScopedItemName(this, m.Type), static_cast<std::uint16_t>(std::clamp(n, 1, 0xFFFF)), unit, offset,
                                 misalignment, chain);
        if (r == kMsgNotAligned) {
          const AnsiString text = "Campo " + m.Name + ", do tipo " + Name + " n\xE3o possui alinhamento para exporta\xE7\xE3o";
          AppItemServices().AddCompileMessage(Id, kMsgNotAligned, m.Name, "0", text, 0);
          return kMsgAlreadyReported;
        }
        if (r != 0) return r;
      }
      if (unit != 0 && offset % unit != 0) return kMsgStructNotAligned;
      return 0;
    }
    default: return kMsgInvalidDataType;
  }
}

int TVariables::AccumulateTypeLayout(const AnsiString& typeName, std::uint16_t count, std::uint16_t alignment,
                                     std::uint16_t& offset, std::uint16_t& misalignment) {
  TDataTypeChain chain;
  return NameLayout(typeName, count, alignment, offset, misalignment, chain);
}

int TVariables::MaxTypeAlignment(const AnsiString& typeName, std::uint16_t& maximum) {
  TDataTypeChain chain;
  return NameAlignment(typeName, maximum, chain);
}

// ---- names and codes ----

AnsiString TDataType::GetCName() const {
  const AnsiString ns = model_hooks::LibraryNamespace(FindParentOfType(kLibraryType));
  return ns.empty() ? Name : "_" + ns + "_" + Name;
}

AnsiString TDataType::GetQualifiedName() const {
  const AnsiString ns = model_hooks::LibraryNamespace(FindParentOfType(kLibraryType));
  return ns.empty() ? Name : ns + "." + Name;
}

int TDataType::ImportFromLibrary() { return model_hooks::ImportLibraryDataType(this); }

int TDataType::ExportToLibrary() { return model_hooks::ExportDataTypeToLibrary(this); }

int TDataType::TypeCodeOfName(const AnsiString& name) const {
  TDataTypeChain chain;
  return TypeCodeOfNameIn(name, chain);
}

int TDataType::TypeCodeOfNameIn(const AnsiString& name, TDataTypeChain& chain) const {
  if (const int code = TIECDataDef::TypeCode(name)) return code;
  if (!FindScopedDataType(this, name)) return 0;
  if (OnChain(chain, this)) return 0;
  ChainEntry entry(chain, this);
  auto follow = [&](const AnsiString& base) {
    if (const int code = TIECDataDef::TypeCode(base)) return code;
    // The named base decides by its own derivation.
    const TDataType* named = FindScopedDataType(this, base);
    return named ? named->TypeCodeOfNameIn(named->GetQualifiedName(), chain) : 0;
  };
  switch (Def.dt_derivation) {
    case 0: return follow(Def.dt_direct_iec);
    case 1: return Def.dt_sub_iec;
    case 2: return 7;
    case 3: return follow(Def.dt_array_type);
    case 4: return 50;
    default: return 0;
  }
}

// ---- CRC ----

AnsiString TDataType::CrcText(bool separated) const {
  AnsiString text;
  const auto field = [&](const AnsiString& value) {
    text += value;
    if (separated) text += '\0';
  };
  field(Name);
  field(std::to_string(static_cast<std::uint16_t>(Def.dt_derivation)));
  switch (Def.dt_derivation) {
    case 0:
      field(Name);
      field(Def.dt_direct_iec);
      field(Def.dt_direct_i_val);
      break;
    case 1:
      field(TIECDataDef::TypeName(Def.dt_sub_iec));
      field(Int128ToStr(Def.dt_sub_min_val));
      field(Int128ToStr(Def.dt_sub_max_val));
      field(Def.dt_sub_i_val);
      break;
    case 2: {
      AnsiString names;
      for (const TDataTypeEnumItem& item : Def.EnumItems) {
        names += item.Name;
        field(names);
        field(item.Value);
      }
      // A type made in this run has no base until it is saved and read
      // again, which gives it INT: the build takes INT for both, and so
      // must the check of what a build was made from.
      field(TIECDataDef::TypeName(EnumBaseCode(Def)));
      field(Def.dt_enun_i_val);
      break;
    }
    case 3:
      field(Def.dt_array_type);
      field(Def.dt_array_dim);
      field(Def.dt_array_i_val);
      break;
    case 4: {
      AnsiString names, types, dims, inits, flags;
      for (const TDataTypeMember& m : Def.Members) {
        names += m.Name;
        types += m.Type;
        dims += m.Dim;
        inits += m.Init;
        flags += m.Flags;
        for (const AnsiString* part : {&names, &types, &dims, &inits, &flags}) field(*part);
      }
      break;
    }
    default: break;
  }
  return text;
}

std::uint16_t TDataType::CalcCrc() const {
  const AnsiString text = CrcText();
  return ModbusCrc16(reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<int>(text.size()));
}

// ---- used types ----

int TDataType::CollectUsedTypes() {
  if (usedTypes) usedTypes->clear();
  if (Def.dt_derivation == 4) {
    for (const TDataTypeMember& m : Def.Members) {
      if (TIECDataDef::TypeByteSizeOfName(m.Type) != 0) continue;
      if (TDataType* used = FindScopedDataType(this, m.Type)) AddUsedType(used);
    }
  }
  if (usedTypes && usedTypes->empty()) usedTypes.reset();
  return 0;
}

void TDataType::AddUsedType(TDataType* usedType) {
  if (!usedType || usedType == this) return;
  if (!usedTypes) usedTypes = std::make_unique<std::vector<TDataType*>>();
  if (std::find(usedTypes->begin(), usedTypes->end(), usedType) == usedTypes->end()) usedTypes->push_back(usedType);
}

// ---- recursion ----

bool TDataType::HasDataRecursion(AnsiString& typeName, AnsiString& memberType) {
  std::vector<AnsiString> chain;
  typeName.clear();
  memberType.clear();
  return FindMemberRecursion(chain, this, typeName, memberType);
}

bool TDataType::FindMemberRecursion(std::vector<AnsiString>& chain, TDataType* type, AnsiString& typeName,
                                    AnsiString& memberType) {
  if (type->Def.dt_derivation != 4) return false;
  for (std::size_t i = 0; i < type->Def.Members.size(); ++i) {
    const AnsiString t = type->Def.Members[i].Type;
    TDataType* found = FindScopedDataType(type, t);
    if (!found) continue;
    const AnsiString key = AnsiUpperCase(found->GetQualifiedName());
    if (std::find(chain.begin(), chain.end(), key) != chain.end()) {
      typeName = type->Name;
      memberType = t;
      return true;
    }
    // Only the types being expanded count: a type reached twice without a
    // loop (two members of one structure type) is no recursion.
    chain.push_back(key);
    const bool found_loop = FindMemberRecursion(chain, found, typeName, memberType);
    chain.pop_back();
    if (found_loop) return true;
  }
  return false;
}

// ---- documentation ----

AnsiString TDataType::GenEnumDoc(int& error) {
  const AnsiString top = AnsiString(22, '=') + "  " + AnsiString(10, '=') + "  " + AnsiString(68, '=') + "\n";
  const AnsiString rule = AnsiString(22, '-') + "  " + AnsiString(10, '-') + "  " + AnsiString(68, '-') + "\n";
  AnsiString text = "\n\n" + top;
  text += vargrid::DocHeading("**Nome**||**Name**", 24) + vargrid::DocHeading("**Ident.**||**Ident.**", 12) +
          vargrid::DocHeading("**Descri\xE7\xE3o**||**Description**", 0) + "\n";
  text += rule;
  for (const TDataTypeEnumItem& item : Def.EnumItems)
    text += Pad(item.Name, 22) + "  " + Pad(item.Value, 10) + "  " + item.Description + "\n";
  text += top;
  error = 0;
  return text;
}

AnsiString TDataType::GenStructDoc(int& error) {
  static const int widths[] = {22, 18, 12, 12, 68};
  auto ruleOf = [](char c) {
    AnsiString r;
    for (int i = 0; i < 5; ++i) r += (i ? "  " : "") + AnsiString(static_cast<std::size_t>(widths[i]), c);
    return r + "\n";
  };
  const AnsiString top = ruleOf('=');
  AnsiString text = "\n\n" + top;
  text += vargrid::DocHeading("**Nome do campo**||**Field name**", 24) +
          vargrid::DocHeading("**Tipo Dado**||**Data Type**", 20) + vargrid::DocHeading("**Dimens\xE3o**||**Dimens.**", 14) +
          vargrid::DocHeading("**V. Ini.**||**Init. V.**", 14) +
          vargrid::DocHeading("**Descri\xE7\xE3o**||**Description**", 0) + "\n";
  text += ruleOf('-');
  for (const TDataTypeMember& m : Def.Members)
    text += Pad(m.Name, 22) + "  " + Pad(m.Type, 18) + "  " + Pad(m.Dim, 12) + "  " + Pad(m.Init, 12) + "  " +
            m.Description + "\n";
  text += top;
  error = 0;
  return text;
}

AnsiString TDataType::GenDoc(int& error) {
  error = kMsgNoDocumentation;
  if (Def.dt_derivation == 2) return GenEnumDoc(error);
  if (Def.dt_derivation == 4) return GenStructDoc(error);
  return AnsiString();
}

AnsiString TDataType::GenAddressMap(int& nameWidth, int& typeWidth, int& address, int indent, int& error) {
  TDataTypeChain chain;
  return GenAddressMapIn(nameWidth, typeWidth, address, indent, error, chain);
}

AnsiString TDataType::GenAddressMapIn(int& nameWidth, int& typeWidth, int& address, int indent, int& error,
                                      TDataTypeChain& chain) {
  error = 0;
  if (Def.dt_derivation != 4 || OnChain(chain, this)) {
    error = -1;
    return AnsiString();
  }
  ChainEntry entry(chain, this);
  const int W = nameWidth, T = typeWidth;
  AnsiString listing;
  int nameMax = 0, typeMax = 0;
  auto line = [&](const TDataTypeMember& m, const AnsiString& addressText) {
    const AnsiString indentText(static_cast<std::size_t>(std::max(0, indent)), ' ');
    const int n = indent + static_cast<int>(m.Name.size());
    const int t = static_cast<int>(m.Type.size());
    return indentText + m.Name + AnsiString(static_cast<std::size_t>(std::max(0, W - n)), ' ') + "  " +
           Pad(addressText, 12) + "  " + m.Type + AnsiString(static_cast<std::size_t>(std::max(0, T - t)), ' ') +
           "  " + Pad(m.Dim, 12) + "  " + Pad(m.Init, 12) + "  " + m.Description + "\n";
  };
  for (const TDataTypeMember& m : Def.Members) {
    nameMax = std::max(nameMax, indent + static_cast<int>(m.Name.size()));
    typeMax = std::max(typeMax, static_cast<int>(m.Type.size()));
    const int count = m.Dim.empty() ? 1 : TIECDataDef::ArrayElementCount(m.Dim);
    // Classifying a member is a walk of its own; only the nesting of
    // structures shares the chain of this listing.
    const int code = TypeCodeOfName(m.Type);
    if (code == 50) {
      TDataType* nested = FindScopedDataType(this, m.Type);
      listing += line(m, AnsiString());
      int w = W, t = T, start = address;
      if (nested) listing += nested->GenAddressMapIn(w, t, start, indent + 2, error, chain);
      else error = -1;
      nameMax = std::max(nameMax, w);
      typeMax = std::max(typeMax, t);
      address += count * (start - address);
    } else if (code != 0) {
      const int bytes = TIECDataDef::TypeByteSize(code);
      char letter = '?';
      int words = 0;
      switch (bytes) {
        case 1: letter = 'X'; words = 1; break;
        case 2: letter = 'W'; words = 1; break;
        case 4: letter = 'D'; words = 2; break;
        case 8: letter = 'L'; words = 4; break;
        default: break;
      }
      const int start = address;
      address += words * count;
      listing += line(m, FormatPrintf("%%M%c%d", letter, start));
    }
    if (error != 0) break;
  }
  nameWidth = nameMax;
  typeWidth = typeMax;
  return listing;
}

// ---- CSV ----

namespace {

TCsvRoad CsvRoadOfKind(int kind) { return kind == 2 ? TCsvRoad::EnumItems : TCsvRoad::StructMembers; }

}  // namespace

int TDataType::ImportCsv(const AnsiString& path) {
  const int kind = Def.dt_derivation;
  if (kind != 2 && kind != 4) return kMsgCsvImportKind;
  TCsvFile file;
  if (const MessageId refused = ReadCsvFile(path, CsvRoadOfKind(kind), file, kMsgCsvRead)) return refused;
  std::vector<TDataTypeEnumItem> items;
  std::vector<TDataTypeMember> members;
  for (TCsvRecord& record : file.Records) {
    TDataTypeEnumItem item;
    TDataTypeMember member;
    for (std::size_t j = 0; j < record.Fields.size(); ++j) {
      AnsiString& field = record.Fields[j];
      // An earlier version wrote one blank after every ";"; it is not part
      // of the field.
      if (file.Earlier && j > 0 && !field.empty() && field[0] == ' ') field.erase(0, 1);
      if (kind == 2) {
        if (j < 3 || file.Earlier) (j == 0 ? item.Name : j == 1 ? item.Value : item.Description) = std::move(field);
      } else {
        AnsiString* slots[] = {&member.Name, &member.Type, &member.Dim, &member.Init, &member.Flags};
        if (j < 6 || file.Earlier) *(j < 5 ? slots[j] : &member.Description) = std::move(field);
      }
    }
    // A row without a name would be saved as one, and could never be used;
    // the file is refused as it is, naming the line, and nothing changes.
    if (Trim(kind == 2 ? item.Name : member.Name).empty()) {
      SetMessageParam(0, IntToStr(record.Line));
      SetMessageParam(1, path);
      return kMsgCsvLineWithoutName;
    }
    if (kind == 2) items.push_back(std::move(item));
    else members.push_back(std::move(member));
  }
  // Asked once the file is known to import: a file refused is said without
  // first asking whether to replace what it would not replace.
  if (AppItemServices().ShowMessageById(kAskReplaceDefinition) != 0) return kMsgCancelled;
  if (kind == 2) Def.EnumItems = std::move(items);
  else Def.Members = std::move(members);
  SetModified(true);
  return 0;
}

int TDataType::ExportCsv(const AnsiString& path) {
  const int kind = Def.dt_derivation;
  if (kind != 2 && kind != 4) return kMsgCsvExportKind;
  std::vector<std::vector<AnsiString>> records;
  if (kind == 2) {
    for (const TDataTypeEnumItem& item : Def.EnumItems) records.push_back({item.Name, item.Value, item.Description});
  } else {
    for (const TDataTypeMember& m : Def.Members)
      records.push_back({m.Name, m.Type, m.Dim, m.Init, m.Flags, m.Description});
  }
  // The import refuses a row without a name: a file holding one would not
  // read back, so none is written, and the row is named.
  for (std::size_t i = 0; i < records.size(); ++i)
    if (Trim(records[i].front()).empty()) {
      SetMessageParam(0, IntToStr(static_cast<int>(i) + 1));
      SetMessageParam(1, Name);
      return kMsgCsvExportWithoutName;
    }
  return WriteCsvFile(path, CsvRoadOfKind(kind), records, kMsgCsvWrite);
}

// ---- check ----

void TDataType::PropagatePath(const AnsiString& path) {
  TAppPropertyXItem::PropagatePath(path);
  CheckDefinition();
  PostPendingMessages(path);
}

namespace {
const TDataType* ThroughDirectTypes(const TDataType* type, std::int32_t derivation) {
  for (int hops = 0; type && hops < 32; ++hops) {
    if (type->Def.dt_derivation == derivation) return type;
    if (type->Def.dt_derivation != 0 || TIECDataDef::TypeCode(type->Def.dt_direct_iec) != 0) return nullptr;
    type = FindScopedDataType(type, type->Def.dt_direct_iec);
  }
  return nullptr;
}
}  // namespace

const TDataType* SubrangeOf(const TDataType* type) { return ThroughDirectTypes(type, 1); }

const TDataType* EnumerationOf(const TDataType* type) { return ThroughDirectTypes(type, 2); }

std::int32_t ElementaryBaseOf(const TDataType* type) {
  for (int hops = 0; type && hops < 32; ++hops) {
    if (type->Def.dt_derivation == 1) return type->Def.dt_sub_iec;
    if (type->Def.dt_derivation != 0) return 0;
    // Texts are copied by their own rules, never as a number's value.
    if (const std::int32_t code = TIECDataDef::TypeCode(type->Def.dt_direct_iec); code != 0)
      return code >= 1 && code <= 21 ? code : 0;
    type = FindScopedDataType(type, type->Def.dt_direct_iec);
  }
  return 0;
}

bool SubrangeLiteralHolds(const TDataTypeDefinition& subrange, const AnsiString& literal) {
  const int base = subrange.dt_sub_iec;
  const AnsiString digits =
      TIECDataDef::NormalizeIntegerLiteral(TIECDataDef::StartValueText(base, Trim(literal)), base >= 2 && base <= 5);
  if (digits.empty()) return false;
  const bool negative = digits[0] == '-';
  std::uint64_t magnitude = 0;
  const char* first = digits.data() + (negative ? 1 : 0);
  const auto [end, ec] = std::from_chars(first, digits.data() + digits.size(), magnitude);
  if (ec != std::errc() || end != digits.data() + digits.size()) return false;
  const __int128 value = negative ? -static_cast<__int128>(magnitude) : static_cast<__int128>(magnitude);
  return value >= subrange.dt_sub_min_val && value <= subrange.dt_sub_max_val;
}

AnsiString SubrangeValuesText(const TDataTypeDefinition& subrange) {
  return Int128ToStr(subrange.dt_sub_min_val) + ".." + Int128ToStr(subrange.dt_sub_max_val);
}

bool ParseSubrangeBound(const AnsiString& text, __int128& bound) {
  if (Trim(text).empty()) {
    bound = 0;
    return true;
  }
  // The grammar a file's bound is read by, so that what the editor takes a
  // file takes too.
  const TFileInteger read = ParseFileInteger(text);
  if (read.Read != TNumberRead::Read || read.Value < INT64_MIN ||
      read.Value > static_cast<__int128>(UINT64_MAX))
    return false;
  bound = read.Value;
  return true;
}

void TDataType::CheckDefinition() {
  constexpr int kBadDerivation = 35251, kNoType = 35252, kMinAboveMax = 35254, kEmptyEnum = 35255,
                kTypeNotSupported = 41100,
                kBadName = 35256, kDuplicateName = 35257, kBadDimension = 35258, kBadInitial = 35259,
                kBadMinimum = 35262, kBadMaximum = 35263, kNoMembers = 35264, kBadEnumValue = 35266,
                kOutsideSubrange = 43562, kBlockMember = 38608, kSizedText = 43951, kStringCode = 16;
  auto add = [this](int id, const AnsiString& t1 = "0", const AnsiString& t2 = "0") { AddPendingMessage(id, t1, t2); };
  // A start value refused, said as a variable's is: of the member `at`
  // names, or of the type itself, with the values its type takes.
  auto refusedStart = [&](const AnsiString& problem, const AnsiString& at) {
    PendingStore().Post(Id);
    AppItemServices().AddCompileMessage(Id, kBadInitial, at, "0", problem, 0);
  };
  auto badInitial = [&](const AnsiString& type, const AnsiString& value, const AnsiString& at = "0",
                        const AnsiString& dimension = AnsiString()) {
    const int code = TIECDataDef::TypeCode(Trim(type));
    refusedStart(TVariables::StartValueProblem(at == "0" ? Name : at, code != 0 ? code : kUserTypeCode,
                                               code != 0 ? AnsiString() : Trim(type), dimension, value),
                 at);
  };
  // A type no value takes: IEC's single characters are said as a
  // variable's are, with the text type to use, and a text with a length
  // as what it is, where only a declaration takes one; `at` names the member.
  auto noType = [&](const AnsiString& type, const AnsiString& at = "0") {
    if (TIECDataDef::RegexFullMatch(type, R"(\s*[Ww]?[Ss][Tt][Rr][Ii][Nn][Gg]\s*(\[\s*\d+\s*\]|\(\s*\d+\s*\))\s*)")) {
      PendingStore().Post(Id);
      AppItemServices().AddCompileMessage(Id, kSizedText, at, "0", MessageTextWith(kSizedText, {Name, Trim(type)}), 0);
      return;
    }
    const AnsiString instead = TDataTypes::TextTypeInsteadOf(type);
    if (instead.empty()) return add(kNoType, at);
    // The message's text is its own: the ones before it go first.
    PendingStore().Post(Id);
    AppItemServices().AddCompileMessage(Id, kTypeNotSupported, at, "0",
                                        MessageTextWith(kTypeNotSupported, {UpperCase(Trim(type)), instead}), 0);
  };
  const TDataTypeDefinition& d = Def;
  switch (d.dt_derivation) {
    case 0: {
      if (Name == d.dt_direct_iec) return add(kBadDerivation);
      const AnsiString base = ScopedItemName(this, d.dt_direct_iec);
      const int code = TDataTypes::GetTypeCode(base, true);
      if (code == 0 || code == 50) return noType(d.dt_direct_iec);
      if (!d.dt_direct_i_val.empty() && !TVariables::CheckValue(base, d.dt_direct_i_val, AnsiString()))
        badInitial(base, d.dt_direct_i_val);
      return;
    }
    case 1: {
      const AnsiString base = TIECDataDef::TypeName(d.dt_sub_iec);
      if (Name == base) return add(kBadDerivation, "0", "1");
      if (TDataTypes::GetTypeCode(base, true) == 0) return add(kNoType);
      if (!TVariables::CheckValue(base, Int128ToStr(d.dt_sub_min_val), AnsiString())) add(kBadMinimum);
      if (!TVariables::CheckValue(base, Int128ToStr(d.dt_sub_max_val), AnsiString())) add(kBadMaximum);
      if (d.dt_sub_min_val > d.dt_sub_max_val) add(kMinAboveMax);
      if (d.dt_sub_i_val.empty()) return;
      if (!TVariables::CheckValue(base, d.dt_sub_i_val, AnsiString()))
        badInitial(base, d.dt_sub_i_val);
      else if (d.dt_sub_min_val <= d.dt_sub_max_val && !SubrangeLiteralHolds(d, d.dt_sub_i_val))
        refusedStart(MessageTextWith(kOutsideSubrange, {Trim(d.dt_sub_i_val), SubrangeValuesText(d), Name}), "0");
      return;
    }
    case 2: {
      if (d.EnumItems.empty()) return add(kEmptyEnum);
      for (const TDataTypeEnumItem& item : d.EnumItems) {
        if (item.Name.empty()) add(kEmptyEnum);
        std::int64_t value = 0;
        if (!item.Value.empty() &&
            (!ReadEnumItemValue(item.Value, value) || value <= INT32_MIN || value > INT32_MAX))
          add(kBadEnumValue);
      }
      // The type's own start value names an item as a declaration's does.
      if (!d.dt_enun_i_val.empty() && !FindEnumItem(d.dt_enun_i_val)) add(kBadInitial);
      return;
    }
    case 3: {
      const AnsiString element = ScopedItemName(this, d.dt_array_type);
      const int code = TDataTypes::GetTypeCode(element, true);
      if (code == 0) return noType(d.dt_array_type);
      if (d.dt_array_dim.empty() || !TVariables::CheckDimension(d.dt_array_dim, code, 8, 10000))
        return add(kBadDimension);
      if (!TVariables::CheckValue(element, d.dt_array_i_val, d.dt_array_dim)) badInitial(Name, d.dt_array_i_val);
      return;
    }
    case 4: {
      if (d.Members.empty()) return add(kNoMembers);
      for (const TDataTypeMember& m : d.Members) {
        if (!TVariables::IsValidIdentifier(m.Name)) {
          // Said with the rule it breaks, as a variable's name is.
          PendingStore().Post(Id);
          AppItemServices().AddCompileMessage(Id, kBadName, m.Name, "0", TVariables::IdentifierRuleBroken(m.Name), 0);
          continue;
        }
        if (IsMemberNameDuplicated(m.Name)) {
          add(kDuplicateName, m.Name);
          continue;
        }
        const TNamedItem named = ReadItemName(this, m.Type);
        const AnsiString type = named.name;
        const int code = TDataTypes::GetTypeCode(type, true);
        if (named.IsPou()) {
          // A structure's C is plain data, copied and compared as bytes: an
          // instance has a state and a body of its own.
          PendingStore().Post(Id);
          AppItemServices().AddCompileMessage(Id, kBlockMember, m.Name, "0",
                                              MessageTextWith(kBlockMember, {m.Name, Name, Trim(m.Type)}), 0);
          continue;
        }
        if (code == 0) {
          noType(m.Type, m.Name);
          continue;
        }
        if (!m.Dim.empty() && !TVariables::CheckDimension(m.Dim, code, 8, 10000)) {
          add(kBadDimension, m.Name);
          continue;
        }
        // A member array's list gives its elements one by one; a single
        // value gives every element.
        const bool list = !m.Dim.empty() && !Trim(m.Init).empty() && Trim(m.Init)[0] == '[';
        // A STRING's length is the member's own, which its value must fit.
        const bool length = code == kStringCode && Trim(m.Dim).rfind(':', 0) == 0;
        const AnsiString dimension = list || length ? m.Dim : AnsiString();
        // A member structure's value names its members, as a variable's does;
        // other members of a user type of code 50 take none.
        const bool structureValue = code == 50 && named.kind == TItemKind::Structure && Trim(m.Dim).empty();
        if (!m.Init.empty() && ((code == 50 && !structureValue) || !TVariables::CheckValue(type, m.Init, dimension)))
          badInitial(type, m.Init, m.Name, dimension);
      }
      return;
    }
    default: add(kBadDerivation);
  }
}

bool SplitTopLevel(const AnsiString& text, std::vector<AnsiString>& parts) {
  int depth = 0;
  char quote = 0;
  std::size_t from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quote) {
      if (c == '$') ++i;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '(' || c == '[') {
      ++depth;
    } else if ((c == ')' || c == ']') && --depth < 0) {
      return false;
    } else if (c == ',' && depth == 0) {
      parts.push_back(Trim(text.substr(from, i - from)));
      from = i + 1;
    }
  }
  parts.push_back(Trim(text.substr(from)));
  return depth == 0 && quote == 0;
}


bool StructureMemberValues(const TDataTypeDefinition& d, const AnsiString& value,
                           std::vector<std::pair<std::size_t, AnsiString>>& given) {
  const AnsiString text = Trim(value);
  if (text.size() >= 2 && text.front() == '(' && text.back() == ')') {
    std::vector<AnsiString> parts;
    if (!SplitTopLevel(text.substr(1, text.size() - 2), parts)) return false;
    for (const AnsiString& part : parts) {
      const std::size_t assign = part.find(":=");
      if (assign == AnsiString::npos) return false;
      const AnsiString name = Trim(part.substr(0, assign));
      std::size_t index = 0;
      while (index < d.Members.size() && !SameText(d.Members[index].Name, name)) ++index;
      if (index == d.Members.size()) return false;
      for (const auto& [taken, unused] : given)
        if (taken == index) return false;
      const AnsiString literal = Trim(part.substr(assign + 2));
      if (literal.empty()) return false;
      given.push_back({index, literal});
    }
    return true;
  }
  if (text.size() < 2 || text.front() != '[' || text.back() != ']') return false;
  std::vector<AnsiString> values;
  if (!SplitTopLevel(text.substr(1, text.size() - 2), values) || values.size() > d.Members.size()) return false;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) return false;
    given.push_back({i, values[i]});
  }
  return true;
}
