// Parameter text of a command: values back to back, each a type letter
// ("i", "L" or "A"), the value's text and ";"; a ";" inside the value's text
// is doubled.
#pragma once

#include <cstdint>

#include "sys/WinTypes.h"

struct AnsiMarshallException {
  AnsiString Message;
  std::int32_t Code;
};

class TAnsiMarshallWriter {
public:
  AnsiString Text;

  void PutInt(std::int32_t value);
  void PutLong(std::int32_t value);
  void PutString(const AnsiString& value);
  void PutValue(char letter, const AnsiString& valueText);
  // A value a user or a script gives a command, written as the command
  // reads a value of its `kind` (the letter of its declared values: 'i' a
  // number, '?' a number when the text is one, 'A' and 'P' a text): a
  // number its reader takes as a text, or the reverse, is refused by it.
  // Every road that hands a command its values writes them here.
  void PutCommandValue(char kind, const AnsiString& value);
};

// Whether `text` is a whole decimal number of 32 bits, nothing around it.
bool ReadsAsInteger(const AnsiString& text, std::int32_t& value);

class TAnsiMarshallReader {
public:
  explicit TAnsiMarshallReader(const AnsiString& text) : Text(text) {}

  AnsiString Text;  // what is not read yet

  // Each get removes the next value, also when its letter proves wrong.
  void GetInt(std::int32_t& value);
  void GetLong(std::int32_t& value);
  void GetString(AnsiString& value);
  AnsiString NextValue(char& letter);
};
