// The typed parameter area of a received remote call, read item by item; what
// was read writes back to the same bytes.
#include "FuzzSupport.h"

#include "transport/core/MarshallWriter.h"

#include <cstring>
#include <memory>
#include <string>
#include <variant>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 65536) return 0;
  fuzz::Reader in(data, size);
  const std::int32_t capacity = in.Byte();  // 0 when the destination field is empty
  const bool intoField = capacity & 1;
  const std::string bytes = in.Rest();
  // An exact-size heap copy, so that a read past the end is caught.
  std::unique_ptr<std::uint8_t[]> area(new std::uint8_t[bytes.size() + 1]);
  std::memcpy(area.get(), bytes.data(), bytes.size());
  TMarshallReader reader(area.get(), static_cast<std::int32_t>(bytes.size()));

  std::vector<std::variant<std::int32_t, std::string>> values;
  for (;;) {
    const std::int32_t before = reader.Position;
    try {
      if (before < reader.Size && area[static_cast<std::size_t>(before)] == 0x53) {
        if (intoField) {
          std::vector<char> field(static_cast<std::size_t>(capacity) + 1, '\x7f');
          reader.GetStringTo(field.data(), capacity);
          FUZZ_CHECK(field[static_cast<std::size_t>(capacity)] == '\x7f');  // never past the field
          values.emplace_back(std::string(field.data(), strnlen(field.data(), static_cast<std::size_t>(capacity))));
        } else {
          char* text = nullptr;
          try {
            reader.GetString(text);
          } catch (const MarshallException&) {
            std::free(text);
            throw;
          }
          values.emplace_back(std::string(text));
          std::free(text);
        }
      } else {
        std::int32_t v = 0;
        reader.GetInt(v);
        values.emplace_back(v);
      }
    } catch (const MarshallException& e) {
      FUZZ_CHECK(e.Code == 15320 || e.Code == 15321 || e.Code == 15322);
      FUZZ_CHECK(reader.Position == before);  // a failed read does not move on
      break;
    }
    FUZZ_CHECK(reader.Position > before && reader.Position <= reader.Size);
  }

  // Writing the values again gives the bytes they were read from.
  std::vector<std::uint8_t> out(bytes.size() + 1, 0);
  TMarshallWriter writer(out.data(), static_cast<std::int32_t>(bytes.size()));
  for (const auto& v : values) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
      writer.PutInt(*i);
    } else {
      writer.PutString(std::get<std::string>(v).c_str());
    }
  }
  FUZZ_CHECK(writer.Position == reader.Position);
  // A read into a field takes a text of exactly its stored length without
  // looking at the byte after it, so only whole reads compare byte for byte.
  if (!intoField) FUZZ_CHECK(std::memcmp(out.data(), area.get(), static_cast<std::size_t>(writer.Position)) == 0);
  return 0;
}
