// The number texts of the set-up editor's edits and the serial delays, which
// the device counts in character times and the pages show in milliseconds.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

// Leading blanks, an optional sign, then decimal digits or hexadecimal ones
// after "$", "x", "X", "0x" or "0X", running to the end of the text; false
// for anything else or a value beyond 32 bits.
bool ParseSetupNumber(const AnsiString& text, std::int32_t& value);

// How a number lands in its field: its low bits, or limited to a range.
struct SetupNumberField {
  int Width;           // bits, for the cut
  bool Signed = false; // shown signed, so -1 in a byte is no cut
  std::int32_t Low = 0, High = -1;  // a clamp when Low <= High
};
struct StoredNumber {
  std::uint32_t Value;  // the field's bits
  // The text gave a different value than shown back: no number (a text that
  // was not blank) or a number that the field cut or limited.
  bool Altered;
};
StoredNumber StoreSetupNumber(const AnsiString& text, std::int32_t fallback, const SetupNumberField& field);

// Milliseconds of one character of the format that a port's flags word
// holds; 0 for a baud index without a rate.
double CharTimeMs(std::uint16_t serialFlags);
double CharTimesToMs(std::uint16_t serialFlags, std::uint8_t count);
// Rounded to the nearest count, halves up, 0 to 255.
std::uint8_t MsToCharTimes(std::uint16_t serialFlags, double ms);

// Three significant digits, trailing zeros dropped, scientific notation once
// the whole part needs more than three digits ("2.55E3").
AnsiString FormatDelayMs(double ms, char decimalSeparator);
// A decimal number with the locale's separator and an optional exponent,
// blanks around it allowed; false for any other text, the empty one included.
bool ParseDelayMs(const AnsiString& text, char decimalSeparator, double& ms);
