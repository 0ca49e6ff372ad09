/*
 * Collects compile messages as joined text records and gives them back in three ways: to the
 * compile-messages page, to the console, or field by field. AddMessage builds a record with
 * FormatRecord and stores it if it is new; FlushToPanel walks all stored records, and
 * GetNextMessage decodes the one at ReadIndex. FormatRecord, SplitCompileRecord and GetNextMessage
 * share one layout, so a change to the fields or their order must be made in all of them and in
 * ConsoleLine: id, name, type, kind, line, column, message id, text.
 */
#include "model/ErrorMsgsMan.h"

#include "core/AppSupport.h"
#include "core/HeadlessEcho.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "model/AppItemServices.h"
#include "model/PouElementInfo.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"

#include <algorithm>
#include <cstdlib>

#include <string>
#include <vector>

namespace {

constexpr int kCompileMessagesPanel = 1101;
// Message ids of the word that opens a console line; ConsoleLine picks one by kind.
constexpr int kErrorWord = 28109;
constexpr int kWarningWord = 38593;
constexpr int kMessageWord = 38594;

// Field 1 is written unsigned (ids of the upper id classes exceed INT32_MAX),
// so it is read back as unsigned 32-bit; only a field holding a digit counts.
bool ReadIdField(const AnsiString& field, std::int32_t& out, bool isUnsigned) {
  // Without a digit `out` keeps the caller's value. FormatRecord leaves the id field empty when
  // the item is not found, so callers should preset the id.
  if (std::none_of(field.begin(), field.end(), [](char c) { return c >= '0' && c <= '9'; })) return false;
  char* end = nullptr;
  if (isUnsigned) {
    const unsigned long long v = std::strtoull(field.c_str(), &end, 10);
    // Keeps the low 32 bits: "4294967295" is stored as -1, and NameWithPou casts it back to the
    // same unsigned id before the search.
    out = static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
  } else {
    const long long v = std::strtoll(field.c_str(), &end, 10);
    out = static_cast<std::int32_t>(v);
  }
  return true;
}

std::unique_ptr<TErrorMsgsMan>& Singleton() {
  static std::unique_ptr<TErrorMsgsMan> instance;
  return instance;
}

}  // namespace

// "a@!@!b@!" gives "a", "" and "b": after the last separator `from` equals the size and the loop
// ends. A record with an empty text therefore has seven parts, not eight.
std::vector<AnsiString> SplitCompileRecord(const AnsiString& record) {
  std::vector<AnsiString> parts;
  const AnsiString sep = kCompileRecordSeparator;
  std::size_t from = 0;
  while (from < record.size()) {
    const std::size_t at = record.find(sep, from);
    if (at == AnsiString::npos) {
      parts.push_back(record.substr(from));
      break;
    }
    parts.push_back(record.substr(from, at - from));
    from = at + sep.size();
  }
  return parts;
}

AnsiString NameWithPou(std::int32_t itemId, const AnsiString& name) {
  const TCustomXItem* item = FindItemById(static_cast<ItemId>(static_cast<std::uint32_t>(itemId)));
  // The walk starts at the parent, so a POU's own name gets no prefix, and it stops at the nearest
  // enclosing POU.
  for (TCustomXItem* owner = item ? item->Parent : nullptr; owner; owner = owner->Parent)
    if (owner->IsOfType(kPouElementType)) return owner->Name + "/" + name;
  return name;
}

TErrorMsgsMan::TErrorMsgsMan() : Messages(std::make_unique<TStringList>()) {}
TErrorMsgsMan::~TErrorMsgsMan() = default;

TErrorMsgsMan* TErrorMsgsMan::Instance() {
  auto& p = Singleton();
  if (!p) p = std::make_unique<TErrorMsgsMan>();
  return p.get();
}

// Pointers obtained from Instance() earlier dangle after this; fetch a new one.
void TErrorMsgsMan::FreeInstance() { Singleton().reset(); }

void TErrorMsgsMan::ShowPanel() {
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return;
  AppItemServices().ResetCompileMessagesPage(resource->Id);
}

AnsiString TErrorMsgsMan::FormatRecord(std::uint32_t itemId, int messageId, const AnsiString& line,
                                       const AnsiString& column, const AnsiString& text, int kind) {
  AnsiString idField, nameField = kNoItemField, typeField = kNoItemField;
  if (TCustomXItem* item = FindItemById(static_cast<ItemId>(itemId))) {
    idField = std::to_string(static_cast<std::uint32_t>(item->Id));
    nameField = item->Name;
    typeField = ItemTypes().GetDisplayName(item->TypeId);
  }
  // An item without a name gets the placeholder too, so the name field is never empty and
  // ConsoleLine can test for the placeholder alone.
  if (nameField.empty()) nameField = kNoItemField;
  const AnsiString sep = kCompileRecordSeparator;
  return idField + sep + nameField + sep + typeField + sep + std::to_string(kind) + sep + line + sep + column + sep +
         std::to_string(messageId) + sep + text;
}

