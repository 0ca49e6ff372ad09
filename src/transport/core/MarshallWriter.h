// Typed items of a remote call's parameter area, back to back, little-endian:
// 0x69 and a 4-byte integer, or 0x53, a 4-byte length n, n characters and 0x00.
// Both classes work in place on their user's buffer and never read or write
// outside Buffer .. Buffer + Size.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

struct MarshallException {
  AnsiString Message;
  std::int32_t Code;
};

class TMarshallWriter {
public:
  TMarshallWriter(void* buffer = nullptr, std::int32_t size = 0) { Bind(buffer, size); }
  void Bind(void* buffer, std::int32_t size);

  void PutInt(std::int32_t value);
  void PutString(const char* text);

  std::int32_t Position = 0;
  std::int32_t Size = 0;
  std::uint8_t* Buffer = nullptr;
};

class TMarshallReader {
public:
  TMarshallReader() = default;
  TMarshallReader(const void* buffer, std::int32_t size) { Bind(buffer, size); }
  void Bind(const void* buffer, std::int32_t size);

  void GetInt(std::int32_t& value);
  // A malloc'ed copy; the caller frees it, also after a length failure.
  void GetString(char*& text);
  // At most capacity bytes; zero-filled after the text when it is shorter.
  void GetStringTo(char* destination, std::int32_t capacity);

  std::int32_t Position = 0;
  std::int32_t Size = 0;
  const std::uint8_t* Buffer = nullptr;

private:
  std::int32_t StringHeader();  // checks steps common to both string reads; returns n
};
