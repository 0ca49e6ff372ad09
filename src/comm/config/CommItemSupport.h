// What the communication configuration items share in storing their records:
// key tables read and written field by field, text fields that are cut to
// fit (and said so once), and the notices to the main window.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>

struct _xmlNode;

// The items' own attributes are read, written and reset under these mask bits.
constexpr int kOwnAttributesMask = 0x11;
inline bool AsksOwnAttributes(int mask) { return (mask & kOwnAttributesMask) != 0; }

// One stored attribute of a record: an int32 field, or a text field of
// `textSize` bytes (terminator included).
struct CommFieldKey {
  const char* Key;
  std::size_t Offset;
  std::size_t TextSize = 0;
};

// Reads the keys in table order. A missing or unreadable integer leaves its
// field; a text field is emptied first and takes at most what fits. True when
// some text was cut (already reported unless `cutReported` was set).
bool LoadCommFields(_xmlNode* element, void* record, const CommFieldKey* keys, std::size_t count,
                    bool& cutReported);
void SaveCommFields(_xmlNode* element, const void* record, const CommFieldKey* keys, std::size_t count);

// Empties the field and reads the attribute into it, cut to fit; a missing
// attribute leaves it empty. Reports the first cut an item makes.
void ReadCommTextField(_xmlNode* element, const char* key, char* field, std::size_t size, bool& cutReported);
// Tells the user once per item that a stored text did not fit (38503).
void ReportCutText(std::size_t limit, const AnsiString& text, bool& cutReported);

// A 32-bit address in its signed or its unsigned decimal form; 0 when read.
int ReadAddressAttr(_xmlNode* element, const char* key, std::uint32_t& bits);

// A message's current-language text with one "%d" or "%s" filled in.
AnsiString FormatCommMessage(int messageId, const AnsiString& text);
AnsiString FormatCommMessage(int messageId, std::int32_t value);
