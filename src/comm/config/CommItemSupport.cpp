#include "comm/config/CommItemSupport.h"

#include "comm/config/CommRecords.h"
#include "core/MessageTexts.h"
#include "items/XmlValues.h"
#include "model/AppItemServices.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace {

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

void ReportCutText(std::size_t limit, const AnsiString& text, bool& cutReported) {
  if (cutReported) return;
  cutReported = true;
  const AnsiString line = FormatOne(FormatCommMessage(38503, static_cast<std::int32_t>(limit)), "%s", text);
  AppItemServices().ReportText(line, false);
}

void ReadCommTextField(_xmlNode* element, const char* key, char* field, std::size_t size, bool& cutReported) {
  std::memset(field, 0, size);
  AnsiString text;
  if (XmlReadStringAttr(element, key, text) != 0) return;
  if (CopyToField(field, size, text)) ReportCutText(size - 1, text, cutReported);
}

bool LoadCommFields(_xmlNode* element, void* record, const CommFieldKey* keys, std::size_t count,
                    bool& cutReported) {
  auto* base = static_cast<char*>(record);
  const bool before = cutReported;
  for (std::size_t i = 0; i < count; ++i) {
    char* field = base + keys[i].Offset;
    if (keys[i].TextSize) {
      ReadCommTextField(element, keys[i].Key, field, keys[i].TextSize, cutReported);
    } else {
      std::int32_t value;
      std::memcpy(&value, field, sizeof value);
      XmlReadIntAttr(element, keys[i].Key, value);
      std::memcpy(field, &value, sizeof value);
    }
  }
  return cutReported && !before;
}

void SaveCommFields(_xmlNode* element, const void* record, const CommFieldKey* keys, std::size_t count) {
  const auto* base = static_cast<const char*>(record);
  for (std::size_t i = 0; i < count; ++i) {
    const char* field = base + keys[i].Offset;
    if (keys[i].TextSize) {
      XmlWriteStringAttr(element, keys[i].Key, FieldText(field, keys[i].TextSize));
    } else {
      std::int32_t value;
      std::memcpy(&value, field, sizeof value);
      XmlWriteIntAttr(element, keys[i].Key, value);
    }
  }
}

int ReadAddressAttr(_xmlNode* element, const char* key, std::uint32_t& bits) {
  // Signed or unsigned, one read: a text that is neither is said once.
  __int128 value = 0;
  if (XmlReadNumberAttr(element, key, INT32_MIN, UINT32_MAX, value) != TNumberRead::Read) return -1;
  bits = static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
  return 0;
}
