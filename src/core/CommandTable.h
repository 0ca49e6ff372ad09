// One row of a command table: a command of the application or of a viewer,
// with its caption, short caption and hint message ids and its shortcut text.
#pragma once

#include <cstdint>

struct CommandTableRow {
  std::int32_t CommandId;       // -1 ends the table
  char CommandName[64];         // NUL-terminated
  std::int32_t CaptionId;       // message ids, 0 for none
  std::int32_t ShortCaptionId;
  char ShortCut[16];            // "CTRL+N", "CTRL+SHIFT+-", "ALT+F9", "F10"; empty for none
  std::int32_t HintId;
};
static_assert(sizeof(CommandTableRow) == 96, "command table rows are 96 bytes");

constexpr std::int32_t CommandTableEnd = -1;
// Application commands are numbered from this id plus their row.
constexpr std::int32_t AppCommandIdBase = 0x10000000;
