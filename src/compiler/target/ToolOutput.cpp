#include "compiler/target/ToolOutput.h"

#include "code_items/IOMapping.h"
#include "compiler/codegen/CNames.h"
#include "compiler/codegen/StCodeGenerator.h"
#include "compiler/iec/IecNames.h"
#include "compiler/target/CompBlockList.h"
#include "core/AppSupport.h"
#include "core/AppSupportBatch.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "model/ErrorMsgsMan.h"
#include "model/PouElementInfo.h"
#include "sys/FileUtils.h"
#include "project/POUElement.h"
#include "vars/VarRecord.h"
#include "vars/Variables.h"
#include "vars/VarsMan.h"

#include <boost/regex.hpp>

#include <algorithm>
#include <chrono>
#include <climits>
#include <iterator>
#include <sstream>
#include <string_view>
#include <thread>

namespace {

constexpr int kSourceFilesFailure = 35163;
constexpr int kLoadAttempts = 12;
constexpr int kGeneratedWarning = 38554;
constexpr int kIoPointInC = 38556;
constexpr int kConstantInC = 38557;
constexpr int kParameterInC = 38559;
constexpr int kVariableInC = 38570;

// gcc's own form: the kind is one of its words and the text is the whole rest,
// so a text holding a colon ("expected ':' before ...") stays whole.
const boost::regex& GccLinePattern() {
  static const boost::regex re(R"(^(.*?):([0-9]+):([0-9]+):\s*(fatal error|error|warning|note):\s*(.*)$)");
  return re;
}
// gcc's form without a column.
const boost::regex& GccLineNoColumnPattern() {
  static const boost::regex re(R"(^(.*?):([0-9]+):\s*(fatal error|error|warning|note):\s*(.*)$)");
  return re;
}
// The linker's own lines: its program name (as the build calls it, with its
// folder and the Windows suffix), then the text, which names the section and
// region that did not fit or the symbol it could not resolve.
const boost::regex& LinkerLinePattern() {
  static const boost::regex re(R"(^(?:.*[/\\])?(?:[A-Za-z0-9_]+-)*ld(?:\.exe)?:\s*(?:(warning):\s*)?(.+)$)");
  return re;
}
// A place in an object the linker names: file, "(section+offset)", text.
const boost::regex& ObjectPlacePattern() {
  static const boost::regex re(R"(^(.*?):\s*\(([^()]*)\):\s*(.+)$)");
  return re;
}
// The linker's context line for the object places that follow it.
const boost::regex& InFunctionPattern() {
  static const boost::regex re(R"(:\s*in function `([^']*)':\s*$)");
  return re;
}
// Other tools' lines, located and not.
const boost::regex& LocatedPattern() {
  static const boost::regex re(R"((:)([0-9]+)(:)([0-9]+)(:\s*)(.+)(:\s*)(.+))");
  return re;
}
const boost::regex& PlainPattern() {
  static const boost::regex re(R"((:\s*)(.+)(:\s*)(.+))");
  return re;
}

int KindOfWord(const std::string& word) {
  if (word == "error" || word == "fatal error") return 0;
  if (word == "warning") return 1;
  return 2;
}

// A number too large for a signed 32-bit integer counts as 0.
int ToLineNumber(const std::string& digits) {
  if (digits.size() > 10) return 0;
  const long long v = std::stoll(digits);
  return v > INT_MAX ? 0 : static_cast<int>(v);
}

std::string_view BaseName(std::string_view path) {
  const std::size_t at = path.find_last_of("/\\");
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

// Whether the tool's file name is a C file the blocks were written into:
// the same path, or the same name when either side names no folder.
bool IsSameFile(const AnsiString& toolFile, const AnsiString& unitFile) {
  if (toolFile == unitFile) return true;
  const bool bare = toolFile.find_first_of("/\\") == AnsiString::npos ||
                    unitFile.find_first_of("/\\") == AnsiString::npos;
  return bare && BaseName(toolFile) == BaseName(unitFile);
}

// The last file a tool's text named and its unit: one unit's words name its
// own file line after line, and every unit of the build is compared only at
// a file the text has not named just before.
struct UnitMemo {
  bool known = false;
  std::string file;
  const TUnitLines* unit = nullptr;
};

const TUnitLines* UnitOfFile(const std::string& toolFile, const std::vector<TUnitLines>& units, UnitMemo& memo) {
  if (memo.known && memo.file == toolFile) return memo.unit;
  const TUnitLines* found = nullptr;
  for (const TUnitLines& unit : units)
    if (IsSameFile(toolFile, unit.fileName)) {
      found = &unit;
      break;
    }
  memo = {true, toolFile, found};
  return found;
}

// The generated line a unit's line stood at; 0 for a line of no block's text.
int GeneratedLine(const TUnitLines& unit, int line) {
  const auto after = std::upper_bound(unit.pieces.begin(), unit.pieces.end(), line,
                                      [](int l, const std::pair<int, int>& p) { return l < p.first; });
  if (after == unit.pieces.begin()) return 0;
  const auto& piece = *std::prev(after);
  if (piece.second <= 0) return 0;
  const long long mapped = static_cast<long long>(piece.second) + (line - piece.first);
  return mapped > INT_MAX ? 0 : static_cast<int>(mapped);
}

// The item and position a message on a line of the main C file is shown at:
// the statement of a code body that the line came from, at its line and
// column in the body; else the POU whose block holds the line, at the line
// within its code.
ItemId OwnerOfLine(int& line, int& column) {
  const int fileLine = line;
  TCompBlock* block = TCompBlockList::Instance()->FindBlockOfLine(line);
  if (!block) return 0;
  TCustomXItem* body = FindItemById(block->FCodeItemId);
  if (body && block->SourcePosition(fileLine, line, column)) return body->Id;
  return body && body->Parent ? body->Parent->Id : 0;
}

// What one line leaves for the next: the function the linker named, and
// whether the last record was a located diagnostic, whose source echo and
// caret lines follow it.
struct LineContext {
  std::string function;
  bool located = false;
  UnitMemo unit;
  // The last warning and whether the place it belongs to is the build's own
  // C, until the notes of its macro expansions have been read.
  std::ptrdiff_t warning = -1;
  bool warningGenerated = false;
};

// Whether a place a compiler names is the build's own C: a unit's line
// outside the C bodies' blocks, or a line of the headers the build writes.
bool GeneratedPlace(const std::string& file, int fileLine, const std::vector<TUnitLines>& units, UnitMemo& memo) {
  if (const TUnitLines* unit = UnitOfFile(file, units, memo)) {
    const int generated = GeneratedLine(*unit, fileLine);
    return generated <= 0 || !TCompBlockList::Instance()->IsUserCodeLine(generated);
  }
  const std::string_view base = BaseName(file);
  if (base == "app_glb_defines.h") return true;
  for (const TUnitLines& unit : units) {
    const std::string_view c = BaseName(unit.fileName);
    if (c.size() > 2 && c.substr(c.size() - 2) == ".c" && base.size() == c.size() &&
        base.substr(0, base.size() - 2) == c.substr(0, c.size() - 2) && base.substr(base.size() - 2) == ".h")
      return true;
  }
  return false;
}

// A constant of `list`, owned by `owner`, whose C spelling before owner and
// name were parted by two underscores was `name`: the text that tells it.
std::string OldConstantHint(TCustomXItem* list, const AnsiString& owner, const AnsiString& ns, const std::string& name) {
  auto* vars = dynamic_cast<TCustomVariables*>(list);
  if (!vars || !vars->Vars) return std::string();
  const AnsiString head = "__" + (ns.empty() ? AnsiString() : "_" + ns + "_") + IecCName(owner) + "_";
  if (name.rfind(head, 0) != 0) return std::string();
  for (const TVarRecord* var : vars->Vars->Records)
    if (var && IsDefinedConstant(*var) && head + MemberCName(var->GetName()) == name)
      return " " + MessageTextWith(kConstantInC, {owner + "." + var->GetName(),
                                                  ConstantCName(owner, ns, MemberCName(var->GetName()))});
  return std::string();
}

// A FUNCTION's parameter that a C body reads in upper case, as C or the
// build keeps its declared name (int, num), told when the body wrote the
// name as declared.
std::string ParameterHint(const std::string& name) {
  TCompBlockList* list = TCompBlockList::Instance();
  for (int i = 0; i < list->Count(); ++i) {
    TCompBlock* block = list->GetBlock(i);
    auto* vars = block && block->FPou && block->FPou->TypeId == kFunctionType
                     ? dynamic_cast<TCustomVariables*>(block->FVariables)
                     : nullptr;
    if (!vars || !vars->Vars) continue;
    for (const TVarRecord* var : vars->Vars->Records) {
      if (!var || !(var->IsInput() || var->IsInOut()) || !SameIecName(var->GetName(), name)) continue;
      const AnsiString inC = TCompBlock::CBodyParameterName(var->GetName());
      if (inC != name && inC != var->GetName())
        return " " + MessageTextWith(kParameterInC, {block->FPou->Name + "." + var->GetName(), inC});
    }
  }
  return std::string();
}

// A block's own variable, which its C body reaches through the instance's
// data in capitals, or a global, which it reaches through the resource's
// object: the text that tells how, for a name the body wrote bare or in
// another letter case.
// `owner` is the item the line belongs to (0 when none is known): the
// block whose body it is, or within it, is the one whose variables count.
std::string VariableHint(const std::string& name, ItemId owner) {
  const TCustomXItem* ownItem = owner != 0 ? FindItemById(owner) : nullptr;
  const auto holds = [&](const TCustomXItem* pou) {
    for (const TCustomXItem* at = ownItem; at; at = at->Parent)
      if (at == pou) return true;
    return ownItem == nullptr;
  };
  TCompBlockList* list = TCompBlockList::Instance();
  for (int i = 0; i < list->Count(); ++i) {
    TCompBlock* block = list->GetBlock(i);
    auto* vars = block && block->FPou && block->FPou->TypeId != kFunctionType && holds(block->FPou)
                     ? dynamic_cast<TCustomVariables*>(block->FVariables)
                     : nullptr;
    if (!vars || !vars->Vars) continue;
    for (const TVarRecord* var : vars->Vars->Records)
      if (var && !var->IsExternal() && !var->IsTemp() && !IsDefinedConstant(*var) &&
          SameIecName(var->GetName(), name))
        return " " + MessageTextWith(kVariableInC, {block->FPou->Name + "." + var->GetName(),
                                                    "__data->" + MemberCName(var->GetName())});
  }
  TAppSupport* support = GetAppSupport();
  TCustomXItem* resource = support ? support->GetCurrentResource() : nullptr;
  auto* globals = resource ? dynamic_cast<TCustomVariables*>(support->GetCurrentGlobalVariables()) : nullptr;
  if (globals && globals->Vars)
    for (const TVarRecord* var : globals->Vars->Records)
      if (var && !IsDefinedConstant(*var) && SameIecName(var->GetName(), name))
        return " " + MessageTextWith(kVariableInC, {var->GetName(), GlobalsCName(resource->Name) + "." +
                                                                        MemberCName(var->GetName())});
  return std::string();
}

// A C body that names an I/O point or a constant as the build once spelled
// it (the point's macro, the constant's define with one underscore), or a
// parameter C keeps the declared name of, or a variable of its block or a
// global it names bare, is told how C reaches it (`owner`: the item the
// line belongs to); the compiler only says the name is unknown, or a type's
// where a value should be.
std::string SpellingHint(const std::string& text, ItemId owner) {
  static const boost::regex undeclared(R"(^'([A-Za-z_][A-Za-z0-9_]*)' undeclared)");
  static const boost::regex typeName(R"(^expected expression before '([A-Za-z_][A-Za-z0-9_]*)')");
  static const boost::regex noMember(R"(has no member named '([A-Za-z_][A-Za-z0-9_]*)')");
  boost::smatch m;
  if (boost::regex_search(text, m, typeName)) return ParameterHint(m[1].str());
  if (boost::regex_search(text, m, noMember)) return VariableHint(m[1].str(), owner);
  if (!boost::regex_search(text, m, undeclared)) return std::string();
  const std::string name = m[1].str();
  if (std::string hint = ParameterHint(name); !hint.empty()) return hint;
  if (std::string hint = VariableHint(name, owner); !hint.empty()) return hint;
  if (TIOMapping* mapping = TIOMapping::GetCurrent(); mapping && mapping->Vars)
    for (const TVarRecord* point : mapping->Vars->Records)
      if (point && SameIecName(point->GetName(), name))
        return " " + MessageTextWith(kIoPointInC, {point->GetName(), IoPointCName(point->GetName())});
  if (name.rfind("__", 0) != 0) return std::string();
  TAppSupport* support = GetAppSupport();
  if (TCustomXItem* resource = support ? support->GetCurrentResource() : nullptr)
    if (std::string hint = OldConstantHint(support->GetCurrentGlobalVariables(), resource->Name, "", name); !hint.empty())
      return hint;
  TCompBlockList* list = TCompBlockList::Instance();
  for (int i = 0; i < list->Count(); ++i)
    if (TCompBlock* block = list->GetBlock(i); block && block->FPou)
      if (std::string hint = OldConstantHint(block->FVariables, block->FPou->Name,
                                             StCodeGenerator::GetLibraryNamespace(block->FPou), name);
          !hint.empty())
        return hint;
  return std::string();
}

// The pending warning, once its place is known, joins as an error when it
// is about the build's own C.
void SettleWarning(LineContext& context, std::vector<TToolRecord>& records) {
  if (context.warning < 0) return;
  TToolRecord& warning = records[static_cast<std::size_t>(context.warning)];
  context.warning = -1;
  if (!context.warningGenerated) return;
  warning.kind = 0;
  warning.id = kGeneratedWarning;
  warning.text = MessageTextWith(kGeneratedWarning, {AnsiString(warning.text)});
}

// gcc shows the source line under a located diagnostic, a caret line under
// it and at times a fix-it line, each indented (after a gutter with the line
// number, or none); no diagnostic of its own starts with a blank.
bool IsEchoLine(const std::string& line) {
  return !line.empty() && (line[0] == ' ' || line[0] == '\t') &&
         line.find_first_not_of(" \t") != std::string::npos;
}

// A line of the main C file that no statement and no POU owns (the
// generated headers, the scheduler) keeps the file's name, or the message
// would say where nothing.
ItemId OwnerOrNamed(const std::string& file, const std::vector<TUnitLines>& units, UnitMemo& memo, int& lineNo,
                    int& column, std::string& text) {
  const TUnitLines* unit = UnitOfFile(file, units, memo);
  if (!unit) {
    if (!file.empty()) text = file + ": " + text;
    return 0;
  }
  const int fileLine = lineNo;
  ItemId item = 0;
  const int generated = GeneratedLine(*unit, lineNo);
  if (generated > 0) {
    lineNo = generated;
    item = OwnerOfLine(lineNo, column);
  }
  if (item == 0) text = file + ":" + std::to_string(fileLine) + ": " + text;
  return item;
}

void ParseLine(const std::string& line, const std::vector<TUnitLines>& units, LineContext& context,
               std::vector<TToolRecord>& records) {
  if (context.located && !records.empty() && IsEchoLine(line)) {
    // Part of the diagnostic above, not a message of its own.
    records.back().text += "\n" + line.substr(0, line.find_last_not_of(" \t") + 1);
    return;
  }
  context.located = false;
  boost::smatch m;
  int lineNo = 0, column = 0, kind = 2;
  std::string text;
  ItemId item = 0;
  bool located = false;
  // Where a located diagnostic is, and its words, as the compiler gives them.
  std::string file, said;
  int fileLine = 0;
  if (boost::regex_search(line, m, GccLinePattern())) {
    located = true;
    lineNo = fileLine = ToLineNumber(m[2].str());
    column = ToLineNumber(m[3].str());
    kind = KindOfWord(m[4].str());
    text = m[5].str();
    said = text;
    file = m[1].str();
    item = OwnerOrNamed(file, units, context.unit, lineNo, column, text);
  } else if (boost::regex_search(line, m, GccLineNoColumnPattern())) {
    located = true;
    lineNo = fileLine = ToLineNumber(m[2].str());
    kind = KindOfWord(m[3].str());
    text = m[4].str();
    said = text;
    file = m[1].str();
    item = OwnerOrNamed(file, units, context.unit, lineNo, column, text);
  } else if (boost::regex_search(line, m, InFunctionPattern())) {
    context.function = m[1].str();
    return;
  } else if (boost::regex_search(line, m, LinkerLinePattern())) {
    kind = m[1].matched ? 1 : 0;
    text = m[2].str();
  } else if (boost::regex_search(line, m, ObjectPlacePattern())) {
    // Whatever the linker says of a place in the code stops the link.
    kind = 0;
    text = m[1].str() + ": " + m[3].str() + " (" +
           (context.function.empty() ? std::string() : "in function `" + context.function + "', ") + m[2].str() + ")";
  } else if (boost::regex_search(line, m, LocatedPattern())) {
    located = true;
    lineNo = fileLine = ToLineNumber(m[2].str());
    column = ToLineNumber(m[4].str());
    kind = KindOfWord(m[6].str());
    text = m[8].str();
    said = text;
    file = m.prefix().str();
    item = OwnerOrNamed(file, units, context.unit, lineNo, column, text);
  } else if (boost::regex_search(line, m, PlainPattern())) {
    kind = KindOfWord(m[2].str());
    text = m[4].str();
  } else {
    return;
  }
  // The notes of a warning's macro expansions name, last, where the code was
  // written; any other record ends the warning's notes.
  const bool expansion = kind == 2 && located && said.rfind("in expansion of macro", 0) == 0;
  if (expansion && context.warning >= 0) {
    context.warningGenerated = GeneratedPlace(file, fileLine, units, context.unit);
  } else if (kind != 2 || !located) {
    SettleWarning(context, records);
  }
  if (kind == 1 && located) {
    context.warning = static_cast<std::ptrdiff_t>(records.size());
    context.warningGenerated = GeneratedPlace(file, fileLine, units, context.unit);
  }
  if (kind == 0 && located) text += SpellingHint(said, item);
  records.push_back({static_cast<std::uint32_t>(item), lineNo, column, std::move(text), kind});
  context.located = located;
}

// The records of one tool message a line.
std::vector<TToolRecord> RecordsOfText(const AnsiString& text, const std::vector<TUnitLines>& units) {
  std::vector<TToolRecord> records;
  LineContext context;
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == AnsiString::npos) end = text.size();
    std::string line = text.substr(from, end - from);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    from = end + 1;
    try {
      ParseLine(line, units, context, records);
    } catch (const std::bad_alloc&) {
      throw;
    } catch (const std::exception&) {
      // A line the patterns give up on (too complex to match) is skipped like
      // any line that matches none.
    }
  }
  SettleWarning(context, records);
  return records;
}

}  // namespace

