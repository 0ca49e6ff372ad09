#include "transport/core/AnsiMarshallWriter.h"

#include <charconv>

namespace {
constexpr std::int32_t kOverflow = 15320;
constexpr std::int32_t kWrongType = 15321;
constexpr std::int32_t kBadString = 15322;

// The text comes from saved files as well, so a value that is not a 32-bit
// decimal integer is reported like any other unmarshalling failure instead of
// escaping as a conversion error that no caller handles.
std::int32_t ToInt(const AnsiString& s) {
  const char* first = s.data();
  const char* last = first + s.size();
  std::int32_t v = 0;
  auto [p, ec] = std::from_chars(first, last, v);
  if (ec != std::errc() || p != last || first == last)
    throw AnsiMarshallException{"'" + s + "' is not a valid integer value", kWrongType};
  return v;
}
}  // namespace

// A ";" inside a value is written twice, so that a path or a text holding one
// comes back whole; a single ";" ends the value. Texts written before held no
// doubled ";" (the next value begins with its letter), so they read as before.
void TAnsiMarshallWriter::PutValue(char letter, const AnsiString& valueText) {
  Text += letter;
  for (char c : valueText) {
    Text += c;
    if (c == ';') Text += ';';
  }
  Text += ';';
}

void TAnsiMarshallWriter::PutInt(std::int32_t value) { PutValue('i', std::to_string(value)); }
void TAnsiMarshallWriter::PutLong(std::int32_t value) { PutValue('L', std::to_string(value)); }
void TAnsiMarshallWriter::PutString(const AnsiString& value) { PutValue('A', value); }

void TAnsiMarshallWriter::PutCommandValue(char kind, const AnsiString& value) {
  std::int32_t number = 0;
  if ((kind == 'i' || kind == '?') && ReadsAsInteger(value, number))
    PutInt(number);
  else
    PutString(value);
}

bool ReadsAsInteger(const AnsiString& text, std::int32_t& value) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, value);
  return ec == std::errc() && end == last && first != last;
}

AnsiString TAnsiMarshallReader::NextValue(char& letter) {
  if (Text.empty()) throw AnsiMarshallException{"Invalid buffer", kBadString};
  letter = Text[0];
  AnsiString value;
  for (std::size_t i = 1; i < Text.size(); ++i) {
    if (Text[i] != ';') {
      value += Text[i];
      continue;
    }
    if (i + 1 < Text.size() && Text[i + 1] == ';') {
      value += ';';
      ++i;
      continue;
    }
    Text.erase(0, i + 1);
    return value;
  }
  throw AnsiMarshallException{"buffer overflow", kOverflow};
}

void TAnsiMarshallReader::GetInt(std::int32_t& value) {
  char letter;
  AnsiString v = NextValue(letter);
  if (letter != 'i') throw AnsiMarshallException{"Incompatible layout, expected ", kWrongType};
  value = ToInt(v);
}

void TAnsiMarshallReader::GetLong(std::int32_t& value) {
  char letter;
  AnsiString v = NextValue(letter);
  if (letter != 'L') throw AnsiMarshallException{"Incompatible layout, expected ", kWrongType};
  value = ToInt(v);
}

void TAnsiMarshallReader::GetString(AnsiString& value) {
  char letter;
  AnsiString v = NextValue(letter);
  if (letter != 'A') throw AnsiMarshallException{"Incompatible layout, expected ", kWrongType};
  value = std::move(v);
}
