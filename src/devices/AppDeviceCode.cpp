#include "devices/AppDeviceCode.h"

#include "code_items/CustomIOMapping.h"
#include "code_items/HardwareDevice.h"
#include "code_items/IECConfiguration.h"
#include "code_items/IECResource.h"
#include "code_items/STCode.h"
#include "code_items/Tasks.h"
#include "compiler/iec/IECDataDef.h"
#include "core/AppSupport.h"
#include "core/ProjectFileManager.h"
#include "core/ProjectOpenFiles.h"
#include "core/UserKey.h"
#include "devices/AppCodeFile.h"
#include "devices/BuildHooks.h"
#include "formats/AppImageHeader.h"
#include "formats/IntelHex.h"
#include "items/Checksums.h"
#include "items/ItemCast.h"
#include "items/ItemTypes.h"
#include "items/LibXmlSupport.h"
#include "items/XmlValues.h"
#include "project/CodeImplem.h"
#include "project/CompBlock.h"
#include "core/ContentDigest.h"
#include "project/ExternalLibraries.h"
#include "project/Function.h"
#include "project/IECPrograms.h"
#include "project/LibsCache.h"
#include "project/Libraries.h"
#include "project/POUElement.h"
#include "sys/Messages.h"
#include "sys/StringList.h"
#include "vars/DataType.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>
#include <unordered_set>

namespace {

constexpr int kAppCodeFileClass = 5;
constexpr int kMsgFailNotCodified = 15400;
constexpr int kMsgIoOffsetInvalid = 35236;
constexpr int kMsgIoOffsetOverflow = 35237;
constexpr std::uint32_t kImageHeaderSize = sizeof(AppImageHeader);
// The least of a dual area's second half: its header up to the image CRC.
constexpr std::uint32_t kImageHeaderThroughCrc = offsetof(AppImageHeader, programCrc) + sizeof(LeUInt32);

// The header in front of `bytes`, of which only `available` may be read; the
// rest of the record stays zero.
AppImageHeader HeaderOf(const std::uint8_t* bytes, std::uint32_t available) {
  AppImageHeader h{};
  std::memcpy(h.Bytes(), bytes, std::min<std::uint32_t>(available, kImageHeaderSize));
  return h;
}

const char* ElementName(_xmlNode* node) { return reinterpret_cast<const char*>(node->name); }

// The table's elements are looked up by name once: a per-index search of
// "PrivateData" would make loading quadratic in the number of entries.
void ReadTable(const std::unordered_map<std::string, _xmlNode*>& byName, const char* prefix, TIOVarInfos& table) {
  table.clear();
  for (int i = 0;; ++i) {
    const auto it = byName.find(prefix + std::to_string(i));
    if (it == byName.end()) return;
    TIOVarInfo info;
    XmlReadStringAttr(it->second, "sym_name", info.symbolName);
    XmlReadStringAttr(it->second, "type_name", info.typeName);
    XmlReadStringAttr(it->second, "value", info.value);
    table.push_back(std::move(info));
  }
}

int WriteTable(_xmlNode* store, const char* prefix, const TIOVarInfos& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    _xmlNode* e = TCustomXItem::NewXmlChild(store, (prefix + std::to_string(i)).c_str());
    if (!e) return kMsgFailNotCodified;
    XmlWriteStringAttr(e, "sym_name", table[i].symbolName);
    XmlWriteStringAttr(e, "type_name", table[i].typeName);
    XmlWriteStringAttr(e, "value", table[i].value);
  }
  return 0;
}

TVarsMan* VarsOf(TCustomXItem* list) {
  auto* vars = ItemAs<TCustomVariables>(list);
  return vars ? vars->Vars : nullptr;
}

// 0 after the whole list, or the first error other than "not a constant".
int CollectConstantsOf(const TVarsMan* vars, const AnsiString& scope, TIOVarInfos& table) {
  if (!vars) return 0;
  for (int i = 0; i < vars->Count(); ++i) {
    TIOVarInfo info;
    const int rc = TVarsMan::GetConstInfo(vars->GetVar(i), scope, info.symbolName, info.value, info.typeName);
    if (rc == kMsgNotAConstant) continue;
    if (rc) return rc;
    table.push_back(std::move(info));
  }
  return 0;
}

// An offset is a decimal number of the raw I/O area, 0..65535; anything else
// (a sign, digits past that, a fraction or exponent) has no address.
bool ParseIoOffset(const AnsiString& text, std::int64_t& offset) {
  if (text.empty() || text.size() > 5) return false;
  std::int64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (v > 0xFFFF) return false;
  offset = v;
  return true;
}

}  // namespace

TCustomAppDeviceCode::TCustomAppDeviceCode(const AnsiString& name, int typeId, int idClass)
    : TCustomDeviceCode(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(kAppDeviceCodeType);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  SetNameListWithPath(false);
  SetNameListDepth(0);
  ResetDefaults(-1);
}

TCustomAppDeviceCode::~TCustomAppDeviceCode() = default;

bool TCustomAppDeviceCode::IsOfType(int typeId) {
  return typeId == kAppDeviceCodeType || TCustomDeviceCode::IsOfType(typeId);
}