void TErrorMsgsMan::AddMessage(std::uint32_t itemId, int messageId, AnsiString line, AnsiString column,
                               AnsiString text, int kind) {
  // Counted before the duplicate test: the same error added twice leaves one record but an error
  // count of 2. A kind outside 0 to 2 is stored without being counted.
  if (kind >= 0 && kind <= 2) ++KindCounts[kind];
  AnsiString record = FormatRecord(itemId, messageId, line, column, text, kind);
  // The key is the whole record, so the same message at another line or column is stored
  // separately.
  if (!seen_.insert(record).second) return;
  Messages->Add(record);
}

void TErrorMsgsMan::FlushToPanel() {
  // Without a window there is no page to show the records: each one becomes
  // a line for whoever runs the program.
  if (RunsHeadless()) {
    for (int i = 0; i < Messages->Count(); ++i) WriteStderrLine(ConsoleLine(Messages->Strings(i)));
    return;
  }
  TCustomXItem* resource = GetAppSupport()->GetCurrentResource();
  if (!resource) return;
  IAppItemServices& services = AppItemServices();
  if (!services.HasCompileMessagesPage(resource->Id)) {
    // The request to open the page is only posted, so the queue has to be processed before the
    // page is looked for again. If it is still not open, the records stay in Messages and nothing
    // is handed over.
    PostToMainWindow(WM_NAVIGATE_ITEM, kCompileMessagesPanel, static_cast<LPARAM>(resource->Id));
    ProcessAppMessages();
    if (!services.HasCompileMessagesPage(resource->Id)) return;
  }
  services.SetMessageParam(0, AnsiString(), false);
  services.SetMessageParam(1, AnsiString(), false);
  // Starts from the first record and neither clears the list nor moves ReadIndex, so a second
  // flush hands over the same records again.
  for (int i = 0; i < Messages->Count(); ++i) services.AddCompileMessagesRecord(resource->Id, Messages->Strings(i));
}

AnsiString TErrorMsgsMan::ConsoleLine(const AnsiString& record) {
  // A private list of one record lets GetNextMessage do the decoding without moving the read
  // position of the shared instance.
  TErrorMsgsMan one;
  one.Messages->Add(record);
  std::int32_t itemId = 0, messageId = 0;
  int kind = 2;
  AnsiString typeName, line, column, text;
  if (one.GetNextMessage(itemId, kind, typeName, line, column, messageId, text) != 0) return {};
  static const int kKindTexts[] = {kErrorWord, kWarningWord, kMessageWord};
  AnsiString out = AppItemServices().MessageText(kKindTexts[kind < 0 || kind > 2 ? 2 : kind]) + ": ";
  const std::vector<AnsiString> fields = SplitCompileRecord(record);
  const AnsiString name = fields.size() > 1 ? fields[1] : AnsiString(kNoItemField);
  if (name != kNoItemField)
    out += NameWithPou(itemId, name) + (typeName != kNoItemField ? " (" + typeName + ")" : AnsiString()) + " ";
  // A position of 0 is no position: the build's own lines have none.
  if (!line.empty() && line != "0") out += "[" + line + (column.empty() || column == "0" ? "" : ":" + column) + "] ";
  return out + text;
}

int TErrorMsgsMan::GetNextMessage(std::int32_t& itemId, int& kind, AnsiString& typeName, AnsiString& line,
                                  AnsiString& column, std::int32_t& messageId, AnsiString& text) {
  if (ReadIndex < 0 || ReadIndex >= Messages->Count()) return -1;
  const AnsiString record = Messages->Strings(ReadIndex++);
  typeName = kNoItemField;
  std::vector<AnsiString> fields = SplitCompileRecord(record);
  // Field 8 is the rest, separators included; empty after the last separator
  // counts as missing, as does everything of an empty record.
  if (fields.size() > 7) {
    std::size_t restAt = 0;
    // The 2 is the length of the separator and must change with it. A text "a@!b" is split into
    // fields 8 and 9; adding up the first seven fields and their separators finds where the text
    // starts, and the rest of the record is taken uncut.
    for (std::size_t i = 0; i < 7; ++i) restAt += fields[i].size() + 2;
    fields.resize(7);
    fields.push_back(record.substr(restAt));
  }
  // Counts fields from 1 and gives null for a missing one, in which case kind, line, column and
  // item id keep what the caller passed in.
  auto field = [&](std::size_t n) -> const AnsiString* { return n <= fields.size() ? &fields[n - 1] : nullptr; };
  if (const AnsiString* f = field(3)) typeName = *f;
  // Anything but "0" or "1" reads as a plain message, so a record stored with kind 7 comes back as
  // 2.
  if (const AnsiString* f = field(4)) kind = *f == "0" ? 0 : *f == "1" ? 1 : 2;
  if (const AnsiString* f = field(5)) line = *f;
  if (const AnsiString* f = field(6)) column = *f;
  if (const AnsiString* f = field(1)) ReadIdField(*f, itemId, true);
  if (const AnsiString* f = field(7))
    ReadIdField(*f, messageId, false);
  else
    messageId = 0;
  const AnsiString* f8 = field(8);
  text = (f8 && !f8->empty()) ? *f8 : AppItemServices().MessageText(messageId);
  return 0;
}
