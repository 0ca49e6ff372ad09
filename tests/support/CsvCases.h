#pragma once
// The cases of every table of the one CSV form (core/CsvCodec.h): the texts
// each road must give back byte for byte, and the test program whose table
// drives each road. A road the program lists that no program drives fails
// every program's table.
#include "core/CsvCodec.h"
#include "sys/Encoding.h"

#include <map>
#include <vector>

namespace csvcases {

// What a reader of the form, or of an earlier version's, could misread:
// the separators, the marks earlier versions escaped with, quotes, line
// breaks, tabs, outer blanks, Windows-1252 letters that pair up as UTF-8,
// and letters Windows-1252 has none for.
inline const std::vector<AnsiString>& HardTexts() {
  static const std::vector<AnsiString> texts = {
      ";", "&", "&c", "Rate&cooling", "&&cc", "\"", "\"Pump&co\"", "a\"b", "two\r\nlines", "lf\nonly",
      "cr\ronly", "tab\there", " lead", "trail ", "  both  ", "@COLEMPTY@", "@COLTAB@", "a||b", "--", "Caf\xE9",
      "\xC3\xA9", UnheldMark(0x421) + UnheldMark(0x43A) + "&co", UnheldMark(0x1F600), "\x81\x8D\x8F\x90\x9D"};
  return texts;
}

inline const char* DrivingProgram(TCsvRoad road) {
  static const std::map<TCsvRoad, const char*> programs = {
      {TCsvRoad::VariableList, "test_vars"},      {TCsvRoad::EnumItems, "test_vars"},
      {TCsvRoad::StructMembers, "test_vars"},     {TCsvRoad::GridRows, "test_editors_grid"},
      {TCsvRoad::TableRows, "test_editors_grid"}, {TCsvRoad::WatchView, "test_panels_monitor"}};
  const auto it = programs.find(road);
  return it == programs.end() ? "" : it->second;
}

}  // namespace csvcases