TAppDeviceCode::TAppDeviceCode(const AnsiString& name, int typeId, int idClass)
    : TCustomAppDeviceCode(name, typeId, idClass) {}

TAppDeviceCode::~TAppDeviceCode() = default;

int TAppDeviceCode::LoadAttributes(_xmlNode* element, int mask) {
  if (int rc = TCustomAppDeviceCode::LoadAttributes(element, mask)) return rc;
  if (mask & 0x01) {
    BuiltFrom.clear();
    XmlReadStringAttr(element, "prj_file", BuiltFrom);
    BuildDigest.clear();
    XmlReadStringAttr(element, "build_id", BuildDigest);
    BuildInputs.clear();
    XmlReadStringAttr(element, "build_inputs", BuildInputs);
    BuildSeal.clear();
    XmlReadStringAttr(element, "build_seal", BuildSeal);
  }
  if (!(mask & 0x10)) return 0;
  OutsideInputs.clear();
  ReadPrivateData(element, "BUILD_OUTSIDE", OutsideInputs);
  // Its lines as the build wrote them, whatever ends the file gave them.
  OutsideInputs.erase(std::remove(OutsideInputs.begin(), OutsideInputs.end(), '\r'), OutsideInputs.end());
  BuildParts.clear();
  ReadPrivateData(element, "BUILD_PARTS", BuildParts);
  BuildParts.erase(std::remove(BuildParts.begin(), BuildParts.end(), '\r'), BuildParts.end());
  std::unordered_map<std::string, _xmlNode*> byName;
  if (_xmlNode* store = FindXmlChild(element, "PrivateData"))
    for (_xmlNode* c = store->children; c; c = c->next)
      if (c->type == XML_ELEMENT_NODE) byName.emplace(ElementName(c), c);  // the first of a name wins
  ReadTable(byName, "CONST_", Symbols.ConstSymbols);
  ReadTable(byName, "IOREF_", Symbols.IoRefSymbols);
  return 0;
}

int TAppDeviceCode::SaveAttributes(_xmlNode* element, int mask) {
  if (int rc = TCustomAppDeviceCode::SaveAttributes(element, mask)) return rc;
  if ((mask & 0x01) && !BuiltFrom.empty()) XmlWriteStringAttr(element, "prj_file", BuiltFrom);
  if ((mask & 0x01) && !BuildDigest.empty()) XmlWriteStringAttr(element, "build_id", BuildDigest);
  if ((mask & 0x01) && !BuildInputs.empty()) XmlWriteStringAttr(element, "build_inputs", BuildInputs);
  if ((mask & 0x01) && !BuildSeal.empty()) XmlWriteStringAttr(element, "build_seal", BuildSeal);
  if (!(mask & 0x10)) return 0;
  if (!OutsideInputs.empty())
    if (int rc = WritePrivateData(element, "BUILD_OUTSIDE", OutsideInputs)) return rc;
  if (!BuildParts.empty())
    if (int rc = WritePrivateData(element, "BUILD_PARTS", BuildParts)) return rc;
  _xmlNode* store = FindXmlChild(element, "PrivateData");
  if (!store) store = NewXmlChild(element, "PrivateData");
  if (!store) return kMsgFailNotCodified;
  if (int rc = WriteTable(store, "CONST_", Symbols.ConstSymbols)) return rc;
  return WriteTable(store, "IOREF_", Symbols.IoRefSymbols);
}

int TAppDeviceCode::SaveToFile(const AnsiString& fileName, bool packed) {
  return GetProjectFileManager()->SaveItemFile(fileName, kAppCodeFileClass, this, packed, -1);
}

int TAppDeviceCode::CollectConstSymbols() {
  Symbols.ConstSymbols.clear();
  TAppSupport* support = GetAppSupport();
  if (TCustomXItem* resource = support->GetCurrentResource())
    if (int rc = CollectConstantsOf(VarsOf(support->GetCurrentGlobalVariables()), resource->Name,
                                    Symbols.ConstSymbols))
      return rc;
  if (ICompBlockList* blocks = CompBlockList()) {
    for (int i = 0; i < blocks->Count(); ++i) {
      ICompBlock* block = blocks->GetBlock(i);
      if (!block) continue;
      if (int rc = CollectConstantsOf(VarsOf(block->GetVarListItem()), block->GetPouName(), Symbols.ConstSymbols))
        return rc;
    }
  }
  return 0;
}

int TAppDeviceCode::CollectIoRefSymbols() {
  Symbols.IoRefSymbols.clear();
  return GetIOVarInfos(Symbols.IoRefSymbols);
}

void TAppDeviceCode::GetConstSymbols(TIOVarInfos& out) const {
  out.insert(out.end(), Symbols.ConstSymbols.begin(), Symbols.ConstSymbols.end());
}

