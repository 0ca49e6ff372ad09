#include "transport/core/TransportProtocolType.h"

#include "transport/core/TransportHooks.h"

namespace {
struct Row {
  std::uint8_t code;
  std::int32_t messageId;
};
constexpr Row kRows[] = {{0, 26122}, {4, 26123}, {5, 26124}, {6, 26125}, {7, 26126}, {15, 26010}};
constexpr std::uint8_t kEnd = 15;
}  // namespace

AnsiString TransportTypeText(std::uint8_t code) {
  std::size_t i = 0;
  while (kRows[i].code != code && kRows[i].code != kEnd) ++i;
  return TransportMessageText(kRows[i].messageId);
}

std::uint8_t TransportTypeFromText(const AnsiString& text) {
  std::size_t i = 0;
  while (kRows[i].code != kEnd && TransportMessageText(kRows[i].messageId) != text) ++i;
  return kRows[i].code;
}
