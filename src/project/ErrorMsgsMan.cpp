#include "project/ErrorMsgsMan.h"

#include "core/AppSupport.h"
#include "items/CustomXItem.h"
#include "items/ItemTypes.h"
#include "project/AppItemServices.h"
#include "sys/StringList.h"

#include <string>

namespace {

std::unique_ptr<TErrorMsgsMan>& Singleton() {
  static std::unique_ptr<TErrorMsgsMan> instance;
  return instance;
}

}  // namespace

TErrorMsgsMan::TErrorMsgsMan() : Messages(std::make_unique<TStringList>()) {}
TErrorMsgsMan::~TErrorMsgsMan() = default;

TErrorMsgsMan* TErrorMsgsMan::Instance() {
  auto& p = Singleton();
  if (!p) p = std::make_unique<TErrorMsgsMan>();
  return p.get();
}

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
  if (nameField.empty()) nameField = kNoItemField;
  const AnsiString sep = kCompileRecordSeparator;
  return idField + sep + nameField + sep + typeField + sep + std::to_string(kind) + sep + line + sep + column + sep +
         std::to_string(messageId) + sep + text;
}

void TErrorMsgsMan::AddMessage(std::uint32_t itemId, int messageId, AnsiString line, AnsiString column,
                               AnsiString text, int kind) {
  if (kind >= 0 && kind <= 2) ++KindCounts[kind];
  AnsiString record = FormatRecord(itemId, messageId, line, column, text, kind);
  if (!seen_.insert(record).second) return;
  Messages->Add(record);
}
