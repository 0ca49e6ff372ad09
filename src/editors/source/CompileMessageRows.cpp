#include "editors/source/CompileMessageRows.h"

#include <algorithm>
#include <string>
#include <vector>

#include "core/MessageTexts.h"
#include "model/ErrorMsgsMan.h"

bool HasDigitShape(const AnsiString& text) {
  if (text.empty()) return false;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '-') ++i;
    if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
    ++i;
  }
  return true;
}

bool ToInt32Strict(const AnsiString& text, std::int32_t& value) {
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  if (i == text.size()) return false;
  std::int64_t v = 0;
  for (; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    v = v * 10 + (text[i] - '0');
    if (v > 2147483648LL) return false;
  }
  if (negative) v = -v;
  if (v > INT32_MAX || v < INT32_MIN) return false;
  value = static_cast<std::int32_t>(v);
  return true;
}

namespace {

// The producer writes item ids unsigned: ids of the upper id classes lie
// above 2^31 and come back as the same 32 bits.
std::int32_t ItemIdOf(const AnsiString& field) {
  if (!HasDigitShape(field)) return 0;
  std::int32_t v = 0;
  if (ToInt32Strict(field, v)) return v;
  if (field.find('-') != AnsiString::npos || field.size() > 10) return 0;
  const unsigned long long u = std::stoull(field);
  return u <= 0xFFFFFFFFull ? static_cast<std::int32_t>(static_cast<std::uint32_t>(u)) : 0;
}

void Position(const AnsiString& field, const std::function<bool(std::int32_t)>& isItemId, std::int32_t& number,
              AnsiString& text) {
  number = 0;
  text.clear();
  if (!HasDigitShape(field)) {
    text = field;
    return;
  }
  std::int32_t v = 0;
  if (!ToInt32Strict(field, v)) v = 0;
  if (isItemId && isItemId(v)) text = field;
  else number = v;
}

}  // namespace

TCompileMessageRow DecodeCompileMessage(const AnsiString& record, const std::function<bool(std::int32_t)>& isItemId,
                                        const std::function<AnsiString(std::int32_t)>& messageText) {
  AnsiString f[8] = {kNoItemField, kNoItemField, kNoItemField, "0", "0", "0", "0", ""};
  const std::vector<AnsiString> parts = SplitCompileRecord(record);
  for (std::size_t i = 0; i < parts.size() && i < 8; ++i) f[i] = parts[i];

  TCompileMessageRow row;
  row.ItemId = ItemIdOf(f[0]);
  Position(f[4], isItemId, row.Position1, row.PositionText1);
  Position(f[5], isItemId, row.Position2, row.PositionText2);
  if (HasDigitShape(f[6]) && !ToInt32Strict(f[6], row.MessageId)) row.MessageId = 0;
  std::int32_t kind = 0;
  if (!ToInt32Strict(f[3], kind)) kind = 0;
  row.Cells[0] = std::to_string(kind);
  row.Cells[1] = f[2];
  row.Cells[2] = f[1].empty() ? AnsiString(kNoItemField) : f[1];
  row.Cells[3] = !f[7].empty() ? f[7] : (messageText ? messageText(row.MessageId) : AnsiString());
  return row;
}

void TProgressRun::Start(std::int32_t steps, std::uint32_t flags) {
  StepCount = steps;
  CurrentStep = 0;
  Flags = flags;
  Maximum = std::max(0, steps) * 100;
  Position = 0;
  Counter.clear();
  Shares.clear();
}

void TProgressRun::SetStep(std::int32_t step) {
  CurrentStep = step - 1;
  if (static_cast<std::uint32_t>(step) >= static_cast<std::uint32_t>(StepCount)) CurrentStep = StepCount - 1;
  SetStepProgress(0);
}

namespace {

// "n of m" of the step counter, in the window's language.
constexpr MessageId kStepOfSteps = 43900;
// Where step `step` begins on a bar of `maximum` and how much of it it takes,
// by the shares; false when they do not cover the step.
bool ShareSpan(const std::vector<std::int32_t>& shares, std::int32_t step, int maximum, std::int64_t& from,
               std::int64_t& width) {
  if (step < 0 || static_cast<std::size_t>(step) >= shares.size()) return false;
  std::int64_t total = 0, before = 0;
  for (std::size_t i = 0; i < shares.size(); ++i) {
    const std::int64_t share = std::max<std::int32_t>(shares[i], 0);
    if (static_cast<std::int32_t>(i) < step) before += share;
    total += share;
  }
  if (total <= 0) return false;
  from = maximum * before / total;
  width = maximum * std::max<std::int32_t>(shares[static_cast<std::size_t>(step)], 0) / total;
  return true;
}
}  // namespace

void TProgressRun::SetStepProgress(std::int32_t percent) {
  std::int64_t from = static_cast<std::int64_t>(CurrentStep) * 100, width = 100;
  const bool shared = ShareSpan(Shares, CurrentStep, Maximum, from, width);
  std::int64_t p = percent;
  if (percent < 0)
    p = width == 0 ? 100 : (static_cast<std::int64_t>(Position) - from) * 100 / width - percent;
  if (p > 100) p = 100;
  if (p < 0) p = 0;
  // The bar clips what lies outside its range, as a progress bar does.
  const std::int64_t at = from + width * p / 100;
  const int position = static_cast<int>(std::clamp<std::int64_t>(at, 0, Maximum));
  // By shares the bar tells time spent, which does not go back.
  Position = shared ? std::max(Position, position) : position;
  Counter = (Flags & pfNoStepCounter)
                ? AnsiString()
                : MessageTextWith(kStepOfSteps, {std::to_string(CurrentStep + 1), std::to_string(StepCount)});
}

void TProgressRun::SetShares(const std::vector<std::int32_t>& shares) {
  std::int64_t from = static_cast<std::int64_t>(CurrentStep) * 100, width = 100;
  ShareSpan(Shares, CurrentStep, Maximum, from, width);
  const std::int64_t within = width <= 0 ? 0 : std::clamp<std::int64_t>((Position - from) * 100 / width, 0, 100);
  Shares = shares;
  // The step stands where it stood within itself; a new estimate that puts
  // that further on moves the bar on, one that puts it back leaves it.
  SetStepProgress(static_cast<std::int32_t>(within));
}

int LastColumnWidth(const int* widths, int columns, int frameWidth) {
  int sum = 0;
  for (int i = 0; i + 1 < columns; ++i) sum += widths[i] + 2;
  return sum + 100 < frameWidth ? frameWidth - sum - 5 : -1;
}
