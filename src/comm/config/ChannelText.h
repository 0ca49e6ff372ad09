// One-line texts of a channel: the three descriptions of a channel block and
// the driver's text of its channel, which the status bar, the driver's
// description and the script objects show.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

struct ChannelRecord;
struct DriverRecord;

// Empty when the settings cannot be described (an index outside its table,
// an address TextToIp refuses, a port outside 1..65535).
AnsiString SerialChannelText(std::int32_t port, std::int32_t baudRate, std::int32_t dataBits, std::int32_t parity,
                             std::int32_t stopBits);
AnsiString EthernetChannelText(AnsiString ip, std::int32_t port, std::int32_t protocol);
AnsiString UdpbChannelText(std::int32_t port);

// The driver decides which block of the channel is described; " -?- " stands
// for anything that cannot be described, so the text is never empty. Unless
// `omitIdRange`, the block's device id range follows as " [first..last]".
AnsiString GetChannelText(const DriverRecord* driver, const ChannelRecord* channel, bool omitIdRange);