int TAppDeviceCode::GetIoRefSymbols(TIOVarInfos& out, std::uint32_t ioBase, std::uint16_t ioSize) const {
  for (const TIOVarInfo& entry : Symbols.IoRefSymbols) {
    TIOVarInfo copy = entry;
    const std::int64_t size = TIECDataDef::StorageOfName(entry.typeName).size;
    std::int64_t offset = -1;
    int status = 0;
    if (!ParseIoOffset(entry.value, offset))
      status = kMsgIoOffsetInvalid;
    else if (offset + size > ioSize)
      status = kMsgIoOffsetOverflow;
    copy.value = std::to_string(static_cast<std::uint32_t>(ioBase + static_cast<std::uint32_t>(offset)));
    out.push_back(std::move(copy));
    if (status) return status;
  }
  return 0;
}

int TAppDeviceCode::Generate(const AnsiString& resourceName, const AnsiString& buildFolder,
                             const TAppImageTarget& target, const std::uint8_t* header, const std::uint8_t* image,
                             std::uint32_t imageSize, const std::vector<AnsiString>& functionSymbols,
                             const std::vector<AnsiString>& objectSymbols) {
  const bool dual = target.dualProgArea != 0;
  // An image that cannot be cut as the header says would lose bytes or read
  // a CRC beyond its end; it is refused before anything is written.
  if (!header || !image) return kMsgFailNotCodified;
  if (dual ? (imageSize % 2 != 0 || imageSize < 2 * kImageHeaderThroughCrc) : imageSize < kImageHeaderSize)
    return kMsgFailNotCodified;
  if (imageSize > 0x7FFFFFFF) return kMsgFailNotCodified;

  SetHeader(20, 4, target.deviceId, target.firmwareId, static_cast<std::uint16_t>(target.firmwareVersion),
            static_cast<std::uint16_t>(target.vendor));
  Header.prj_crc = static_cast<std::uint32_t>(target.projectCrc ? *target.projectCrc : CalcProjectCrc());
  BuiltFrom = GetProjectFileManager()->ProjectFileName;
  BuildDigest = target.buildDigest ? *target.buildDigest : CalcBuildDigest();
  const AppImageHeader first = HeaderOf(header, kImageHeaderSize);
  // The device code file keeps the identifier's low 16 bits.
  Header.app_id = static_cast<std::uint16_t>(first.programId.get());
  Header.app_version = first.appVersion;
  Header.used_blocks = dual ? 2 : 1;
  const std::uint32_t length = dual ? imageSize >> 1 : imageSize;
  const std::uint32_t start = first.appAreaStart;
  const std::uint32_t areaLength = first.appAreaSize;

  DeviceCodeBlock& b0 = Header.blocks[0];
  b0.block_type = 10;
  b0.cont_dest = kBlockIntelHex;
  b0.i_addr = start;
  b0.block_len = length;
  b0.block_crc = first.programCrc;
  b0.HEX_BLOCK = BufferToIntelHex(image, 0, 0, static_cast<std::int32_t>(length));
  if (dual) {
    DeviceCodeBlock& b1 = Header.blocks[1];
    b1.block_type = 10;
    b1.cont_dest = kBlockIntelHex;
    b1.i_addr = start + areaLength;
    b1.block_len = length;
    b1.block_crc = HeaderOf(image + length, length).programCrc;
    b1.HEX_BLOCK = BufferToIntelHex(image + length, 0, 0, static_cast<std::int32_t>(length));
  }

  TStringList functions, objects;
  for (const AnsiString& line : functionSymbols) functions.Add(line);
  for (const AnsiString& line : objectSymbols) objects.Add(line);
  b0.FUN_SYM_BLOCK = functions.Text();
  b0.OBJ_SYM_BLOCK = objects.Text();
  // The build's record of itself, beside the image it describes.
  BuildInputs = target.buildInputs.value_or(AnsiString());
  OutsideInputs = target.buildInputs ? target.outsideInputs : AnsiString();
  BuildParts = target.buildInputs ? target.buildParts : AnsiString();
  BuildSeal = target.buildInputs ? AppImageSeal(*this) : AnsiString();

  const AnsiString plainCopy = buildFolder + resourceName + "_DBC.xml";
  if (const MessageId outside = CheckFileInsideFolder(plainCopy, buildFolder)) return outside;
  const int rc = SaveToFile(BuildAppCodeFileName(target.firmwareVersion, ""), true);
  SaveToFile(plainCopy, false);
  return rc;
}

AnsiString AppImageContentDigest(const TCustomAppDeviceCode& image) {
  const DeviceCodeHeader& h = image.Header;
  std::string text = "orvanta image 1";
  text += '\0';
  // The file keeps its texts' lines with CR LF, whatever they had before
  // the save: the lines, not their ends, are what the image holds.
  const auto field = [&text](const std::string& value) {
    std::string lines;
    lines.reserve(value.size());
    for (const char c : value)
      if (c != '\r') lines += c;
    text += std::to_string(lines.size());
    text += ':';
    text += lines;
  };
  for (const std::int64_t v : {std::int64_t{h.version}, std::int64_t{h.file_type}, std::int64_t{h.build_env_id},
                               std::int64_t{h.target_dev_id}, std::int64_t{h.target_firmw_id},
                               std::int64_t{h.target_firmw_version}, std::int64_t{h.target_vendor},
                               std::int64_t{h.prj_crc}, std::int64_t{h.app_id}, std::int64_t{h.app_version},
                               std::int64_t{h.used_blocks}})
    field(std::to_string(v));
  field(image.BuildDigest);
  field(image.BuiltFrom);
  for (const DeviceCodeBlock& b : h.blocks) {
    for (const std::int64_t v : {std::int64_t{b.block_type}, std::int64_t{b.cont_dest}, std::int64_t{b.i_addr},
                                 std::int64_t{b.block_len}, std::int64_t{b.fill_value}, std::int64_t{b.block_crc}})
      field(std::to_string(v));
    field(b.HEX_BLOCK);
    field(b.FUN_SYM_BLOCK);
    field(b.OBJ_SYM_BLOCK);
  }
  for (const TIOVarInfos* table : {&image.Symbols.ConstSymbols, &image.Symbols.IoRefSymbols}) {
    field(std::to_string(table->size()));
    for (const TIOVarInfo& entry : *table) {
      field(entry.symbolName);
      field(entry.typeName);
      field(entry.value);
    }
  }
  return DigestHex(ContentDigest(text));
}

