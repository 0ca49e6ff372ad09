#include "core/FirmwareVendorTable.h"

#include "core/MessageTexts.h"
#include "sys/StringList.h"

const FirmwareVendorRow FirmwareVendorTable[FirmwareVendorCount] = {
    {0, 15100},   // undefined
    {1, 15330},   // the maker
    {2, 15331},  {3, 15332}, {16, 15333}, {4, 15334}, {5, 15335}, {6, 15336},
    {17, 15101},  // not identified: ends the table
};

namespace {

// Blanks as underscores, letters A-Z as a-z.
AnsiString MatchForm(AnsiString s) {
  for (char& c : s) {
    if (c == ' ')
      c = '_';
    else if (c >= 'A' && c <= 'Z')
      c = char(c - 'A' + 'a');
  }
  return s;
}

int FindRow(const AnsiString& name) {
  const AnsiString wanted = MatchForm(name);
  for (int row = 0; FirmwareVendorTable[row].Code != VendorNotIdentified; ++row) {
    if (MatchForm(GetMessageText(FirmwareVendorTable[row].NameId, -1)) == wanted) return row;
  }
  return -1;
}

}  // namespace

int FindVendorByName(const AnsiString& name) {
  const int row = FindRow(name);
  return row < 0 ? VendorNotIdentified : FirmwareVendorTable[row].Code;
}

bool IsVendorName(const AnsiString& name) { return FindRow(name) >= 0; }

void AddVendorNames(TStrings* list, int firstRow) {
  // A first row outside the table adds nothing.
  if (!list || firstRow < 0 || firstRow >= FirmwareVendorCount) return;
  for (int row = firstRow; FirmwareVendorTable[row].Code != VendorNotIdentified; ++row) {
    list->Add(GetMessageText(FirmwareVendorTable[row].NameId, -1));
  }
}

int GetVendorCode(int position) {
  if (position < 0 || position >= FirmwareVendorCount) return VendorNotIdentified;
  return FirmwareVendorTable[position].Code;
}
