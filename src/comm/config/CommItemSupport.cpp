/*
 * Moves the fields of a settings record to and from XML attributes by walking a table of keys and
 * byte offsets, so the channel and driver items share one loader and one saver. A nonzero
 * TextBytes marks a fixed-size text and anything else is a 32-bit integer. Texts over their limit
 * are reported to the user, and a new name that is too long is refused.
 */
#include "comm/config/CommItemSupport.h"

#include "comm/config/CommRecords.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Replaces only the first conversion, which must be two characters long because of the + 2. A
// format without it comes back unchanged and the value is dropped. The value is inserted as it is,
// so a percent sign in it has no effect.
AnsiString FormatOne(const AnsiString& format, const char* conversion, const AnsiString& value) {
  const std::size_t at = format.find(conversion);
  if (at == AnsiString::npos) return format;
  return format.substr(0, at) + value + format.substr(at + 2);
}

}  // namespace

AnsiString FormatCommMessage(int messageId, const AnsiString& text) {
  return FormatOne(GetMessageText(messageId), "%s", text);
}

AnsiString FormatCommMessage(int messageId, std::int32_t value) {
  return FormatOne(GetMessageText(messageId), "%d", std::to_string(value));
}

std::vector<TRecordTextField> TextFieldsOf(const CommFieldKey* keys, std::size_t count) {
  std::vector<TRecordTextField> fields;
  for (std::size_t i = 0; i < count; ++i)
    if (keys[i].TextBytes)
      fields.push_back({keys[i].Key, keys[i].Caption, keys[i].Offset, keys[i].TextBytes, keys[i].TextLimit});
  return fields;
}

// An empty result means the name fits. The message carries the item's present name, as the new one
// has not been applied.
bool NameFitsRecord(const TCustomXItem& item, const AnsiString& name, const TRecordTextField& nameField) {
  const std::vector<AnsiString> over =
      FixedTextOverLimit(item.Name, GetMessageText(nameField.Caption), name, nameField.Limit);
  if (over.empty()) return true;
  AppItemServices().ReportText(MessageTextWith(kFieldOverLimit, over), true);
  return false;
}

// Reports but refuses nothing: the field keeps its text.
void SayTextOverLimit(const AnsiString& item, std::int32_t caption, TFixedTextRef field) {
  const std::vector<AnsiString> over = FixedTextOverLimit(item, GetMessageText(caption), field.View(), field.Limit());
  if (!over.empty()) AppItemServices().ReportText(MessageTextWith(kFieldOpenedOverLimit, over), false);
}

void ReadCommTextField(_xmlNode* element, const char* key, TFixedTextRef field, const AnsiString& item,
                       std::int32_t caption) {
  AnsiString text;
  // An attribute that cannot be read empties the field instead of leaving the old text.
  field.Set(XmlReadStringAttr(element, key, text) == 0 ? text : AnsiString());
  SayTextOverLimit(item, caption, field);
}

void LoadCommFields(_xmlNode* element, void* record, const CommFieldKey* keys, std::size_t count,
                    const AnsiString& item) {
  auto* base = static_cast<char*>(record);
  for (std::size_t i = 0; i < count; ++i) {
    const CommFieldKey& k = keys[i];
    if (k.TextBytes) {
      ReadCommTextField(element, k.Key, TFixedTextRef::InRecord(record, k.Offset, k.TextBytes, k.TextLimit), item,
                        k.Caption);
    } else {
      char* field = base + k.Offset;
      std::int32_t value;
      // The current value is loaded first, so a missing attribute keeps what the record held.
      // memcpy lets the field be reached by byte offset without a typed pointer.
      std::memcpy(&value, field, sizeof value);
      XmlReadIntAttr(element, k.Key, value);
      std::memcpy(field, &value, sizeof value);
    }
  }
}

void SaveCommFields(_xmlNode* element, const void* record, const CommFieldKey* keys, std::size_t count) {
  const auto* base = static_cast<const char*>(record);
  for (std::size_t i = 0; i < count; ++i) {
    const CommFieldKey& k = keys[i];
    if (k.TextBytes) {
      XmlWriteStringAttr(element, k.Key, AnsiString(FixedTextView(base + k.Offset, k.TextBytes)));
    } else {
      std::int32_t value;
      std::memcpy(&value, base + k.Offset, sizeof value);
      XmlWriteIntAttr(element, k.Key, value);
    }
  }
}

// Accepts both spellings of the same 32 bits: -1 and 4294967295 both give 0xFFFFFFFF. On failure
// `bits` is not touched.
int ReadAddressAttr(_xmlNode* element, const char* key, std::uint32_t& bits) {
  // Signed or unsigned, one read: a text that is neither is said once.
  __int128 value = 0;
  if (XmlReadNumberAttr(element, key, INT32_MIN, UINT32_MAX, value) != TNumberRead::Read) return -1;
  bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
  return 0;
}
