#include "transport/core/SocketStatus.h"

#include "transport/core/TransportHooks.h"

namespace {
struct CodeText {
  std::int32_t code;
  std::int32_t messageId;
};

constexpr CodeText kServerStates[] = {
    {0, 26220}, {1, 26221}, {2, 26222}, {3, 26223}, {4, 26224}, {5, 26010},
};

constexpr CodeText kSocketStatuses[] = {
    {0, 26100}, {1, 26106}, {2, 26105}, {3, 26101}, {4, 26102},
    {5, 26104}, {6, 26107}, {7, 26103}, {8, 26108}, {10, 26010},
};

template <std::size_t N>
std::int32_t Lookup(const CodeText (&table)[N], std::int32_t code) {
  const std::int32_t endCode = table[N - 1].code;
  std::size_t i = 0;
  while (table[i].code != code && table[i].code != endCode) ++i;
  return table[i].messageId;
}
}  // namespace

std::int32_t ServerStateMessageId(std::int32_t code) { return Lookup(kServerStates, code); }
std::int32_t SocketStatusMessageId(std::int32_t code) { return Lookup(kSocketStatuses, code); }

void ServerStateText(std::int32_t code, AnsiString& text) { text = TransportMessageText(ServerStateMessageId(code)); }
void SocketStatusText(std::int32_t code, AnsiString& text) { text = TransportMessageText(SocketStatusMessageId(code)); }