AnsiString AppImageSeal(const TCustomAppDeviceCode& image) {
  std::string text = "orvanta image seal 1";
  text += '\0';
  for (const AnsiString* field : {&image.BuildInputs, &image.OutsideInputs}) {
    text += std::to_string(field->size());
    text += ':';
    text += *field;
  }
  // The record of each part is sealed with the rest where the build wrote
  // one; the seals of builds that wrote none hold as they were made.
  if (!image.BuildParts.empty()) {
    text += std::to_string(image.BuildParts.size());
    text += ':';
    text += image.BuildParts;
  }
  text += AppImageContentDigest(image);
  return UserSeal(text);
}

bool ImageSealHolds(const TCustomAppDeviceCode& image) {
  return !image.BuildSeal.empty() && image.BuildSeal == AppImageSeal(image);
}

std::int32_t CombineProjectCrc(std::uint16_t globals, const std::vector<std::uint16_t>& pous,
                               const std::vector<std::uint16_t>& types) {
  std::uint16_t pouSum = 0, typeSum = 0;
  for (std::uint16_t crc : pous) pouSum = static_cast<std::uint16_t>(pouSum + crc);
  for (std::uint16_t crc : types) typeSum = static_cast<std::uint16_t>(typeSum + crc);
  return static_cast<std::int32_t>(globals) + pouSum + typeSum;
}

namespace {
// Whether an ST body subscripts outside its literals: the build checks each
// computed subscript and hands the check the line of the body it stands on,
// which a fault on the device then names.
bool Subscripts(const AnsiString& stripped) {
  // Most bodies hold no bracket at all: one look tells them.
  if (!std::memchr(stripped.data(), '[', stripped.size())) return false;
  char quote = 0;
  for (std::size_t at = 0; at < stripped.size(); ++at) {
    const char c = stripped[at];
    if (quote) {
      if (c == '$' && at + 1 < stripped.size()) ++at;
      else if (c == quote) quote = 0;
    } else if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '[') {
      return true;
    }
  }
  return false;
}

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The text of a POU's bodies as the compilers meet it, in their order: two
// programs that declare alike but compute apart are two projects to the
// device. Comments, blank lines, the width of blanks and the line ends a save
// writes change nothing the build makes, so they change nothing here either;
// inside a literal every character counts. `lined` is the same text where
// the line each token of an ST body that subscripts stands on counts as well
// (a comment line above a subscript moves the line its check reports); lines
// after the last token move none. Both come from one reading of the bodies:
// until a body subscripts they are the same text, written once. Answers the
// lined text: `plain` itself while no body subscripts, not a copy of it.
// The same reading of the POU's children finds its variable list (`list`,
// GetVariables's): at a build's start they lie cold, and a second walk of
// them waited on memory again.
const AnsiString* BodiesTexts(TCustomXItem* pou, AnsiString& plain, AnsiString& lined, TCustomXItem*& list) {
  plain.clear();
  lined.clear();
  list = nullptr;
  bool apart = false;
  for (int i = 0; i < pou->GetChildCount(); ++i) {
    TCustomXItem* child = pou->GetChild(i);
    if (!list && child && child->IsOfType(kVariablesType)) list = child;
    auto* body = ItemAs<TCodeImplem>(child);
    if (!body) continue;
    AnsiString made;
    const AnsiString* kept = body->KeptBuiltText();
    if (!kept) kept = &(made = body->GetBuiltText());
    const AnsiString& stripped = *kept;
    const bool keepLines = body->TypeId == kSTCodeType && Subscripts(stripped);
    if (keepLines && !apart) {
      lined = plain;
      apart = true;
    }
    AnsiString* second = apart ? &lined : nullptr;
    // A token or a literal goes in whole, in one copy.
    const auto put = [&](const char* from, std::size_t count) {
      plain.append(from, count);
      if (second) second->append(from, count);
    };
    // A blank run between two tokens: one blank, or in the lined text the
    // line breaks it holds.
    const auto separate = [](AnsiString& text, bool blank, std::size_t breaks) {
      if (breaks > 0) text.append(breaks, '\n');
      else if (blank && !text.empty() && text.back() != '\f') text += ' ';
    };
    plain.reserve(plain.size() + stripped.size() + 1);
    if (second) second->reserve(second->size() + stripped.size() + 1);
    const char* const text = stripped.data();
    const std::size_t size = stripped.size();
    bool blank = false;
    std::size_t breaks = 0;
    for (std::size_t at = 0; at < size;) {
      const char c = text[at];
      if (IsBlank(c)) {
        blank = true;
        // A line breaks at CR LF, a lone CR or a lone LF, as the build counts.
        if (c == '\r' || (c == '\n' && (at == 0 || text[at - 1] != '\r'))) ++breaks;
        ++at;
        continue;
      }
      separate(plain, blank, 0);
      if (second) separate(*second, blank, keepLines ? breaks : 0);
      blank = false;
      breaks = 0;
      std::size_t end = at + 1;
      if (c == '\'' || c == '"') {
        // Up to the closing quote; ST escapes with '$', C with a backslash.
        while (end < size) {
          const char d = text[end];
          if ((d == '$' || d == '\\') && end + 1 < size) {
            end += 2;
            continue;
          }
          ++end;
          if (d == c) break;
        }
      } else {
        while (end < size && !IsBlank(text[end]) && text[end] != '\'' && text[end] != '"') ++end;
      }
      put(text + at, end - at);
      at = end;
    }
    put("\f", 1);
  }
  return apart ? &lined : &plain;
}

