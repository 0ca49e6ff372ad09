// What the communication configuration items share in storing their records:
// key tables read and written field by field, text fields kept whole (and
// one over its limit said at the open), and the notices to the main window.
#pragma once

#include "items/FixedText.h"
#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <vector>

struct _xmlNode;
class TCustomXItem;

// The items' own attributes are read, written and reset under these mask bits.
constexpr int kOwnAttributesMask = 0x11;
inline bool AsksOwnAttributes(int mask) { return (mask & kOwnAttributesMask) != 0; }

// One stored attribute of a record: an int32 field, or a text field (its
// size, limit and caption taken from its type by ORV_COMM_TEXT).
struct CommFieldKey {
  const char* Key;
  std::size_t Offset;
  std::size_t TextBytes = 0;
  std::size_t TextLimit = 0;
  std::int32_t Caption = 0;
};
#define ORV_COMM_TEXT(Record, member, key, caption)                                             \
  CommFieldKey {                                                                               \
    key, offsetof(Record, member), std::remove_reference_t<decltype(std::declval<Record&>().member)>::kBytes, \
        std::remove_reference_t<decltype(std::declval<Record&>().member)>::kLimit, caption      \
  }
// The text rows of a key table, as the record's list of its text fields.
std::vector<TRecordTextField> TextFieldsOf(const CommFieldKey* keys, std::size_t count);

// Reads the keys in table order. A missing or unreadable integer leaves its
// field; a text field is emptied first and takes the attribute whole, and
// one over its limit is said once, naming `item` and the field.
void LoadCommFields(_xmlNode* element, void* record, const CommFieldKey* keys, std::size_t count,
                    const AnsiString& item);
void SaveCommFields(_xmlNode* element, const void* record, const CommFieldKey* keys, std::size_t count);

// Empties the field and reads the attribute into it whole; a missing
// attribute leaves it empty.
void ReadCommTextField(_xmlNode* element, const char* key, TFixedTextRef field, const AnsiString& item,
                       std::int32_t caption);
// Whether `name` fits the record's name field; one over its limit is said
// (41122), naming the item and the field.
bool NameFitsRecord(const TCustomXItem& item, const AnsiString& name, const TRecordTextField& nameField);
// Says at the open that a kept text is over its field's limit (41123).
void SayTextOverLimit(const AnsiString& item, std::int32_t caption, TFixedTextRef field);

// A 32-bit address in its signed or its unsigned decimal form; 0 when read.
int ReadAddressAttr(_xmlNode* element, const char* key, std::uint32_t& bits);

// A message's current-language text with one "%d" or "%s" filled in.
AnsiString FormatCommMessage(int messageId, const AnsiString& text);
AnsiString FormatCommMessage(int messageId, std::int32_t value);
