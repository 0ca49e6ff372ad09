#include "devices/BuildNames.h"

#include "code_items/HardwareDevice.h"
#include "code_items/IECResource.h"
#include "code_items/SymbolCache.h"
#include "code_items/Tasks.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/ProjectOpenFiles.h"
#include "core/SharedDialogs.h"
#include "devices/DeviceLibrary.h"
#include "devices/DeviceLibraryItems.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "project/CustomPOULib.h"
#include "sys/Encoding.h"
#include "sys/Messages.h"
#include "sys/SysUtils.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"

#include <cstdio>
#include <cstring>
#include <typeinfo>
#include <vector>

namespace {

constexpr int kOptionRefused = 38980;
constexpr int kFileNameRefused = 38981;
constexpr int kProgramNameCaption = 31028;
constexpr int kFamilyCaption = 31034;
constexpr int kNamespaceCaption = 31049;
constexpr int kEnumeratorCaption = 38045;
constexpr int kPouNameTooLong = 39770;
constexpr int kNotIecIdentifier = 41101;
constexpr int kElementaryTypeName = 38791;
constexpr int kCharacterOutsideAscii = 38738;

// An instance keeps its POU's name in its type field, which cuts what is
// longer (TVarRecord::SetUserTypeName): a longer name would leave every
// instance naming a type that does not exist.
constexpr std::size_t kMaxPouName = sizeof(TVarRecord::UserTypeName) - 2;

}  // namespace

std::size_t PouNameLimit() { return kMaxPouName; }