std::uint16_t TextCrc(const AnsiString& text) {
  return text.empty() ? 0 : ModbusCrc16(text.data(), static_cast<std::uint32_t>(text.size()));
}
}  // namespace

namespace {
// An item as it stood when its part of the sum was taken: its part holds
// while the same item has the same mark. Every change of an item or of what
// lies below it gives it a new mark (TreeStamp, from a counter that only
// grows), and a variable renamed anywhere moves the names' generation.
struct TPartValue {
  std::uint16_t Crc = 0;
  // The part's whole text, named: the build identity sees which item holds
  // what, where the 16-bit sum cannot.
  TDigest Digest{};
};
struct TStampedPart {
  const TCustomXItem* Item = nullptr;
  std::uint64_t Stamp = 0;
  std::uint64_t Names = 0;
  TPartValue Value;
};

struct TProjectCrcMemo {
  std::recursive_mutex Lock;
  // Each POU's and type's own part, by item id.
  std::unordered_map<ItemId, TStampedPart> Parts;
  // The whole sum and what it was taken over: the folders the build
  // collects from, as they stood, and every item it reaches, with its mark.
  bool Known = false;
  std::int32_t Crc = 0;
  // The digest of the globals and of every part reached, in an order of
  // their own, not the walk's.
  TDigest Digest{};
  std::uint64_t Names = 0;
  std::vector<std::pair<ItemId, TStampedPart>> Sources, Reached;
};

TProjectCrcMemo& CrcMemo() {
  static TProjectCrcMemo memo;
  return memo;
}

bool StandsAsTaken(ItemId id, const TStampedPart& part, std::uint64_t names) {
  const TCustomXItem* item = FindItemById(id);
  return item && item == part.Item && item->TreeStamp == part.Stamp && part.Names == names;
}

// What the build collects its POUs and types from: the project's programs,
// types and globals, its libraries and the installed ones. The libraries'
// cache item is left out: it is made and dropped around every build, and
// marks the libraries folder each time, while what it maps stays.
std::vector<std::pair<ItemId, TStampedPart>> CollectedSources(std::uint64_t names) {
  std::vector<std::pair<ItemId, TStampedPart>> sources;
  const auto add = [&](const TCustomXItem* item) {
    if (item) sources.push_back({item->Id, {item, item->TreeStamp, names, {}}});
  };
  TAppSupport* support = GetAppSupport();
  add(support->GetCurrentPrograms());
  add(support->GetCurrentDataTypes());
  add(support->GetCurrentGlobalVariables());
  add(TExternalLibraries::GetInstance());
  if (const TCustomXItem* libraries = TLibraries::GetCurrent()) {
    add(libraries);
    sources.back().second.Stamp = 0;  // its presence, not its mark
    const TCustomXItem* cache = TLibsCache::CurrentItem();
    for (int i = 0; i < libraries->GetChildCount(); ++i)
      if (const TCustomXItem* library = libraries->GetChild(i); library && library != cache) add(library);
  }
  return sources;
}

bool AllStandAsTaken(const std::vector<std::pair<ItemId, TStampedPart>>& items, std::uint64_t names) {
  return std::all_of(items.begin(), items.end(), [names](const auto& item) {
    if (item.second.Stamp == 0) return FindItemById(item.first) == item.second.Item;
    return StandsAsTaken(item.first, item.second, names);
  });
}

// The part of `item` from the memo while it stands as taken, else `take`'s.
template <class Take>
const TPartValue& PartOf(TProjectCrcMemo& memo, const TCustomXItem* item, std::uint64_t names, Take take) {
  TStampedPart& part = memo.Parts[item->Id];
  if (part.Item != item || part.Stamp != item->TreeStamp || part.Names != names)
    part = {item, item->TreeStamp, names, take()};
  return part.Value;
}

// A field of a digested text: each ends, so that "AB"+"C" is not "A"+"BC".
void AddField(std::string& text, std::string_view field) {
  text += field;
  text += '\0';
}

TDigest NamedDigest(char kind, const AnsiString& name, const AnsiString& body) {
  return ContentDigest({std::string_view(&kind, 1), name, std::string_view("\0", 1), body});
}

// A POU's part as NamedDigest('P', name, kind + declarations + '\f' + lined)
// takes it, digested from the pieces: the joined copies were two more passes
// over every POU's texts.
TDigest PouDigest(const AnsiString& name, std::string_view kind, std::string_view declarations,
                  std::string_view lined) {
  return ContentDigest({"P", name, std::string_view("\0", 1), kind, declarations, "\f", lined});
}

// A walk of the parts asks for the memory one POU's part reads some POUs
// ahead, one step down the chain at a time (`step` 0 to 6, each read from
// what the one before brought): the POU, its list of children, the
// children, their texts and lists, the bodies' texts and the lists'
// records. At a build's start they lie cold, in the order the POUs were
// made rather than the walk's, and a part waited on each in turn.
void PrefetchPart(TCustomXItem* item, int step) {
  if (!item) return;
  if (step == 0) {
    __builtin_prefetch(item);
    __builtin_prefetch(&item->Children);
    return;
  }
  const TItemList* children = item->Children.get();
  if (!children) return;
  switch (step) {
    case 1:
      __builtin_prefetch(children);
      break;
    case 2:
      if (!children->empty()) __builtin_prefetch(children->data());
      break;
    case 3:
      for (const TCustomXItem* child : *children) __builtin_prefetch(child);
      break;
    case 4:
      for (TCustomXItem* child : *children) {
        if (auto* code = ItemAs<TCodeImplem>(child)) __builtin_prefetch(&code->Texts.Stripped);
        else if (auto* list = ItemAs<TCustomVariables>(child); list && list->Vars) __builtin_prefetch(&list->Vars->Records);
      }
      break;
    case 5:
      for (TCustomXItem* child : *children) {
        if (auto* code = ItemAs<TCodeImplem>(child)) {
          const AnsiString& text = code->Texts.Stripped;
          for (std::size_t at = 0; at < text.size() && at < 256; at += 64) __builtin_prefetch(text.data() + at);
        } else if (auto* list = ItemAs<TCustomVariables>(child); list && list->Vars && !list->Vars->Records.empty()) {
          __builtin_prefetch(list->Vars->Records.data());
        }
      }
      break;
    default:
      for (TCustomXItem* child : *children)
        if (auto* list = ItemAs<TCustomVariables>(child); list && list->Vars)
          for (std::size_t i = 0; i < list->Vars->Records.size() && i < 16; ++i)
            if (const TVarRecord* record = list->Vars->Records[i]) record->Prefetch();
      break;
  }
}

// The sum walks every POU the build reaches and the text of their bodies:
// at 10,000 POUs a third of a second, taken several times on the window's
// thread for one download or one switch to Debugger mode.
std::int32_t ComputeProjectCrc(TProjectCrcMemo& memo, std::uint64_t names) {
  std::uint16_t globals = 0;
  std::string globalsText;
  if (TVarsMan* vars = VarsOf(GetAppSupport()->GetCurrentGlobalVariables())) {
    globals = vars->GetListCrcAndText(globalsText);
  }
  PaintWhileBusy();
  std::vector<TCustomXItem*> pouItems, typeItems;
  // The library POUs a build links are looked up in the cache, which a build
  // leaves empty: the sum taken outside one would otherwise leave them out.
  if (!TLibsCache::IsBuilt()) TLibsCache::Build();
  // The uses scanned again below (a library's POUs) look their names up in
  // the project's folder: through one index of it rather than a walk of
  // every POU for each name. Nothing below adds, drops or renames a POU.
  const TIECPrograms::TLookupScope indexed;
  CollectAppPousAndTypes(pouItems, typeItems);
  // Every POU and type the build reaches through the uses, whatever the
  // walk above found already known: a project reopened, built, or only
  // looked at gives the same set.
  std::unordered_set<const TCustomXItem*> seen;
  seen.reserve(2 * (pouItems.size() + typeItems.size()));
  seen.insert(pouItems.begin(), pouItems.end());
  seen.insert(typeItems.begin(), typeItems.end());
  // Every POU's declarations and bodies, a build's, while its units compile:
  // the window paints between them.
  for (std::size_t i = 0; i < pouItems.size(); ++i) {
    PaintWhileBusy();
    auto* pou = ItemAs<TPOUElement>(pouItems[i]);
    if (!pou) continue;
    if (pou->RefreshDependencies() != 0) continue;
    if (const std::vector<TCustomXItem*>* used = pou->UsedItems())
      for (TCustomXItem* u : *used)
        if (u && seen.insert(u).second) (ItemAs<TDataType>(u) ? typeItems : pouItems).push_back(u);
  }
  memo.Reached.clear();
  memo.Reached.reserve(pouItems.size() + typeItems.size());
  memo.Parts.reserve(pouItems.size() + typeItems.size());
  std::vector<std::uint16_t> pous, types;
  pous.reserve(pouItems.size());
  std::vector<TDigest> digests;
  digests.reserve(pouItems.size() + typeItems.size());
  // The texts of one part at a time, their room kept from part to part.
  AnsiString bodies, apart, declarations;
  constexpr std::size_t kAhead = 7;
  for (std::size_t i = 0; i < pouItems.size(); ++i) {
    PaintWhileBusy();
    for (std::size_t step = 0; step < kAhead; ++step)
      if (const std::size_t ahead = i + kAhead - step; ahead < pouItems.size())
        PrefetchPart(pouItems[ahead], static_cast<int>(step));
    TCustomXItem* const item = pouItems[i];
    if (!item) continue;
    memo.Reached.push_back({item->Id, {item, item->TreeStamp, names, {}}});
    if (auto* pou = ItemAs<TPOUElement>(item)) {
      const TPartValue& part = PartOf(memo, pou, names, [&] {
        TCustomXItem* list = nullptr;
        const AnsiString& lined = *BodiesTexts(pou, bodies, apart, list);
        TPartValue value;
        value.Crc = TextCrc(bodies);
        declarations.clear();
        // A POU without a variable list declares nothing.
        if (TVarsMan* vars = VarsOf(list))
          value.Crc = static_cast<std::uint16_t>(vars->GetListCrcAndText(declarations) ^ value.Crc);
        // Its kind and a function's return type declare as much as its list;
        // a POU declared but not generated (its code is the firmware's) and
        // one with a variadic tail are called otherwise. Each a number ended
        // by a NUL.
        char kind[4 * 12 + 1];
        char* end = kind;
        const auto number = [&](std::int32_t v) {
          end = std::to_chars(end, kind + sizeof kind - 1, v).ptr;
          *end++ = '\0';
        };
        number(pou->GetPOUKind());
        number(pou->DummyPou);
        number(pou->Extensible);
        if (auto* function = ItemAs<TCustomFunction>(pou)) number(function->RetVal);
        value.Digest = PouDigest(pou->Name, std::string_view(kind, static_cast<std::size_t>(end - kind)),
                                 declarations, lined);
        return value;
      });
      // A POU that declares nothing and has no body adds 0 to the sum, as
      // one left out.
      pous.push_back(part.Crc);
      digests.push_back(part.Digest);
    }
  }
  for (TCustomXItem* item : typeItems) {
    PaintWhileBusy();
    if (!item) continue;
    memo.Reached.push_back({item->Id, {item, item->TreeStamp, names, {}}});
    if (auto* type = ItemAs<TDataType>(item)) {
      const TPartValue& part = PartOf(memo, type, names, [type] {
        return TPartValue{TextCrc(type->CrcText()), NamedDigest('T', type->Name, type->CrcText(true))};
      });
      types.push_back(part.Crc);
      digests.push_back(part.Digest);
    }
  }
  // The walk's order follows what was known of the uses when it started: a
  // project reopened reaches the same items in another order. Bytewise, as
  // the arrays compare: by their first eight bytes read as one big-endian
  // number, which tells all but equal digests apart without a memcmp, and
  // sorted as those and the digest's place rather than moving the digests.
  std::vector<std::pair<std::uint64_t, std::uint32_t>> order(digests.size());
  for (std::size_t i = 0; i < digests.size(); ++i) {
    std::uint64_t head = 0;
    for (int k = 0; k < 8; ++k) head = (head << 8) | digests[i][k];
    order[i] = {head, static_cast<std::uint32_t>(i)};
  }
  std::sort(order.begin(), order.end(), [&digests](const auto& a, const auto& b) {
    if (a.first != b.first) return a.first < b.first;
    return std::memcmp(digests[a.second].data(), digests[b.second].data(), TDigest().size()) < 0;
  });
  TContentDigester whole;
  whole.Add(std::string_view("globals\0", 8));
  whole.Add(globalsText);
  for (const auto& [head, at] : order)
    whole.Add(std::string_view(reinterpret_cast<const char*>(digests[at].data()), digests[at].size()));
  memo.Digest = whole.Finish();
  // Parts of items no longer reached are not kept for good.
  if (memo.Parts.size() > 2 * memo.Reached.size() + 64) {
    std::unordered_map<ItemId, TStampedPart> kept;
    for (const auto& [id, part] : memo.Reached)
      if (auto at = memo.Parts.find(id); at != memo.Parts.end()) kept.insert(*at);
    memo.Parts.swap(kept);
  }
  return CombineProjectCrc(globals, pous, types);
}
}  // namespace

