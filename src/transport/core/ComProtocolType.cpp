#include "transport/core/ComProtocolType.h"

#include <cstring>

#include "transport/core/TransportHooks.h"

namespace {
struct Row {
  std::int32_t code;
  std::int32_t messageId;
};
constexpr Row kRows[] = {{0, 26170}, {1, 26171}, {2, 26172}, {3, 26173}, {4, 26174},
                         {5, 26175}, {8, 26176}, {9, 26177}, {10, 26178}, {11, 26010}};
constexpr std::int32_t kEnd = 11;
char g_text[64];
}  // namespace

const char* ProtocolTypeText(std::int32_t code) {
  std::size_t i = 0;
  while (kRows[i].code != code && kRows[i].code != kEnd) ++i;
  const AnsiString t = TransportMessageText(kRows[i].messageId);
  const std::size_t n = t.size() < sizeof g_text - 1 ? t.size() : sizeof g_text - 1;
  std::memcpy(g_text, t.data(), n);
  g_text[n] = 0;
  return g_text;
}

std::int32_t ProtocolTypeFromText(const AnsiString& text) {
  std::size_t i = 0;
  while (kRows[i].code != kEnd && TransportMessageText(kRows[i].messageId) != text) ++i;
  return kRows[i].code;
}
