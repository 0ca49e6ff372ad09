// The parameter text of a command (values as a type letter, the text and ";"),
// read value by value; what was read writes back to a text that reads the same.
#include "FuzzSupport.h"

#include "transport/core/AnsiMarshallWriter.h"

#include <utility>
#include <vector>

namespace {

using Values = std::vector<std::pair<char, AnsiString>>;

// A single ";" after the letter ends a value; a doubled one is part of it.
bool HasValueEnd(const AnsiString& text) {
  for (std::size_t i = 1; i < text.size(); ++i) {
    if (text[i] != ';') continue;
    if (i + 1 < text.size() && text[i + 1] == ';') {
      ++i;
      continue;
    }
    return true;
  }
  return false;
}

// Every value of the text, integers in their written form; refused values are
// passed over as the reader passes them over.
Values ReadAll(const AnsiString& text) {
  TAnsiMarshallReader reader(text);
  Values values;
  while (!reader.Text.empty()) {
    const std::size_t before = reader.Text.size();
    const char letter = reader.Text[0];
    try {
      if (letter == 'i' || letter == 'L') {
        std::int32_t v = 0;
        if (letter == 'i') {
          reader.GetInt(v);
        } else {
          reader.GetLong(v);
        }
        values.emplace_back(letter, std::to_string(v));
      } else if (letter == 'A') {
        AnsiString v;
        reader.GetString(v);
        values.emplace_back(letter, v);
      } else {
        char got = 0;
        AnsiString v = reader.NextValue(got);
        FUZZ_CHECK(got == letter);
        values.emplace_back(got, v);
      }
    } catch (const AnsiMarshallException& e) {
      FUZZ_CHECK(e.Code == 15320 || e.Code == 15321 || e.Code == 15322);
      // Only a text without an end stays as it was; any other get removes the value.
      if (reader.Text.size() == before) {
        FUZZ_CHECK(!HasValueEnd(reader.Text));
        break;
      }
    }
    FUZZ_CHECK(reader.Text.size() < before);
  }
  return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  // Only the three letters the writers use are written back: a value of any
  // other letter (";" among them) is read, but has no written form.
  Values first;
  for (auto& v : ReadAll(AnsiString(reinterpret_cast<const char*>(data), size)))
    if (v.first == 'i' || v.first == 'L' || v.first == 'A') first.push_back(v);
  TAnsiMarshallWriter writer;
  for (const auto& [letter, text] : first) writer.PutValue(letter, text);
  FUZZ_CHECK(ReadAll(writer.Text) == first);
  return 0;
}