std::vector<TToolRecord> ToolRecordsOfText(const AnsiString& text, const std::vector<TUnitLines>& units) {
  return RecordsOfText(text, units);
}

namespace {

// A map's hexadecimal field ("0x08010000"); false for anything else.
bool MapNumber(const std::string& field, std::uint64_t& value) {
  if (field.size() < 3 || field.size() > 18 || field[0] != '0' || (field[1] != 'x' && field[1] != 'X')) return false;
  if (field.find_first_not_of("0123456789abcdefABCDEF", 2) != std::string::npos) return false;
  value = std::stoull(field.substr(2), nullptr, 16);
  return true;
}

std::vector<std::string> Fields(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> fields;
  for (std::string f; in >> f;) fields.push_back(f);
  return fields;
}

struct MapRegion {
  std::uint64_t origin = 0, length = 0;
};
constexpr std::uint64_t kSectionAlignment = 16;
struct MapSection {
  std::uint64_t address = 0, size = 0;
};

// The map's regions by name and its output sections (a name in the first
// column, its address and size after it, or on the next line for a long
// name), in the map's order.
void ReadLinkMap(const std::string& text, std::vector<std::pair<std::string, MapRegion>>& regions,
                 std::vector<MapSection>& sections) {
  std::istringstream in(text);
  enum { Before, Memory, Layout } part = Before;
  std::string line, pendingName;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.rfind("Memory Configuration", 0) == 0) {
      part = Memory;
      continue;
    }
    if (line.rfind("Linker script and memory map", 0) == 0) {
      part = Layout;
      continue;
    }
    const std::vector<std::string> f = Fields(line);
    if (part == Memory) {
      MapRegion r;
      if (f.size() >= 3 && f[0][0] != '*' && MapNumber(f[1], r.origin) && MapNumber(f[2], r.length))
        regions.emplace_back(f[0], r);
    } else if (part == Layout) {
      MapSection s;
      if (!line.empty() && line[0] == '.') {
        pendingName.clear();
        if (f.size() == 1) pendingName = f[0];
        else if (f.size() >= 3 && MapNumber(f[1], s.address) && MapNumber(f[2], s.size)) sections.push_back(s);
      } else if (!pendingName.empty()) {
        pendingName.clear();
        if (f.size() >= 2 && MapNumber(f[0], s.address) && MapNumber(f[1], s.size)) sections.push_back(s);
      }
    }
  }
}

}  // namespace

