/*
 * Turns variable records into grid cells, CSV fields and documentation text, and cells and fields
 * back into records. A column table per kind of list says what stands at a position, and both
 * CellText and RecordFromRow go by it. The CSV has its own fixed order of eight texts, and the
 * documentation tables pick their cells by literal index. Tables with fitted columns are built
 * twice: the first run measures, its widths come back through the reference parameters, and the
 * second run fills to them.
 */
#include "vars/VarGridRules.h"

#include "compiler/iec/IECDataDef.h"
#include "core/CsvCodec.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "vars/NamedItem.h"
#include "vars/DataType.h"
#include "vars/GlobalVariables.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

namespace vargrid {

namespace {

struct TColumn {
  int Id;
  int Width;
};

// The order here is the cell's position in a row. GlobalDocTable and ExportedDocTable read name 1,
// type 2, address 3, dimension 4, start value 5 and description 7 as plain numbers, so a column
// inserted or moved here has to be followed there; LocalDocText and IOMappingDocText depend on the
// next two tables in the same way.
constexpr TColumn kGlobalColumns[] = {{kColNum, 50},       {kColName, 180},      {kColType, 150},
                                      {kColAddress, 100},  {kColDimension, 100}, {kColInitValue, 120},
                                      {kColOptions, 100},  {kColDescription, 400}};
constexpr TColumn kLocalColumns[] = {{kColNum, 50},        {kColName, 180},      {kColClass, 100},
                                     {kColType, 150},      {kColAddress, 100},   {kColDimension, 100},
                                     {kColInitValue, 120}, {kColOptions, 100},   {kColDescription, 400}};
constexpr TColumn kIOColumns[] = {{kColNum, 50},    {kColName, 160}, {kColType, 60},    {kColAddress, 85},
                                  {kColModule, 60}, {kColSlot, 35},  {kColChannel, 120}, {kColDescription, 150}};

constexpr int kVarOptions[] = {38223, 38224, 38229};
constexpr int kGlobalClasses[] = {38245};
constexpr int kLocalClasses[] = {38239, 38240, 38241, 38242, 38243, 38244};

// Scope names by bit, and the option tokens with their bits.
constexpr int kScopeNames[] = {38247, 38248, 38249, 38250, 38251, 38252, 38253, 38254};
struct TToken {
  std::uint16_t Bit;
  int Text;
};
// No token stands for 0x80, though kRowAttrBits covers it, so option text cannot yield that bit.
constexpr TToken kTokens[] = {{0x2, 38231},  {0x4, 38232},  {0x8, 38233},  {0x10, 38234},
                              {0x20, 38235}, {0x40, 38236}, {0x1, 38237},  {0x100, 38238}};
// The bits a row carries in its Options and Initial value cells.
constexpr std::uint16_t kRowAttrBits = 0x1ff;
// Texts are compared in both message languages, so a cell or file written under one is still read
// under the other.
constexpr int kLanguages[] = {0, 1};

struct TTable {
  const TColumn* Columns;
  int Count;
};

// IOMapping leaves the switch and takes the return at the end, which also serves a value outside
// the enumeration.
TTable ColumnsOf(Kind kind) {
  switch (kind) {
    case Kind::Global: return {kGlobalColumns, static_cast<int>(std::size(kGlobalColumns))};
    case Kind::Local: return {kLocalColumns, static_cast<int>(std::size(kLocalColumns))};
    case Kind::IOMapping: break;
  }
  return {kIOColumns, static_cast<int>(std::size(kIOColumns))};
}

// The table is read as its letters show: a character held as its mark
// counts one, or a Chinese start value pushed every column after it aside.
int ShownWidth(const AnsiString& text) { return static_cast<int>(TextCharacterCount(text)); }

// Fills up but does not cut: "abc" at width 12 gets nine blanks, while a text wider than its
// column stays whole and pushes the rest of its line to the right.
AnsiString Pad(AnsiString text, int width) {
  const int shown = ShownWidth(text);
  if (shown < width) text.append(static_cast<std::size_t>(width - shown), ' ');
  return text;
}

// Empty pieces are kept, so "a--b" split at '-' gives three parts and an empty text gives one
// empty part. Callers have to cope with those.
std::vector<AnsiString> SplitAt(const AnsiString& text, char separator) {
  std::vector<AnsiString> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = text.find(separator, start);
    if (at == AnsiString::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

// The cells of a grid's row line, a record of the one table form.
std::vector<AnsiString> RowLineCells(const AnsiString& line) {
  return ::CsvFields(line, CsvRoadOf(TCsvRoad::GridRows).Separator);
}

// A row line with too few cells reads as if the absent ones were empty.
AnsiString Field(const std::vector<AnsiString>& fields, std::size_t index) {
  return index < fields.size() ? fields[index] : AnsiString();
}

// A generic type's name is tried for local lists alone, matching ParseTypeText, which accepts one
// there alone.
AnsiString TypeText(Kind kind, const TVarRecord* rec) {
  if (rec->GetTypeCode() == kUserTypeCode) return rec->GetUserTypeName();
  AnsiString name = TIECDataDef::TypeName(rec->GetTypeCode());
  if (name.empty() && kind == Kind::Local) name = TIECDataDef::GenericTypeName(rec->GetTypeCode());
  return name;
}

// Two's complement leaves the lowest set bit: 6 & -6 is 2. Zero stays zero.
std::uint8_t LowestBit(std::uint8_t bits) { return static_cast<std::uint8_t>(bits & (~bits + 1)); }

}  // namespace

int ColumnCount(Kind kind) { return ColumnsOf(kind).Count; }

int ColumnId(Kind kind, int position) {
  const TTable t = ColumnsOf(kind);
  return position >= 0 && position < t.Count ? t.Columns[position].Id : 0;
}

int DefaultColumnWidth(Kind kind, int position) {
  const TTable t = ColumnsOf(kind);
  return position >= 0 && position < t.Count ? t.Columns[position].Width : 0;
}

// An id the kind has no column for gives 0, which is also the position of the number column.
int ColumnIndex(Kind kind, int columnId) {
  const TTable t = ColumnsOf(kind);
  for (int i = 0; i < t.Count; ++i)
    if (t.Columns[i].Id == columnId) return i;
  return 0;
}

int OptionCount(Kind kind) { return kind == Kind::IOMapping ? 0 : static_cast<int>(std::size(kVarOptions)); }

int OptionCaptionId(Kind kind, int index) {
  return index >= 0 && index < OptionCount(kind) ? kVarOptions[index] : 0;
}

int ClassCount(Kind kind) {
  switch (kind) {
    case Kind::Global: return static_cast<int>(std::size(kGlobalClasses));
    case Kind::Local: return static_cast<int>(std::size(kLocalClasses));
    case Kind::IOMapping: break;
  }
  return 0;
}

int ClassCaptionId(Kind kind, int index) {
  if (index < 0 || index >= ClassCount(kind)) return 0;
  return kind == Kind::Global ? kGlobalClasses[index] : kLocalClasses[index];
}

// Position 0, the row number, is left empty here, and so are the module, slot and channel columns,
// whose ids have no case below.
AnsiString CellText(Kind kind, const TVarRecord* rec, int position) {
  if (!rec) return AnsiString();
  const int id = ColumnId(kind, position);
  if (position == 0) return AnsiString();
  switch (id) {
    case kColName: return rec->GetName();
    case kColClass: return TVarsMan::ScopeText(rec);
    case kColType: return TypeText(kind, rec);
    case kColAddress: return rec->GetAddress();
    case kColDimension: return rec->GetDimension();
    case kColInitValue: return rec->GetInitialValue();
    case kColOptions: return TVarsMan::AttrFlagsText(rec);
    case kColDescription: return rec->GetDesc();
    default: break;
  }
  return AnsiString();
}

// Gives the records in the order of the name list, or in their own order when there is none. Null
// records are skipped. With records A1, B, A2 (the two A sharing a name) and the names B, A, the
// result is B, A1, A2: the name A takes the first of its records, and the other follows at the
// end.
std::vector<TVarRecord*> RowOrder(const TVarsMan& vars) {
  std::vector<TVarRecord*> order;
  order.reserve(vars.Records.size());
  if (!vars.Names || vars.Names->Count() == 0) {
    for (TVarRecord* rec : vars.Records)
      if (rec) order.push_back(rec);
    return order;
  }
  // A name given twice stands for the next record of that name, so duplicated
  // names still show every record once.
  std::unordered_map<AnsiString, std::pair<std::vector<TVarRecord*>, std::size_t>> byName;
  byName.reserve(vars.Records.size());
  for (TVarRecord* rec : vars.Records)
    if (rec) byName[rec->GetName()].first.push_back(rec);
  std::unordered_set<const TVarRecord*> shown;
  for (int i = 0; i < vars.Names->Count(); ++i) {
    auto it = byName.find(vars.Names->Strings(i));
    // A name without a record, or one repeated more often than it has records, takes no row.
    if (it == byName.end() || it->second.second >= it->second.first.size()) continue;
    TVarRecord* pick = it->second.first[it->second.second++];
    shown.insert(pick);
    order.push_back(pick);
  }
  // Records the name list does not reach are appended, so that none disappears from the grid.
  for (TVarRecord* rec : vars.Records)
    if (rec && !shown.count(rec)) order.push_back(rec);
  return order;
}

// Pieces are trimmed and compared in lower case. One that matches no token is passed over without
// notice, and a repeated one changes nothing: pieces standing for 0x2, 0x8 and 0x2 give 0xa.
std::uint16_t ParseOptionTokens(const AnsiString& text) {
  std::uint16_t bits = 0;
  for (const AnsiString& raw : SplitAt(text, '-')) {
    const AnsiString piece = AnsiLowerCase(Trim(raw));
    if (piece.empty()) continue;
    for (const TToken& token : kTokens) {
      bool match = false;
      for (int language : kLanguages) match = match || AnsiLowerCase(GetMessageText(token.Text, language)) == piece;
      if (match) {
        bits |= token.Bit;
        break;
      }
    }
  }
  return bits;
}

// The index in kScopeNames is the bit number, so the third name gives 1 << 2 = 4. Unknown text
// gives 0, just as an empty cell does.
std::uint8_t ParseClassText(const AnsiString& text) {
  const AnsiString key = AnsiLowerCase(Trim(text));
  if (key.empty()) return 0;
  for (std::size_t i = 0; i < std::size(kScopeNames); ++i)
    for (int language : kLanguages)
      if (AnsiLowerCase(GetMessageText(kScopeNames[i], language)) == key) return static_cast<std::uint8_t>(1u << i);
  return 0;
}

// Elementary names are tried first, then generic ones for a local list; what is left counts as a
// user type's name, whether or not such a type exists. An empty text is code 0 in a local list,
// but a user type with an empty name in the others.
std::int32_t ParseTypeText(Kind kind, const AnsiString& text, AnsiString& userTypeName) {
  userTypeName.clear();
  if (text.empty() && kind == Kind::Local) return 0;
  std::int32_t code = text.empty() ? 0 : TIECDataDef::TypeCode(text);
  if (code == 0 && kind == Kind::Local) code = TIECDataDef::GenericTypeCode(text);
  if (code == 0) {
    code = kUserTypeCode;
    userTypeName = text;
  }
  return code;
}

// An empty name sets `result` to -1, yet the record is still built and returned, so the caller has
// one to deal with in either case. `previous` is the record the row stood for before the edit, or
// null for a new row; it supplies what the cells do not express.
TVarRecord* RecordFromRow(Kind kind, const std::vector<AnsiString>& cells, const TVarRecord* previous,
                          int& result) {
  result = 0;
  AnsiString name, userType, address, dimension, initValue, description;
  std::int32_t typeCode = 0;
  std::uint8_t scope = kind == Kind::Global ? VarScope::Global : 0;
  std::uint16_t attr = 0;
  bool typeSeen = false;
  const int count = ColumnCount(kind);
  for (int position = 0; position < count; ++position) {
    const AnsiString raw = position < static_cast<int>(cells.size()) ? cells[position] : AnsiString();
    const AnsiString text = Trim(raw);
    switch (ColumnId(kind, position)) {
      case kColName:
        name = text;
        if (name.empty()) result = -1;
        break;
      case kColClass: scope = ParseClassText(text); break;
      case kColType:
        typeCode = ParseTypeText(kind, text, userType);
        typeSeen = true;
        break;
      case kColAddress: address = text; break;
      case kColDimension: dimension = text; break;
      case kColInitValue:
        if (!text.empty()) {
          initValue = text;
          attr |= VarAttr::HasInitValue;
        }
        break;
      case kColOptions: attr |= ParseOptionTokens(text); break;
      // The description keeps its outer blanks, unlike the other cells, which are trimmed.
      case kColDescription: description = raw; break;
      default: break;
    }
  }
  if (!typeSeen && kind == Kind::Global) typeCode = kUserTypeCode;
  if (previous) {
    // Bits the row expresses come from the cells alone, or an option deleted in the grid would
    // return from the old record. With 0x203 before and cells giving 0x4, the result is 0x204.
    attr |= static_cast<std::uint16_t>(previous->GetAttributeFlags() & ~kRowAttrBits);
    // The Class cell names the lowest scope bit; a record with more bits
    // keeps them while its first one is unchanged.
    const auto before = static_cast<std::uint8_t>(previous->GetScopeFlags());
    // Take a record with bits 0x06: its lowest bit is 0x02, so a cell naming 0x02 keeps 0x06,
    // while one naming 0x04 replaces the whole set with 0x04.
    if (kind == Kind::Local && scope != 0 && LowestBit(before) == scope) scope = before;
  }
  TVarRecord* rec = TVarsMan::NewVar(name, description, address, attr, scope, typeCode, userType, dimension, initValue);
  // The I/O assignment is copied over, because the cells of the module, slot and channel columns
  // are not read above.
  if (previous) {
    rec->SetSlot(previous->GetSlot());
    rec->SetChannel(previous->GetChannel());
    rec->SetChannelMod(previous->GetChannelMod());
    rec->SetStartChannel(previous->GetStartChannel());
    rec->SetOffset(previous->GetOffset());
    rec->SetModule(previous->GetModule());
    rec->SetChannelClass(previous->GetChannelClass());
    rec->SetIOType(previous->GetIOType());
  }
  return rec;
}

// ---- CSV

namespace {

// The class cell names every scope bit a record carries, joined by "+":
// a record with more than one keeps them all.
constexpr char kScopeJoin = '+';

// Runs from bit 0x01 to 0x80; the shift after that falls out of the eight bits and gives 0, which
// ends the loop. Bits 0x05 become two names joined by "+".
AnsiString ScopeCellText(std::uint8_t bits) {
  AnsiString text;
  for (std::uint8_t bit = 1; bit != 0; bit = static_cast<std::uint8_t>(bit << 1))
    if (bits & bit) {
      if (!text.empty()) text += kScopeJoin;
      text += TVarsMan::FormatScopeFlags(bit);
    }
  return text;
}

// Undoes ScopeCellText. ParseClassText trims the pieces, so blanks around a "+" do no harm, and a
// piece it does not know adds no bit.
std::uint8_t ParseScopeCell(const AnsiString& text) {
  std::uint8_t bits = 0;
  for (const AnsiString& piece : SplitAt(text, kScopeJoin)) bits |= ParseClassText(piece);
  return bits;
}

// The eight texts of a record, in the order CsvFields writes them.
using TCsvTexts = std::array<AnsiString, 8>;

// An earlier version's line: each field trimmed, a ninth and further one
// taken as the description, as that version read them.
TCsvTexts EarlierTexts(const std::vector<AnsiString>& fields) {
  // With ten fields, the indexes 7, 8 and 9 are all written to the eighth text and the last one
  // stays, even if it is empty.
  TCsvTexts texts;
  for (std::size_t i = 0; i < fields.size(); ++i) texts[std::min<std::size_t>(i, 7)] = Trim(fields[i]);
  return texts;
}

// Fields keep their blanks here. Those past the eighth are ignored, and texts without a field stay
// empty.
TCsvTexts CurrentTexts(std::vector<AnsiString> fields) {
  TCsvTexts texts;
  for (std::size_t i = 0; i < fields.size() && i < texts.size(); ++i) texts[i] = std::move(fields[i]);
  return texts;
}

// Gives an empty text when nothing is refused. The type text is passed on for checking when it is
// no elementary name, since it then becomes the record's user type name.
AnsiString TextsRefusal(const TCsvTexts& f) {
  return VarFieldsRefusal(f[0], f[7], f[3], TIECDataDef::TypeCode(f[2]) == 0 ? f[2] : AnsiString(), f[4], f[5]);
}

TVarRecord* RecordFromTexts(const TCsvTexts& f) {
  AnsiString userType;
  std::int32_t typeCode = TIECDataDef::TypeCode(f[2]);
  if (typeCode == 0) {
    typeCode = kUserTypeCode;
    userType = f[2];
  }
  // A start value carries its mark, as the grid and the project file give it.
  std::uint16_t attr = ParseOptionTokens(f[6]);
  if (!f[5].empty()) attr |= VarAttr::HasInitValue;
  return TVarsMan::NewVar(f[0], f[7], f[3], attr, ParseScopeCell(f[1]), typeCode, userType, f[4], f[5]);
}

}  // namespace

// This order is the file's format: TextsRefusal and RecordFromTexts take the texts back by index,
// so a change here has to be made in both.
std::vector<AnsiString> CsvFields(const TVarRecord* rec) {
  return {rec->GetName(),
          ScopeCellText(static_cast<std::uint8_t>(rec->GetScopeFlags())),
          rec->GetTypeCode() == kUserTypeCode ? rec->GetUserTypeName() : TIECDataDef::TypeName(rec->GetTypeCode()),
          rec->GetAddress(),
          rec->GetDimension(),
          rec->GetInitialValue(),
          TVarsMan::AttrFlagsText(rec),
          rec->GetDesc()};
}

AnsiString CsvLine(const TVarRecord* rec) { return CsvRecordText(CsvFields(rec), ';'); }

// A blank line gives null. Field limits are not checked here; CsvLineRefusal answers that for the
// same line.
TVarRecord* RecordFromCsvLine(const AnsiString& line) {
  if (Trim(line).empty()) return nullptr;
  // The leading :: is needed to reach the codec's splitter: the bare name finds this namespace's
  // CsvFields, which takes a record.
  return RecordFromTexts(CurrentTexts(::CsvFields(line, ';')));
}

AnsiString CsvLineRefusal(const AnsiString& line) {
  if (Trim(line).empty()) return AnsiString();
  return TextsRefusal(CurrentTexts(::CsvFields(line, ';')));
}

// Gives either the whole list or an empty one. The result is 0, a message id, or
// kCsvFieldOverLimit with the reason in `refusal` if the caller passed a place for it. The clear
// at the start only drops pointers, so the list must not own records on entry.
int ReadCsvFile(const AnsiString& path, std::vector<TVarRecord*>& records, AnsiString* refusal) {
  records.clear();
  TCsvFile file;
  if (const MessageId refused = ::ReadCsvFile(path, TCsvRoad::VariableList, file, 35326)) return refused;
  try {
    // With the room reserved, push_back does not have to allocate once a record has been made, so
    // a record cannot be lost between the two.
    records.reserve(file.Records.size());
    for (TCsvRecord& record : file.Records) {
      const TCsvTexts texts = file.Earlier ? EarlierTexts(record.Fields) : CurrentTexts(std::move(record.Fields));
      // A text over its field's limit refuses the whole import, naming the
      // variable and the field, as an edit that leaves it so is refused:
      // only a project's open keeps such a text whole, and says so.
      AnsiString refused = TextsRefusal(texts);
      if (!refused.empty()) {
        TVarsMan::Clear(&records);
        if (refusal) *refusal = std::move(refused);
        return kCsvFieldOverLimit;
      }
      records.push_back(RecordFromTexts(texts));
    }
  } catch (...) {
    TVarsMan::Clear(&records);
    return 35326;
  }
  return 0;
}

// Records go out in the order of vars.Records, not in the grid's, and dummies are left out. They
// are collected and checked before the file is touched, so a refusal at the last one leaves an
// existing file as it was.
int WriteCsvFile(const AnsiString& path, const TVarsMan& vars, AnsiString* refusal) {
  std::vector<std::vector<AnsiString>> records;
  for (const TVarRecord* rec : vars.Records) {
    if (!rec || (rec->GetAttributeFlags() & VarAttr::Dummy)) continue;
    records.push_back(CsvFields(rec));
    // A text the import would refuse (one kept whole over its limit at an
    // open) makes a file that does not read back: none is written.
    AnsiString refused = TextsRefusal(CurrentTexts(records.back()));
    if (!refused.empty()) {
      if (refusal) *refusal = std::move(refused);
      return kCsvFieldOverLimit;
    }
  }
  return ::WriteCsvFile(path, TCsvRoad::VariableList, records, 35132);
}

// ---- documentation tables

namespace {

// A table's rule line: a run of `c` the width of each column, two blanks between.
AnsiString TableRule(std::initializer_list<int> widths, char c = '=') {
  // Widths 3 and 2 give "===  ==" and a line end. A negative width counts as 0.
  AnsiString rule;
  for (const int width : widths) {
    if (!rule.empty()) rule.append("  ");
    rule.append(static_cast<std::size_t>(std::max(width, 0)), c);
  }
  return rule.append("\n");
}

// The fixed widths must agree with the padding in GlobalHead and GlobalLine, or the columns no
// longer stand under their rules.
AnsiString GlobalRule(int nameWidth, int typeWidth, char c) {
  return TableRule({nameWidth, 12, typeWidth, 12, 12, 68}, c);
}

AnsiString GlobalHead(int nameWidth, int typeWidth) {
  return GlobalRule(nameWidth, typeWidth, '=') + DocHeading("**Nome**||**Name**", nameWidth) + "  " +
         DocHeading("**Endere\xE7o**||**Address**", 12) + "  " + DocHeading("**Tipo Dado**||**Data Type**", typeWidth) +
         "  " + DocHeading("**Dimens.**||**Dimens.**", 12) + "  " + DocHeading("**V. Ini.**||**Init. V.**", 12) + "  " +
         DocHeading("**Descri\xE7\xE3o**||**Description**", 0) + "\n" + GlobalRule(nameWidth, typeWidth, '-');
}

// `name` and `type` must come padded, since their widths differ from table to table; the fixed
// columns are padded here.
AnsiString GlobalLine(const AnsiString& name, const AnsiString& address, const AnsiString& type,
                      const AnsiString& dimension, const AnsiString& initValue, const AnsiString& description) {
  return name + "  " + Pad(address, 12) + "  " + type + "  " + Pad(dimension, 12) + "  " + Pad(initValue, 12) + "  " +
         description + "\n";
}

// The cell wins; the lookup by name is asked if the cell is empty or absent, and without a lookup
// the text stays empty.
AnsiString InitialValue(const std::vector<AnsiString>& fields, std::size_t index, const AnsiString& name,
                        const InitTextLookup& initText) {
  if (index < fields.size() && !fields[index].empty()) return fields[index];
  return initText ? initText(name) : AnsiString();
}

}  // namespace

AnsiString DocHeading(const char* bilingual, int width) { return Pad(TextForLanguage(bilingual), width); }

// On entry the widths say how far to fill; on return they hold the longest name and type found,
// which may be less than on entry, and 0 for no rows.
AnsiString GlobalDocTable(const std::vector<AnsiString>& rowLines, int& nameWidth, int& typeWidth,
                          const InitTextLookup& initText) {
  const int n = nameWidth, t = typeWidth;
  int longestName = 0, longestType = 0;
  AnsiString text = "\n\n" + GlobalHead(n, t);
  for (const AnsiString& line : rowLines) {
    const std::vector<AnsiString> f = RowLineCells(line);
    const AnsiString name = Field(f, 1), type = Field(f, 2);
    longestName = std::max(longestName, ShownWidth(name));
    longestType = std::max(longestType, ShownWidth(type));
    text += GlobalLine(Pad(name, n), Field(f, 3), Pad(type, t), Field(f, 4), InitialValue(f, 5, name, initText),
                       Field(f, 7));
  }
  text += GlobalRule(n, t, '=');
  nameWidth = longestName;
  typeWidth = longestType;
  return text;
}

// The first run's text is thrown away. If it finds a longest name of 14 and a longest type of 6,
// the second run fills to 14 and 15, as the starting widths remain the minimum.
AnsiString GlobalDocText(const std::vector<AnsiString>& rowLines, const InitTextLookup& initText) {
  int n = 10, t = 15;
  GlobalDocTable(rowLines, n, t, initText);
  n = std::max(n, 10);
  t = std::max(t, 15);
  return GlobalDocTable(rowLines, n, t, initText);
}

AnsiString LocalDocText(const std::vector<AnsiString>& rowLines, const InitTextLookup& initText) {
  const AnsiString top = TableRule({18, 13, 13, 12, 68});
  AnsiString rule = top;
  // Turns the "=" runs into "-" and leaves the blanks between the columns, so both rules line up.
  std::replace(rule.begin(), rule.end(), '=', '-');
  AnsiString text = "\n\n" + top + DocHeading("**Nome**||**Name**", 18) + "  " +
                    DocHeading("**Par\xE2metro**||**Parameter**", 13) + "  " +
                    DocHeading("**Tipo Dado**||**Data Type**", 13) + "  " + DocHeading("**V. Ini.**||**Init. V.**", 12) +
                    "  " + DocHeading("**Descri\xE7\xE3o**||**Description**", 0) + "\n" + rule;
  for (const AnsiString& line : rowLines) {
    const std::vector<AnsiString> f = RowLineCells(line);
    const AnsiString name = Field(f, 1);
    text += Pad(name, 18) + "  " + Pad(Field(f, 2), 13) + "  " + Pad(Field(f, 3), 13) + "  " +
            Pad(InitialValue(f, 6, name, initText), 12) + "  " + Field(f, 8) + "\n";
  }
  return text + top;
}

AnsiString IOMappingDocText(const std::vector<AnsiString>& rowLines) {
  const AnsiString top = TableRule({18, 10, 8, 15, 16, 68});
  AnsiString rule = top;
  std::replace(rule.begin(), rule.end(), '=', '-');
  // The Portuguese heading for the module is split after \xF3 because a hex escape swallows the
  // hex digits that follow it, and the "d" of the next letters is one.
  AnsiString text = "\n\n" + top + DocHeading("**Nome**||**Name**", 18) + "  " +
                    DocHeading("**Ender.**||**Addr.**", 10) + "  " + DocHeading("**Tipo**||**Type**", 8) + "  " +
                    DocHeading("**M\xF3" "dulo/Slot**||**Module/Slot**", 15) + "  " +
                    DocHeading("**Canal**||**Channel**", 16) + "  " +
                    DocHeading("**Descri\xE7\xE3o**||**Description**", 0) + "\n" + rule;
  // Cells 4 and 5 share one column: module 3 and slot 2 are shown as "3 / 2".
  for (const AnsiString& line : rowLines) {
    const std::vector<AnsiString> f = RowLineCells(line);
    text += Pad(Field(f, 1), 18) + "  " + Pad(Field(f, 3), 10) + "  " + Pad(Field(f, 2), 8) + "  " +
            Pad(Field(f, 4) + " / " + Field(f, 5), 15) + "  " + Pad(Field(f, 6), 16) + "  " + Field(f, 7) + "\n";
  }
  return text + top;
}

// ---- expansion of the exported variables

namespace {

// How far one element moves the address counter. Class V gives 0 because the rows of its members
// move the counter themselves.
int CounterUnits(int sizeClass) {
  switch (sizeClass) {
    case 1:
    case 2:
    case 3: return 1;
    case 4: return 2;
    case 5: return 4;
    default: return 0;
  }
}

constexpr int kSizeClassV = 6;

}  // namespace

// Writes the declaration's row, then a row for each array element and for the members of a
// structure. `counter` enters as the declaration's offset and leaves past what was expanded. An
// array of three in size class 4 at 100 gets element rows at 100, 102 and 104 and leaves 106. The
// widths enter as the fill and leave as the widest seen, not below the fill.
AnsiString FormatVarRows(int indent, std::int32_t& counter, int sizeClass, const AnsiString& name,
                         const AnsiString& address, const AnsiString& typeName, const AnsiString& dimension,
                         const AnsiString& initValue, const AnsiString& description, int& nameWidth,
                         int& typeWidth, const DataTypeLookup& dataTypes, std::set<const TDataType*>* expanding) {
  // The outermost call passes no set and gets one of its own; nested calls share it, which is what
  // stops a type that contains itself from expanding without end.
  std::set<const TDataType*> ownSet;
  if (!expanding) expanding = &ownSet;
  const int fillName = nameWidth, fillType = typeWidth;
  int maxName = nameWidth, maxType = typeWidth;
  maxType = std::max(maxType, ShownWidth(typeName));
  const AnsiString typeColumn = Pad(typeName, fillType);
  const int elements = dimension.empty() ? 0 : TIECDataDef::ArrayElementCount(dimension);
  const AnsiString spaces(static_cast<std::size_t>(std::max(indent, 0)), ' ');
  const AnsiString nameColumn = spaces + name;
  maxName = std::max(maxName, ShownWidth(nameColumn));
  AnsiString text = GlobalLine(Pad(nameColumn, fillName), address, typeColumn, dimension, initValue, description);
  const int units = CounterUnits(sizeClass);
  // The letters before the offset: "%MVW" of "%MVW120", but "%MD" of "%MD20".
  const AnsiString prefix = address.substr(0, sizeClass == kSizeClassV ? 4 : 3);

  // Takes the counter as it stands at the call, so it has to run before the counter moves past the
  // element.
  auto elementLine = [&](const AnsiString& elementName) {
    maxName = std::max(maxName, ShownWidth(elementName));
    text += GlobalLine(Pad(elementName, fillName), prefix + IntToStr(counter), typeColumn, "", "", "");
  };

  if (sizeClass == kSizeClassV) {
    const TDataType* type = dataTypes ? dataTypes(typeName) : nullptr;
    // Without a lookup, for an unknown type or for one already being expanded, the declaration's
    // own row is all that is written and the counter stays.
    if (type && expanding->count(type) == 0) {
      if (elements == 0) {
        int n = fillName, t = fillType;
        text += FormatMemberRows(type, n, t, counter, indent + 2, dataTypes, *expanding);
        maxName = std::max(maxName, n);
        maxType = std::max(maxType, t);
      } else {
        int n = fillName, t = fillType;
        for (int i = 0; i < elements; ++i) {
          elementLine(spaces + name + "[" + IntToStr(i) + "]");
          // The element's row and its first member show the same offset, as the counter has not
          // moved between them.
          text += FormatMemberRows(type, n, t, counter, indent + 4, dataTypes, *expanding);
        }
        maxName = std::max(maxName, n);
        maxType = std::max(maxType, t);
      }
    }
  } else if (elements == 0) {
    counter += units;
  } else {
    for (int i = 0; i < elements; ++i) {
      elementLine(spaces + "  " + name + "[" + IntToStr(i) + "]");
      counter += units;
    }
  }
  nameWidth = maxName;
  typeWidth = maxType;
  return text;
}

// Lays out a structure's members one after another from `counter`. Derivation 4 is the structure;
// for another derivation or null the text is empty, and counter and widths are unchanged.
AnsiString FormatMemberRows(const TDataType* type, int& nameWidth, int& typeWidth, std::int32_t& counter,
                            int indent, const DataTypeLookup& dataTypes, std::set<const TDataType*>& expanding) {
  if (!type || type->Def.dt_derivation != 4) return AnsiString();
  expanding.insert(type);
  int maxName = nameWidth, maxType = typeWidth;
  AnsiString text;
  for (const TDataTypeMember& member : type->Def.Members) {
    // A library's structure names its own types bare: the table says them as
    // read, the library's qualified.
    const AnsiString memberType = ScopedItemName(type, member.Type);
    const int code = TIECDataDef::ResolveTypeCode(memberType);
    int sizeClass = TIECDataDef::SizeClassOfType(code);
    // A type without a size class of its own is treated as class V, which sends FormatVarRows to
    // look it up and expand it.
    if (sizeClass == 0) sizeClass = kSizeClassV;
    const char letter = TIECDataDef::SizeLetter(sizeClass);
    // The address comes from the running counter: from 40, a member of class 4 stands at 40, a
    // following one of class 1 at 42, and the counter ends at 43.
    const AnsiString address = sizeClass == kSizeClassV ? "%MVW" + IntToStr(counter)
                                                        : AnsiString("%M") + letter + IntToStr(counter);
    // Fresh copies per member, so that a long name in one does not widen the fill of the next.
    int n = nameWidth, t = typeWidth;
    text += FormatVarRows(indent, counter, sizeClass, member.Name, address, memberType, member.Dim, member.Init,
                          member.Description, n, t, dataTypes, &expanding);
    maxName = std::max(maxName, n);
    maxType = std::max(maxType, t);
  }
  // Leaves in the set just the types still open on the way down. Without it, a second member of
  // the same structure type would not be expanded.
  expanding.erase(type);
  nameWidth = maxName;
  typeWidth = maxType;
  return text;
}

// Rows without an address are left out. The first address that does not parse ends the table: the
// text is empty, `error` holds the parser's code and the widths keep their entry values.
AnsiString ExportedDocTable(const std::vector<AnsiString>& rowLines, int& nameWidth, int& typeWidth,
                            const InitTextLookup& initText, const DataTypeLookup& dataTypes, int& error) {
  error = 0;
  const int n = nameWidth, t = typeWidth;
  int runName = n, runType = t;
  AnsiString text = "\n\n" + GlobalHead(n, t);
  for (const AnsiString& line : rowLines) {
    const std::vector<AnsiString> f = RowLineCells(line);
    const AnsiString address = Field(f, 3);
    if (address.empty()) continue;
    std::int32_t sizeClass = 0, area = 0, offset = 0;
    char letter = 0;
    std::uint16_t bits = 0;
    error = TGlobalVariables::ParseDirectAddress(address, sizeClass, area, letter, bits, offset);
    if (error != 0) return AnsiString();
    const AnsiString name = Field(f, 1);
    // Expansion starts at the offset in the declared address and counts on a copy, so one row's
    // expansion does not shift the next row.
    std::int32_t counter = offset;
    int rn = runName, rt = runType;
    // Each row fills to the entry widths; the running widths only measure.
    int fillName = n, fillType = t;
    text += FormatVarRows(0, counter, sizeClass, name, address, Field(f, 2), Field(f, 4),
                          InitialValue(f, 5, name, initText), Field(f, 7), fillName, fillType, dataTypes);
    runName = std::max(rn, fillName);
    runType = std::max(rt, fillType);
  }
  text += GlobalRule(n, t, '=');
  nameWidth = runName;
  typeWidth = runType;
  return text;
}

AnsiString ExportedDocText(const std::vector<AnsiString>& rowLines, const InitTextLookup& initText,
                           const DataTypeLookup& dataTypes, int& error) {
  int n = 10, t = 15;
  ExportedDocTable(rowLines, n, t, initText, dataTypes, error);
  // A bad address found while measuring ends the work before the second run.
  if (error != 0) return AnsiString();
  n = std::max(n, 10);
  t = std::max(t, 15);
  return ExportedDocTable(rowLines, n, t, initText, dataTypes, error);
}

}  // namespace vargrid
