// The compile-messages list's arithmetic without widgets: how one record
// becomes a table row and the six per-row entries a double click reads, and
// how a progress run moves its counter and bar.
#pragma once
#include <vector>

#include <cstdint>
#include <functional>

#include "sys/WinTypes.h"

// True when `text` is one or more groups of an optional minus sign and one
// digit ("12", "-12", "1-2"); checked by a loop, not a pattern.
bool HasDigitShape(const AnsiString& text);
// A plain signed decimal within 32 bits; false for anything else.
bool ToInt32Strict(const AnsiString& text, std::int32_t& value);

struct TCompileMessageRow {
  AnsiString Cells[4];  // kind (a number), class, item, description
  std::int32_t ItemId = 0;
  std::int32_t Position1 = 0;
  std::int32_t Position2 = 0;
  std::int32_t MessageId = 0;
  AnsiString PositionText1;
  AnsiString PositionText2;
};

// Decodes one record; never fails. `isItemId` tells whether a loaded item has
// that id (a position naming an item is kept as text); `messageText` gives the
// description of a record without one.
TCompileMessageRow DecodeCompileMessage(const AnsiString& record, const std::function<bool(std::int32_t)>& isItemId,
                                        const std::function<AnsiString(std::int32_t)>& messageText);

enum : std::uint32_t { pfNoStepCounter = 1, pfCancelButton = 2 };

// A progress run: StepCount steps of 100 bar units each.
struct TProgressRun {
  std::int32_t StepCount = 0;
  std::int32_t CurrentStep = 0;
  std::uint32_t Flags = 0;
  int Position = 100;  // the bar shows full before the first run
  int Maximum = 100;
  AnsiString Counter;  // status panel 0

  // Each step's share of the bar (any unit), as the work estimates its
  // time: empty, the steps share it equally. Given during the run, the
  // bar never goes back for a new estimate.
  std::vector<std::int32_t> Shares;

  void Start(std::int32_t steps, std::uint32_t flags);
  void SetStep(std::int32_t step);
  void SetStepProgress(std::int32_t percent);
  void SetShares(const std::vector<std::int32_t>& shares);
};

// The last column's width for a frame `frameWidth` wide, or -1 to leave it.
int LastColumnWidth(const int* widths, int columns, int frameWidth);
