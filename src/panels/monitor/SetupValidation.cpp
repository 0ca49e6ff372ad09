/*
 * Runs three checks over a set-up base in a fixed order: port conflicts between sockets, a missing
 * port, then the subnet. The text in `problem` doubles as the state between them: while it is
 * empty nothing has failed, and a later check runs only then. The base itself is never changed.
 */
#include "panels/monitor/SetupValidation.h"

#include "comm/config/DeviceSetupBase.h"
#include "items/Checksums.h"
#include "panels/monitor/SetupBaseFields.h"

#include <algorithm>
#include <cstdio>

namespace {

AnsiString FormatProblem(MessageId id, int a, int b = 0) {
  const AnsiString format = GetMessageText(id, -1);
  // The texts carry %d placeholders only; anything else is printed as it stands.
  AnsiString out;
  const int values[2] = {a, b};
  int next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    // Once both values are used, a further "%d" is copied as text, which keeps the index inside
    // `values`.
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 'd' && next < 2) {
      out += std::to_string(values[next++]);
      ++i;
    } else {
      out += format[i];
    }
  }
  return out;
}

}  // namespace

MessageId ValidateSetupBase(const DeviceSetupBase& base, int socketCount, AnsiString& problem) {
  problem.clear();
  // A negative count becomes 0 and skips both socket checks; the subnet check still runs.
  const int n = std::clamp(socketCount, 0, 8);
  auto port = [&](int s) { return Swap16(base.comm_eth_sockets[s].comm_eth_sockets_eth_nport); };
  auto protocol = [&](int s) {
    return GetSetupBits(base.comm_eth_sockets[s].comm_eth_sockets_flags, SetupBit::SockProtType);
  };
  // The last conflicting first socket wins, with its lowest partner.
  for (int i = 0; i + 1 < n; ++i)
    for (int j = i + 1; j < n; ++j)
      if (port(j) == port(i) && protocol(j) != protocol(i)) {
        problem = FormatProblem(35301, i, j);
        // Leaves the inner loop only, so a later `i` can overwrite the text: with conflicts 0-1
        // and 2-3, the pair 2 and 3 is reported.
        break;
      }
  if (problem.empty())
    for (int k = 0; k < n; ++k)
      if (port(k) == 0 &&
          GetSetupBits(base.comm_eth_sockets[k].comm_eth_sockets_flags, SetupBit::SockRouting) == 0) {
        problem = FormatProblem(35302, k);
        break;
      }
  if (problem.empty()) {
    const std::uint32_t address = Swap32(base.comm_eth_glob_nip_addr);
    const std::uint32_t mask = Swap32(base.comm_eth_glob_nsubnet_mask);
    const std::uint32_t gateway = Swap32(base.comm_eth_glob_gateway_nip_addr);
    // Only bits under the mask count; with a mask of 0 both sides are 0 and the check passes.
    if ((address & mask) != (gateway & mask)) problem = GetMessageText(35303, -1);
  }
  return problem.empty() ? 0 : 35300;
}
