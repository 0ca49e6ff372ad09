// Direct addresses of declarations as a project file or the variable grid
// hands them over: each line is a type (first byte), a dimension choice
// (second byte) and an address text. Every parse either fails with one of its
// ids or gives an address that writes back to a text parsing the same; the
// address maps hold only units at non-negative offsets, each declaration's
// first unit first; and a proposed free address parses and is free.
#include "FuzzSupport.h"

#include "compiler/iec/IECDataDef.h"
#include "sys/SysUtils.h"
#include "vars/GlobalVariables.h"
#include "vars/VarRecord.h"
#include "vars/VarsMan.h"

#include <algorithm>
#include <set>
#include <string>

namespace {

const char* const kDimensions[] = {"", "[1..4]", "[0..99]", ":10", "[1..2]:4", "[5..1]"};

bool IsParseId(int r) { return r == 35200 || r == 35201 || r == 35202 || r == 35207; }

void CheckParse(const AnsiString& text) {
  std::int32_t sizeClass = -1, area = -1, offset = -2;
  char letter = 0;
  std::uint16_t width = 0;
  const int r = TGlobalVariables::ParseDirectAddress(text, sizeClass, area, letter, width, offset);
  FUZZ_CHECK(r == 0 || IsParseId(r));
  if (r != 0) return;
  // The "?" row of the size table parses too, as class 0.
  FUZZ_CHECK(area >= 0 && area <= 2 && sizeClass >= 0 && sizeClass <= 6 && offset >= 0);
  AnsiString again = AnsiString("%") + "MIQ"[area] + letter;
  if (sizeClass == 6) again += width == 1 ? 'X' : 'W';
  again += IntToStr(offset);
  std::int32_t c2 = -1, a2 = -1, o2 = -2;
  char l2 = 0;
  std::uint16_t w2 = 0;
  FUZZ_CHECK(TGlobalVariables::ParseDirectAddress(again, c2, a2, l2, w2, o2) == 0);
  FUZZ_CHECK(c2 == sizeClass && a2 == area && l2 == letter && w2 == width && o2 == offset);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  const std::string input(reinterpret_cast<const char*>(data), size);
  TVarsMan vars;
  std::size_t start = 0;
  int lines = 0;
  while (start <= input.size() && lines < 64) {
    std::size_t end = input.find('\n', start);
    if (end == std::string::npos) end = input.size();
    const std::string line = input.substr(start, end - start);
    start = end + 1;
    ++lines;
    if (line.size() < 2) continue;
    const int code = static_cast<unsigned char>(line[0]) % 22;
    const char* dim = kDimensions[static_cast<unsigned char>(line[1]) % 6];
    const AnsiString address = line.substr(2);
    CheckParse(address);
    vars.AddVar("V" + IntToStr(lines), "", address, 0, VarScope::Global, code, "", dim, "");
  }

  for (int area = 0; area <= 2; ++area)
    for (int sizeClass = 1; sizeClass <= 5; ++sizeClass) {
      TAddressInfoList map;
      TCustomGlobalVariables::BuildAddressMap(vars.Records, map, area, sizeClass);
      for (std::size_t i = 0; i < map.size(); ++i) {
        FUZZ_CHECK(map[i]->Offset >= 0 && map[i]->Area == area);
        if (map[i]->Continuation) FUZZ_CHECK(i > 0 && map[i - 1]->Name == map[i]->Name);
      }
      FreeAddressInfoList(&map);
    }

  for (const char* type : {"BOOL", "INT", "DINT", "LWORD", "STRING"}) {
    const AnsiString proposal = TCustomGlobalVariables::NextFreeAddress(vars.Records, type, "");
    if (proposal.empty()) continue;
    std::int32_t sizeClass = -1, area = -1, offset = -1;
    char letter = 0;
    std::uint16_t width = 0;
    FUZZ_CHECK(TGlobalVariables::ParseDirectAddress(proposal, sizeClass, area, letter, width, offset) == 0);
    FUZZ_CHECK(area == 0);
    const int mapClass = sizeClass == 6 ? (width == 1 ? 1 : 3) : sizeClass;
    TAddressInfoList map;
    if (TCustomGlobalVariables::BuildAddressMap(vars.Records, map, 0, mapClass) == 0)
      for (const TAddressInfo* info : map) FUZZ_CHECK(info->Offset != offset);
    FreeAddressInfoList(&map);
  }
  return 0;
}