std::vector<std::string> RegionOverflowLines(const std::string& linkerText, const std::string& mapText) {
  std::vector<std::string> full, given;
  static const boost::regex fits(R"(will not fit in region `([^']+)')");
  static const boost::regex overflowed(R"(region `([^']+)' overflowed by [0-9]+ bytes)");
  for (boost::sregex_iterator it(linkerText.begin(), linkerText.end(), fits), end; it != end; ++it)
    if (std::find(full.begin(), full.end(), (*it)[1].str()) == full.end()) full.push_back((*it)[1].str());
  for (boost::sregex_iterator it(linkerText.begin(), linkerText.end(), overflowed), end; it != end; ++it)
    given.push_back((*it)[1].str());
  std::vector<std::string> lines;
  if (full.empty()) return lines;
  std::vector<std::pair<std::string, MapRegion>> regions;
  std::vector<MapSection> sections;
  ReadLinkMap(mapText, regions, sections);
  std::sort(sections.begin(), sections.end(),
            [](const MapSection& a, const MapSection& b) { return a.address < b.address; });
  for (const std::string& name : full) {
    if (std::find(given.begin(), given.end(), name) != given.end()) continue;
    const auto region = std::find_if(regions.begin(), regions.end(), [&](const auto& r) { return r.first == name; });
    if (region == regions.end()) continue;
    const std::uint64_t origin = region->second.origin, end = origin + region->second.length;
    std::uint64_t reach = 0;
    bool any = false;
    for (const MapSection& s : sections) {
      // Inside the region, or right after what lies in it (past its end),
      // apart by no more than an alignment.
      const bool inside = s.address >= origin && s.address <= end;
      const bool follows = any && s.address >= origin && s.address <= reach + kSectionAlignment;
      if (!inside && !follows) continue;
      any = true;
      reach = std::max(reach, s.address + s.size);
    }
    if (any && reach > end)
      lines.push_back("region `" + name + "' overflowed by " + std::to_string(reach - end) + " bytes");
  }
  return lines;
}

