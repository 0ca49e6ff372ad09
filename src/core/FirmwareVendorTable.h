// The vendors for which editions of the environment and firmware images are
// made: vendor code and the message id of the display name. A name matches a
// vendor when both read the same with blanks as underscores, letters in any case.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

class TStrings;

struct FirmwareVendorRow {
  std::int32_t Code;
  std::int32_t NameId;
};

constexpr int FirmwareVendorCount = 9;
// The code of "no vendor identified"; its row ends the table.
constexpr int VendorNotIdentified = 17;
extern const FirmwareVendorRow FirmwareVendorTable[FirmwareVendorCount];

// The code of the first vendor whose name matches, else 17.
int FindVendorByName(const AnsiString& name);
bool IsVendorName(const AnsiString& name);
// Appends the current-language names from `firstRow` up to the end row (excluded).
void AddVendorNames(TStrings* list, int firstRow);
// The code at a list position; 17 outside the table.
int GetVendorCode(int position);