namespace {

// The names the bodies and the generated C use (POUs, the resource, tasks
// and their instances) are IEC identifiers, as a variable's is: a name
// outside the rule may be one the C keeps for itself (__OPTIMIZE__, the
// application header's guard _APP1_H_).
int CheckIecItemName(const AnsiString& name) {
  if (const int format = CheckNameFormat(name)) return format;
  return TVariables::IsIdentifierForm(name) ? 0 : kNotIecIdentifier;
}

// A data type or a block is a name a declaration's type reads, and one named
// as an elementary or a generic type (Dt, Any_Int) is read as that type by
// every declaration of it.
int CheckTypeName(const AnsiString& name) {
  if (const int form = CheckIecItemName(name)) return form;
  // In any letter case, as IEC reads a name (TIME_OF_DAY as TOD too).
  const AnsiString type = TIECDataDef::ElementaryTypeName(name);
  return TIECDataDef::TypeCode(type) != 0 || TIECDataDef::GenericTypeCode(type) != 0 ? kElementaryTypeName : 0;
}

int CheckPouName(const AnsiString& name) {
  if (const int form = CheckTypeName(name)) return form;
  return name.size() > kMaxPouName ? kPouNameTooLong : 0;
}

// The item's kind, and for a field of it also its name and the field's caption:
// the item's own name is the name shown beside it.
AnsiString ItemWhere(const TCustomXItem* item, const AnsiString& field = AnsiString()) {
  const AnsiString kind = ItemTypes().GetDisplayName(item->TypeId);
  return field.empty() ? kind : kind + " " + EscapedQuotedStr(item->Name) + ", " + field;
}

AnsiString Caption(int captionId) { return captionId != 0 ? GetMessageText(captionId) : AnsiString(); }

void Check(std::vector<TUnsafeName>& out, const TCustomXItem* item, int fieldCaption, const AnsiString& name,
           int (*rule)(const AnsiString&)) {
  if (name.empty()) return;
  // A letter the 8-bit texts hold only as its mark is said as itself: the
  // name's rule would say only that the name is malformed.
  if (const int broken = HoldsUnheldMark(name) ? kCharacterOutsideAscii : rule(name))
    out.push_back({item ? static_cast<std::uint32_t>(item->Id) : 0u, broken,
                   item ? ItemWhere(item, Caption(fieldCaption)) : AnsiString(), name});
}

using TNameRule = int (*)(const AnsiString&);

// Which of the kinds whose texts a build checks an item's class is. A build
// walks every item of the project, most of them lists and bodies of none of
// these kinds, and the casts that told them apart (failing ones, which walk
// the item's whole class chain) were most of that walk: the answer is a
// class's, kept by its type.
enum class TNamedKind : unsigned char { None, Resource, Library, Device, DataType };

TNamedKind NamedKindOf(TCustomXItem* item) {
  struct TKnown {
    const std::type_info* type;
    TNamedKind kind;
  };
  thread_local std::vector<TKnown> known;
  const std::type_info* type = &typeid(*item);
  for (const TKnown& k : known)
    if (k.type == type) return k.kind;
  const TNamedKind kind = dynamic_cast<TCustomIECResource*>(item)      ? TNamedKind::Resource
                          : dynamic_cast<TCustomPOULib*>(item)         ? TNamedKind::Library
                          : dynamic_cast<TCustomHardwareDevice*>(item) ? TNamedKind::Device
                          : dynamic_cast<TCustomDataType*>(item)       ? TNamedKind::DataType
                                                                       : TNamedKind::None;
  known.push_back({type, kind});
  return kind;
}

// The rule of the item's own name; null for an item whose name no build uses.
TNameRule OwnNameRule(TCustomXItem* item) {
  const TNamedKind kind = NamedKindOf(item);
  if (kind == TNamedKind::Resource) return CheckIecItemName;
  if (item->IsOfType(kPouElementType)) return CheckPouName;
  // A data type's name is its C types' and functions' (__IEC_<T>_t), and its
  // enumerators' prefix.
  if (kind == TNamedKind::DataType) return CheckTypeName;
  if (item->IsOfType(kTaskType) || item->IsOfType(kTaskInstanceType)) return CheckIecItemName;
  if (kind == TNamedKind::Library && item->TypeId == kLibraryType) return CheckNameFormat;
  if (kind == TNamedKind::Device) return CheckNameFormat;
  return nullptr;
}

void CheckItem(std::vector<TUnsafeName>& out, TCustomXItem* item) {
  if (const TNameRule rule = OwnNameRule(item)) Check(out, item, 0, item->Name, rule);
  switch (NamedKindOf(item)) {
    case TNamedKind::Resource:
      Check(out, item, kProgramNameCaption, static_cast<TCustomIECResource*>(item)->Data.ProgramName, CheckProgramName);
      break;
    case TNamedKind::Library:
      // A namespace is an ST name (Drv.Scale) and the prefix of its items' C
      // names (_Drv_Scale): an IEC identifier, as they are.
      if (item->TypeId == kLibraryType)
        Check(out, item, kNamespaceCaption, static_cast<TCustomPOULib*>(item)->Attributes().lib_namespace,
              CheckIecItemName);
      break;
    case TNamedKind::Device:
      Check(out, item, kFamilyCaption, static_cast<TCustomHardwareDevice*>(item)->Data.DeviceFamily, CheckNameFormat);
      break;
    case TNamedKind::DataType:
      // An enumeration's items are C enumerators and ST names: IEC identifiers
      // (an item ending in '_' would meet the enumerator the type's C adds).
      if (const auto* type = static_cast<TCustomDataType*>(item); type->Def.dt_derivation == 2)
        for (const TDataTypeEnumItem& enumerator : type->Def.EnumItems)
          Check(out, item, kEnumeratorCaption, enumerator.Name, CheckIecItemName);
      break;
    case TNamedKind::None: break;
  }
}

void CollectTree(std::vector<TUnsafeName>& out, TCustomXItem* item, std::size_t& walked) {
  // A symbol cache's entries are most of a project's items and copy names
  // that are checked where they are declared: walking them cast each entry
  // three times for nothing, on every build.
  if (!item || item->TypeId == kSymbolCacheType) return;
  // A build's first walk of the project: the window paints between items,
  // every 32nd (an item's check is less work than the clock's read).
  if ((++walked & 31) == 0) PaintWhileBusy();
  CheckItem(out, item);
  // A folder's items lie apart in memory, each read cold, and so do their
  // own lists of children and the children themselves, each found only
  // through the one before: a POU's body and variables cost four misses in
  // a row. Asked for a step at a time some places ahead, each step reading
  // what the step before asked for: by an item's turn its first children
  // are in the cache too. The list is asked for again at each step: the
  // window paints during the walk.
  for (int i = 0; i < item->GetChildCount(); ++i) {
    const TItemList& children = *item->Children;
    const std::size_t at = static_cast<std::size_t>(i), n = children.size();
    if (at + 8 < n)
      if (const TCustomXItem* ahead = children[at + 8]) {
        __builtin_prefetch(ahead);
        __builtin_prefetch(&ahead->TypeId);
        __builtin_prefetch(&ahead->Children);
      }
    if (at + 6 < n)
      if (const TCustomXItem* ahead = children[at + 6]; ahead && ahead->Children)
        __builtin_prefetch(ahead->Children.get());
    if (at + 4 < n)
      if (const TCustomXItem* ahead = children[at + 4]; ahead && ahead->Children && !ahead->Children->empty())
        __builtin_prefetch(ahead->Children->data());
    if (at + 2 < n)
      if (const TCustomXItem* ahead = children[at + 2]; ahead && ahead->Children) {
        const TItemList& below = *ahead->Children;
        for (std::size_t k = 0; k < below.size() && k < 4; ++k)
          if (const TCustomXItem* child = below[k]) {
            __builtin_prefetch(child);
            __builtin_prefetch(&child->TypeId);
            __builtin_prefetch(&child->Children);
          }
      }
    CollectTree(out, children[at], walked);
  }
}

bool AsciiLetterOrDigit(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

bool StartsWith(const AnsiString& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

bool OneOf(const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; }

// A path in an option (a part between '=' or ',' that holds '/') must be
// absolute and inside the installation: the tools may read their own files,
// nothing of the user's or the system's, and write nowhere else.
bool PathsInsideInstallation(const AnsiString& option) {
  std::size_t start = 0;
  while (start <= option.size()) {
    std::size_t end = option.find_first_of("=,", start);
    if (end == AnsiString::npos) end = option.size();
    const AnsiString part = option.substr(start, end - start);
    if (part.find('/') != AnsiString::npos && (part[0] != '/' || !FolderIsInside(part, GetExeFolder()))) return false;
    start = end + 1;
  }
  return true;
}

bool CompilerShape(const AnsiString& o) {
  if (o.size() < 2 || o[0] != '-') return false;
  switch (o[1]) {
    case 'm':
    case 'D':
      return o.size() > 2;
    case 'f':
      return o.size() > 2 && o.find("plugin") == AnsiString::npos;
    case 'O':
    case 'g':
      return true;
    case 'W':
      // -Wl, -Wa and -Wp hand what follows to the linker, the assembler or the
      // preprocessor, beyond any of the shapes here.
      return o.size() > 2 && !(o.size() > 3 && o[3] == ',' && OneOf("lap", o[2]));
    case 's':
      return StartsWith(o, "-std=") && o.size() > 5;
    default:
      return false;
  }
}

bool LinkerShape(const AnsiString& o) {
  static const char* const kExact[] = {"-r", "-s", "-S", "-x", "-X", "--gc-sections", "--no-gc-sections"};
  for (const char* exact : kExact)
    if (o == exact) return true;
  if (o.size() < 3 || !StartsWith(o, "-O")) return false;
  for (std::size_t i = 2; i < o.size(); ++i)
    if (o[i] < '0' || o[i] > '9') return false;
  return true;
}

bool AllowedOption(const AnsiString& option, TToolKind kind) {
  for (const char c : option)
    if (!AsciiLetterOrDigit(c) && !OneOf("_=+,.:-/", c)) return false;
  if (!(kind == TToolKind::Compiler ? CompilerShape(option) : LinkerShape(option))) return false;
  return PathsInsideInstallation(option);
}

int Refuse(int messageId, const AnsiString& text) {
  SetMessageParam(0, EscapedQuotedStr(text));
  return messageId;
}

// The option rule as a name rule: the first refused option is the name.
void CheckOptions(std::vector<TUnsafeName>& out, const TCustomXItem* spec, const char* field, const AnsiString& options,
                  TToolKind kind) {
  for (const AnsiString& option : SplitToolOptions(options))
    if (!AllowedOption(option, kind))
      out.push_back({static_cast<std::uint32_t>(spec->Id), kOptionRefused, ItemWhere(spec, field), option});
}

}  // namespace

std::vector<TUnsafeName> FindUnsafeProjectNames(TCustomXItem* root) {
  std::vector<TUnsafeName> out;
  std::size_t walked = 0;
  CollectTree(out, root, walked);
  return out;
}

std::vector<TUnsafeName> FindUnsafeFirmwareTexts(const TDevicesFamily* family, const TDeviceFirmwareSpec* spec) {
  std::vector<TUnsafeName> out;
  if (family) Check(out, family, 0, family->Data.family_name, CheckNameFormat);
  if (spec) {
    Check(out, spec, 0, spec->Data.firmware_name, CheckNameFormat);
    if (CheckLinkerScriptName(spec->Data.ld_fname) != 0)
      out.push_back({static_cast<std::uint32_t>(spec->Id), kFileNameRefused, ItemWhere(spec, "ld_fname"),
                     spec->Data.ld_fname});
    CheckOptions(out, spec, "CFLAGS", spec->Data.CFLAGS, TToolKind::Compiler);
    CheckOptions(out, spec, "LDFLAGS", spec->Data.LDFLAGS, TToolKind::Linker);
  }
  return out;
}

std::vector<TUnsafeName> FindUnsafeDeviceLibraryTexts() {
  std::vector<TUnsafeName> out;
  auto append = [&out](std::vector<TUnsafeName> more) { out.insert(out.end(), more.begin(), more.end()); };
  if (const TDevicesFamilies* families = GetDevicesFamilies())
    for (int i = 0; i < families->GetChildCount(); ++i)
      if (auto* family = dynamic_cast<const TDevicesFamily*>(families->GetChild(i)))
        append(FindUnsafeFirmwareTexts(family, nullptr));
  if (const TDeviceFirmwaresSpec* specs = GetFirmwaresSpec())
    for (int i = 0; i < specs->GetChildCount(); ++i)
      if (auto* spec = dynamic_cast<const TDeviceFirmwareSpec*>(specs->GetChild(i)))
        append(FindUnsafeFirmwareTexts(nullptr, spec));
  return out;
}

TUnsafeName CheckNewItemName(TCustomXItem* item, const AnsiString& name) {
  std::vector<TUnsafeName> found;
  if (item && name != item->Name)
    if (const TNameRule rule = OwnNameRule(item)) Check(found, item, 0, name, rule);
  return found.empty() ? TUnsafeName{} : found.front();
}

AnsiString DescribeUnsafeName(const TUnsafeName& name) {
  const AnsiString shown = EscapedQuotedStr(name.Name);
  AnsiString text;
  if (name.MessageId == kCharacterOutsideAscii) {
    // The name as it was written, then its first character that no name may hold.
    char32_t cp = 0;
    for (std::size_t at = 0; at < name.Name.size() && !cp; ++at)
      cp = UnheldMarkAt(name.Name.data(), name.Name.size(), at);
    char code[16];
    std::snprintf(code, sizeof code, "%04X", static_cast<unsigned>(cp));
    // Each mark stays one, which the screen shows as the letter typed.
    AnsiString written = "\"";
    for (std::size_t at = 0; at < name.Name.size();) {
      const std::size_t step = UnheldMarkAt(name.Name.data(), name.Name.size(), at) ? kUnheldMarkSize : 1;
      const AnsiString piece = name.Name.substr(at, step);
      written += step == 1 ? EscapedQuotedStr(piece).substr(1, EscapedQuotedStr(piece).size() - 2) : piece;
      at += step;
    }
    written += "\"";
    text = written + ": " + MessageTextWith(kCharacterOutsideAscii, {UnheldMark(cp), code});
    return name.Where.empty() ? text : text + " (" + name.Where + ")";
  }
  // The parameter is set only for a text that takes it: one left unused
  // would turn up in the next message shown.
  if (LoadMessageRawText(name.MessageId).find("@0@") != AnsiString::npos) {
    SetMessageParam(0, shown);
    text = GetMessageText(name.MessageId);
  } else {
    text = GetMessageText(name.MessageId) + ": " + shown;
  }
  return name.Where.empty() ? text : text + " (" + name.Where + ")";
}

void ReportUnsafeNames(const std::vector<TUnsafeName>& names) {
  for (const TUnsafeName& name : names) AppItemServices().ReportText(DescribeUnsafeName(name), true);
}

std::vector<AnsiString> SplitToolOptions(const AnsiString& options) {
  std::vector<AnsiString> words;
  std::size_t at = 0;
  while (at < options.size()) {
    at = options.find_first_not_of(" \t\r\n", at);
    if (at == AnsiString::npos) break;
    std::size_t end = options.find_first_of(" \t\r\n", at);
    if (end == AnsiString::npos) end = options.size();
    words.push_back(options.substr(at, end - at));
    at = end;
  }
  return words;
}

int CheckToolOptions(const AnsiString& options, TToolKind kind) {
  for (const AnsiString& option : SplitToolOptions(options))
    if (!AllowedOption(option, kind)) return Refuse(kOptionRefused, option);
  return 0;
}

int CheckLinkerScriptName(const AnsiString& name) {
  bool plain = !name.empty() && name[0] != '-' && name[0] != '.' && name.find("..") == AnsiString::npos;
  for (const char c : name)
    if (!AsciiLetterOrDigit(c) && c != '_' && c != '-' && c != '.') plain = false;
  return plain ? 0 : Refuse(kFileNameRefused, name);
}
