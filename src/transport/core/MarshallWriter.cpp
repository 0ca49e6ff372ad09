#include "transport/core/MarshallWriter.h"

#include <cstdlib>
#include <cstring>

#include "items/LittleEndian.h"

namespace {
constexpr std::int32_t kOverflow = 15320;
constexpr std::int32_t kWrongType = 15321;
constexpr std::int32_t kBadString = 15322;
constexpr std::uint8_t kIntTag = 0x69;
constexpr std::uint8_t kStringTag = 0x53;

[[noreturn]] void Fail(const char* message, std::int32_t code) { throw MarshallException{message, code}; }
}  // namespace

void TMarshallWriter::Bind(void* buffer, std::int32_t size) {
  Position = 0;
  Size = size < 0 ? 0 : size;
  Buffer = static_cast<std::uint8_t*>(buffer);
}

void TMarshallWriter::PutInt(std::int32_t value) {
  if (!Buffer || static_cast<std::int64_t>(Position) + 5 > Size) Fail("Buffer overrun in int", kOverflow);
  Buffer[Position] = kIntTag;
  WriteLeInt32(Buffer + Position + 1, value);
  Position += 5;
}

void TMarshallWriter::PutString(const char* text) {
  const std::size_t n = text ? std::strlen(text) : 0;
  if (!Buffer || static_cast<std::int64_t>(Position) + static_cast<std::int64_t>(n) + 6 > Size)
    Fail("Buffer overrun in char*", kOverflow);
  Buffer[Position] = kStringTag;
  WriteLeInt32(Buffer + Position + 1, static_cast<std::int32_t>(n));
  if (n) std::memcpy(Buffer + Position + 5, text, n);
  Buffer[Position + 5 + n] = 0;
  Position += static_cast<std::int32_t>(n) + 6;
}

void TMarshallReader::Bind(const void* buffer, std::int32_t size) {
  Position = 0;
  Size = size < 0 ? 0 : size;
  Buffer = static_cast<const std::uint8_t*>(buffer);
}

void TMarshallReader::GetInt(std::int32_t& value) {
  if (!Buffer || Position >= Size) Fail("Buffer overrun in int", kOverflow);
  if (Buffer[Position] != kIntTag) Fail("Incompatible layout, expected 'i'", kWrongType);
  if (static_cast<std::int64_t>(Position) + 5 > Size) Fail("Buffer overrun in int", kOverflow);
  value = ReadLeInt32(Buffer + Position + 1);
  Position += 5;
}

std::int32_t TMarshallReader::StringHeader() {
  if (!Buffer || Position >= Size) Fail("Buffer overrun in string", kOverflow);
  if (Buffer[Position] != kStringTag) Fail("Incompatible layout, expected 'S'", kWrongType);
  if (static_cast<std::int64_t>(Position) + 5 > Size) Fail("Buffer overrun in string", kOverflow);
  return ReadLeInt32(Buffer + Position + 1);
}

void TMarshallReader::GetString(char*& text) {
  const std::int32_t n = StringHeader();
  const std::uint8_t* chars = Buffer + Position + 5;
  const std::size_t room = static_cast<std::size_t>(Size - Position - 5);
  const void* zero = std::memchr(chars, 0, room);
  const std::size_t count = zero ? static_cast<const std::uint8_t*>(zero) - chars : room;
  char* copy = static_cast<char*>(std::malloc(count + 1));
  if (!copy) Fail("Buffer overrun in string", kOverflow);
  std::memcpy(copy, chars, count);
  copy[count] = 0;
  text = copy;
  if (static_cast<std::int64_t>(count) != n) Fail("Tamanho de string inconsistente.", kBadString);
  const std::int64_t next = static_cast<std::int64_t>(Position) + n + 6;
  if (next > Size) Fail("Buffer overrun in string", kOverflow);
  Position = static_cast<std::int32_t>(next);
}

void TMarshallReader::GetStringTo(char* destination, std::int32_t capacity) {
  const std::int32_t n = StringHeader();
  const std::uint8_t* chars = Buffer + Position + 5;
  const std::size_t room = static_cast<std::size_t>(Size - Position - 5);
  const std::size_t cap = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
  std::size_t count = 0;
  while (count < room && count < cap && chars[count] != 0) {
    destination[count] = static_cast<char>(chars[count]);
    ++count;
  }
  if (count < cap) std::memset(destination + count, 0, cap - count);
  if (static_cast<std::int64_t>(count) != n) Fail("Tamanho de string inconsistente.", kBadString);
  const std::int64_t next = static_cast<std::int64_t>(Position) + n + 6;
  if (next > Size) Fail("Buffer overrun in string", kOverflow);
  Position = static_cast<std::int32_t>(next);
}