void ParseToolOutputText(const AnsiString& text, const AnsiString& mainCFile) {
  ParseToolOutputText(text, std::vector<TUnitLines>{{mainCFile, {{1, 1}}}});
}

void ParseToolOutputText(const AnsiString& text, const std::vector<TUnitLines>& units) {
  AddToolRecords(RecordsOfText(text, units));
}

void AddToolRecords(const std::vector<TToolRecord>& records) {
  for (const TToolRecord& r : records)
    TErrorMsgsMan::Instance()->AddMessage(r.item, r.id, std::to_string(r.line), std::to_string(r.column), r.text,
                                          r.kind);
}

int ParseToolOutput(const AnsiString& errorFile, const AnsiString& mainCFile, int retryPauseMs) {
  return ParseToolOutput(errorFile, std::vector<TUnitLines>{{mainCFile, {{1, 1}}}}, retryPauseMs);
}

int ParseToolOutput(const AnsiString& errorFile, const std::vector<TUnitLines>& units, int retryPauseMs) {
  std::vector<TToolRecord> records;
  const int r = ReadToolOutput(errorFile, units, records, retryPauseMs);
  AddToolRecords(records);
  return r;
}

int ReadToolOutput(const AnsiString& errorFile, const std::vector<TUnitLines>& units,
                   std::vector<TToolRecord>& records, int retryPauseMs) {
  std::string text;
  bool loaded = false;
  for (int attempt = 0; attempt < kLoadAttempts && !loaded; ++attempt) {
    int osError = 0;
    const TInputFailure failure = ReadFileBytes(errorFile, text, osError, kToolOutputLimit);
    if (failure == TInputFailure::None) {
      loaded = true;
      break;
    }
    // Only a file not there yet or not readable yet may still come.
    if (failure != TInputFailure::Missing && failure != TInputFailure::Unreadable) break;
    // The tool may not have closed its file yet; a cancelled build waits for
    // nothing, and a file that went with a closed project never comes.
    if (BuildCancelled()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(retryPauseMs));
  }
  if (!loaded) return kSourceFilesFailure;
  records = RecordsOfText(text, units);
  return 0;
}

