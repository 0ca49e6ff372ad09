#include "lua/CommCodeNames.h"

// Stored group by group in the order scripts have always listed them; a
// lookup takes the first match, so the order matters where names repeat.
const TCodeName CommCodeNames[] = {
    {"MW", 13, ccgMemoryArea},   {"MWS", 77, ccgMemoryArea},  {"MWU", 45, ccgMemoryArea},
    {"MX", 5, ccgMemoryArea},    {"MBX", 201, ccgMemoryArea}, {"MBT", 137, ccgMemoryArea},
    {"MD", 17, ccgMemoryArea},   {"MDU", 49, ccgMemoryArea},  {"MDS", 81, ccgMemoryArea},
    {"MDR", 113, ccgMemoryArea}, {"ML", 21, ccgMemoryArea},   {"MLU", 53, ccgMemoryArea},
    {"MLS", 85, ccgMemoryArea},  {"IX", 6, ccgMemoryArea},    {"IW", 14, ccgMemoryArea},
    {"IWU", 46, ccgMemoryArea},  {"IWS", 78, ccgMemoryArea},

    {"no", 0, ccgNoYes}, {"yes", 1, ccgNoYes},

    {"com1", 0, ccgSerialPort},   {"com2", 1, ccgSerialPort},   {"com3", 2, ccgSerialPort},
    {"com4", 3, ccgSerialPort},   {"com5", 4, ccgSerialPort},   {"com6", 5, ccgSerialPort},
    {"com7", 6, ccgSerialPort},   {"com8", 7, ccgSerialPort},   {"com9", 8, ccgSerialPort},
    {"com10", 9, ccgSerialPort},  {"com11", 10, ccgSerialPort}, {"com12", 11, ccgSerialPort},
    {"com13", 12, ccgSerialPort}, {"com14", 13, ccgSerialPort}, {"com15", 14, ccgSerialPort},
    {"com16", 15, ccgSerialPort},

    {"1200", 0, ccgBaudRate},  {"2400", 1, ccgBaudRate},  {"4800", 2, ccgBaudRate},  {"9600", 3, ccgBaudRate},
    {"19200", 4, ccgBaudRate}, {"38400", 5, ccgBaudRate}, {"57600", 6, ccgBaudRate}, {"115200", 7, ccgBaudRate},

    {"n", 0, ccgParity}, {"o", 1, ccgParity}, {"e", 2, ccgParity},

    {"7", 0, ccgDataBits}, {"8", 1, ccgDataBits},

    {"1", 0, ccgStopBits}, {"2", 1, ccgStopBits},

    {"serial", 0, ccgChannelClass}, {"ethernet", 1, ccgChannelClass}, {"broadcast", 2, ccgChannelClass},

    {"-?-", 0, ccgDriverKind}, {"serial", 1, ccgDriverKind}, {"ethernet", 2, ccgDriverKind},

    {"-?-", 0, ccgChannelMedium},  {"cable", 1, ccgChannelMedium}, {"modem", 2, ccgChannelMedium},
    {"radio", 3, ccgChannelMedium}, {"rs485", 4, ccgChannelMedium}, {"tcp", 10, ccgChannelMedium},
    {"udp", 11, ccgChannelMedium},  {"udp_b", 12, ccgChannelMedium},

    {"slave", 0, ccgProtocolMode}, {"master", 1, ccgProtocolMode},

    {"ascii", 0, ccgProtocol},   {"ascii-sof", 1, ccgProtocol}, {"ascii-eof", 2, ccgProtocol},
    {"ascii-sof/eof", 3, ccgProtocol}, {"wlp-qx", 4, ccgProtocol}, {"mdb-rtu", 8, ccgProtocol},
    {"mdb-tcp", 9, ccgProtocol},
};
const std::uint32_t CommCodeNameCount = sizeof CommCodeNames / sizeof CommCodeNames[0];
static_assert(sizeof CommCodeNames / sizeof CommCodeNames[0] == 73);

AnsiString CommCodeName(std::int32_t value, std::uint32_t group) {
  AnsiString name;
  LookupCodeName(nullptr, value, group, name, CommCodeNameCount, CommCodeNames);
  return name;
}