std::int32_t CalcProjectCrc() {
  TProjectCrcMemo& memo = CrcMemo();
  std::lock_guard<std::recursive_mutex> lock(memo.Lock);
  const std::uint64_t names = VarNamesGeneration();
  std::vector<std::pair<ItemId, TStampedPart>> sources = CollectedSources(names);
  // Taken again only when what the build collects from, or an item it
  // reaches (a library's POU among them), changed since the last time.
  const auto same = [&](const auto& a, const auto& b) {
    return a.first == b.first && a.second.Item == b.second.Item && a.second.Stamp == b.second.Stamp;
  };
  if (memo.Known && names == memo.Names && sources.size() == memo.Sources.size() &&
      std::equal(sources.begin(), sources.end(), memo.Sources.begin(), same) && AllStandAsTaken(memo.Reached, names))
    return memo.Crc;
  memo.Known = false;
  memo.Crc = ComputeProjectCrc(memo, names);
  // The marks as they were before the walk: the cache it builds lets the
  // window's posted messages run, and whatever they change is taken next
  // time rather than passed over.
  memo.Names = names;
  memo.Sources = std::move(sources);
  memo.Known = true;
  return memo.Crc;
}

namespace {
std::string Number(std::int64_t v) { return std::to_string(v); }

// How the program runs: each task with its kind, period and priority, and
// the programs it calls, in the order the entry code calls them. Items are
// named, not numbered: their ids are given anew at every opening.
std::string TasksText() {
  std::string text;
  const TCustomXItem* config = GetAppSupport()->GetCurrentTaskConfig();
  if (!config) return text;
  for (int i = 0; i < config->GetChildCount(); ++i) {
    auto* task = dynamic_cast<const TCustomTask*>(config->GetChild(i));
    if (!task) continue;
    AddField(text, "task");
    AddField(text, task->Name);
    const TTaskData& d = task->Data;
    for (const std::int64_t v : {d.task_mode, d.task_type, d.task_priority}) AddField(text, Number(v));
    // A cyclic task's period as the entry code counts it; the others run
    // whatever their interval says.
    if (d.task_type == 1) {
      std::int64_t ticks = 0;
      const int refused = CyclicTaskTicks(d, ticks);
      AddField(text, refused ? "refused " + Number(refused) : Number(ticks));
    }
    const TCustomXItem* emulated = d.emu_task ? FindItemById(d.emu_task) : nullptr;
    AddField(text, emulated ? emulated->Name : AnsiString());
    for (int j = 0; j < task->GetChildCount(); ++j) {
      auto* instance = dynamic_cast<const TCustomTaskInstance*>(task->GetChild(j));
      if (!instance) continue;
      // The instance's own name is nowhere in what the build makes.
      const TCustomXItem* program = instance->task_prog ? FindItemById(instance->task_prog) : nullptr;
      AddField(text, "run");
      AddField(text, program ? program->Name : AnsiString());
    }
  }
  return text;
}

// The I/O points, and the device and modules the mapping was made for.
std::string IoText() {
  std::string text;
  if (auto* mapping = dynamic_cast<TCustomIOMapping*>(TIECResource::FindIOMapping())) {
    AddField(text, mapping->Target.FamilyName);
    AddField(text, mapping->Target.ModelName);
    for (const AnsiString& module : mapping->Target.ModuleNames) AddField(text, module);
    if (mapping->Vars) {
      text += mapping->Vars->GetListText(true);
      // The build reaches each point by its place in the raw I/O bytes and
      // the word it is read as, not by its address.
      for (const TVarRecord* point : mapping->Vars->Records) {
        if (!point) continue;
        AddField(text, Number(point->GetOffset()));
        AddField(text, Number(point->GetIOType()));
      }
    }
  }
  AddField(text, "device");
  if (const THardwareDevice* device = THardwareDevice::GetCurrent()) {
    const THardwareDeviceData& d = device->Data;
    AddField(text, device->Name);
    AddField(text, d.DeviceFamily);
    AddField(text, d.DeviceModel);
    AddField(text, d.Defines);
    for (const TModuleSlot& slot : d.Modules) {
      AddField(text, slot.ModuleName);
      for (const std::int64_t v : {slot.Channel, slot.SlotNumber, slot.DeviceAddress}) AddField(text, Number(v));
    }
  }
  return text;
}

// The settings of the resource and the configuration the image carries.
std::string OptionsText() {
  std::string text;
  if (auto* resource = dynamic_cast<const TCustomIECResource*>(GetAppSupport()->GetCurrentResource())) {
    const TIECResourceData& d = resource->Data;
    AddField(text, resource->Name);
    AddField(text, d.ProgramName);
    AddField(text, d.DevicePassword);
    for (const std::int64_t v : {std::int64_t{d.ProgramVersion}, std::int64_t{d.DeviceSecurityFlags},
                                 std::int64_t{d.AccessSecurity}, std::int64_t{d.DebugMaxVec}})
      AddField(text, Number(v));
  }
  if (auto* config = dynamic_cast<const TCustomIECConfiguration*>(GetAppSupport()->GetConfiguration())) {
    AddField(text, config->Data.ApplicationName);
    AddField(text, Number(config->Data.ProjectPin));
  }
  return text;
}
}  // namespace

AnsiString CalcBuildDigest() {
  CalcProjectCrc();
  std::string whole = "orvanta build 1";
  whole += '\0';
  {
    TProjectCrcMemo& memo = CrcMemo();
    std::lock_guard<std::recursive_mutex> lock(memo.Lock);
    whole.append(reinterpret_cast<const char*>(memo.Digest.data()), memo.Digest.size());
  }
  AddField(whole, "tasks");
  whole += TasksText();
  AddField(whole, "io");
  whole += IoText();
  AddField(whole, "options");
  whole += OptionsText();
  return DigestHex(ContentDigest(whole));
}