std::vector<std::string> ReadDependencyList(const std::string& text) {
  std::vector<std::string> names;
  std::string word;
  bool inWord = false, afterTarget = false;
  const auto endWord = [&] {
    if (inWord && afterTarget) names.push_back(word);
    word.clear();
    inWord = false;
  };
  const std::size_t n = text.size();
  for (std::size_t i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '\\') {
      std::size_t run = 0;
      while (i + run < n && text[i + run] == '\\') ++run;
      const char next = i + run < n ? text[i + run] : '\0';
      if (next == '\n' || (next == '\r' && i + run + 1 < n && text[i + run + 1] == '\n')) {
        // The last backslash joins the lines; those before it are the name's.
        word.append(run - 1, '\\');
        inWord = inWord || run > 1;
        endWord();
        i += run + (next == '\r' ? 1 : 0);
        continue;
      }
      if (next == ' ' || next == '\t') {
        word.append(run / 2, '\\');
        inWord = inWord || run > 1;
        i += run - 1;
        if (run % 2 == 1) {
          word += next;
          inWord = true;
          ++i;
        }
        continue;
      }
      if (next == '#') {
        word.append(run / 2, '\\');
        word += '#';
        inWord = true;
        i += run;
        continue;
      }
      word.append(run, '\\');
      inWord = true;
      i += run - 1;
      continue;
    }
    if (c == '$' && i + 1 < n && text[i + 1] == '$') {
      word += '$';
      inWord = true;
      ++i;
      continue;
    }
    if (c == '\n' || c == '\r') {
      endWord();
      if (c == '\n') afterTarget = false;
      continue;
    }
    if (c == ' ' || c == '\t') {
      endWord();
      continue;
    }
    const char following = i + 1 < n ? text[i + 1] : '\n';
    if (c == ':' && !afterTarget && (following == ' ' || following == '\t' || following == '\n' || following == '\r')) {
      // The targets end here; what follows on the rule is what they read.
      word.clear();
      inWord = false;
      afterTarget = true;
      continue;
    }
    word += c;
    inWord = true;
  }
  endWord();
  return names;
}

namespace {

bool LookupSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }
bool IdentifierStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IdentifierChar(char c) { return IdentifierStart(c) || (c >= '0' && c <= '9'); }

}  // namespace

std::vector<TIncludeLookup> ReadIncludeLookups(const std::string& raw, bool& computed) {
  computed = false;
  // The lines as the preprocessor sees them: a backslash before a line's end
  // joins the two, also inside a directive's name or a header's.
  std::string joined;
  if (raw.find('\\') != std::string::npos) {
    joined.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\') {
        std::size_t j = i + 1;
        if (j < raw.size() && raw[j] == '\r') ++j;
        if (j < raw.size() && raw[j] == '\n') {
          i = j;
          continue;
        }
      }
      joined += raw[i];
    }
  }
  const std::string& s = joined.empty() ? raw : joined;
  const std::size_t n = s.size();
  std::vector<TIncludeLookup> out;
  // Blanks and block comments within a line.
  const auto skipBlanks = [&](std::size_t& k) {
    while (k < n) {
      if (LookupSpace(s[k])) {
        ++k;
      } else if (s.compare(k, 2, "/*") == 0) {
        const std::size_t end = s.find("*/", k + 2);
        k = end == std::string::npos ? n : end + 2;
      } else {
        break;
      }
    }
  };
  const auto identifierAt = [&](std::size_t& k) {
    const std::size_t from = k;
    if (k < n && IdentifierStart(s[k]))
      while (k < n && IdentifierChar(s[k])) ++k;
    return std::string_view(s).substr(from, k - from);
  };
  // A name in quotes or angle brackets at `k`, on one line.
  const auto nameAt = [&](std::size_t& k, bool next) {
    if (k >= n || (s[k] != '"' && s[k] != '<')) return false;
    const char close = s[k] == '"' ? '"' : '>';
    std::size_t end = k + 1;
    while (end < n && s[end] != close && s[end] != '\n') ++end;
    if (end >= n || s[end] != close) return false;
    out.push_back({s.substr(k + 1, end - k - 1), close == '>', next});
    k = end + 1;
    return true;
  };
  bool lineStart = true;
  for (std::size_t i = 0; i < n;) {
    const char c = s[i];
    if (c == '\n') {
      lineStart = true;
      ++i;
    } else if (LookupSpace(c)) {
      ++i;
    } else if (s.compare(i, 2, "/*") == 0) {
      const std::size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? n : end + 2;
    } else if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
      if (i == std::string::npos) i = n;
    } else if (c == '#' && lineStart) {
      std::size_t k = i + 1;
      skipBlanks(k);
      const std::string_view directive = identifierAt(k);
      if (directive == "include" || directive == "include_next" || directive == "import") {
        skipBlanks(k);
        if (!nameAt(k, directive == "include_next")) computed = true;
      }
      lineStart = false;
      i = k;
    } else if (c == '"' || c == '\'') {
      // A literal ends at its quote or, unclosed, at its line's end.
      std::size_t k = i + 1;
      while (k < n && s[k] != c && s[k] != '\n') k += s[k] == '\\' ? 2 : 1;
      i = k < n && s[k] == c ? k + 1 : k;
      lineStart = false;
    } else if (IdentifierStart(c)) {
      std::size_t k = i;
      const std::string_view word = identifierAt(k);
      if (word == "__has_include" || word == "__has_include_next") {
        std::size_t at = k;
        skipBlanks(at);
        // Without its parenthesis it is the test whether the form exists.
        if (at < n && s[at] == '(') {
          ++at;
          skipBlanks(at);
          if (!nameAt(at, word == "__has_include_next")) computed = true;
          k = at;
        }
      }
      i = k;
      lineStart = false;
    } else if (c >= '0' && c <= '9') {
      // A number: its letters are no identifier.
      while (i < n && (IdentifierChar(s[i]) || s[i] == '.')) ++i;
      lineStart = false;
    } else {
      ++i;
      lineStart = false;
    }
  }
  return out;
}

bool ReadIncludeSearchPath(const std::string& text, TIncludeSearchPath& path) {
  path = {};
  static const std::string kQuoted = "#include \"...\" search starts here:", kAngled = "#include <...> search starts here:",
                           kEnd = "End of search list.", kMissing = "ignoring nonexistent directory \"";
  std::vector<std::string>* into = nullptr;
  bool started = false;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line == kQuoted) {
      into = &path.quoted;
      started = true;
    } else if (line == kAngled) {
      into = &path.angled;
      started = true;
    } else if (line == kEnd) {
      return started;
    } else if (line.rfind(kMissing, 0) == 0 && line.size() > kMissing.size() + 1 && line.back() == '"') {
      path.missing.push_back(line.substr(kMissing.size(), line.size() - kMissing.size() - 1));
    } else if (into && line.size() > 1 && line[0] == ' ') {
      into->push_back(line.substr(1));
    }
  }
  return false;
}
