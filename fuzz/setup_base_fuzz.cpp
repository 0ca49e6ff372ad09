// Device set-up bases and resources records as devices send them: any 488
// and 112 bytes, then a text for the number and delay readers. A base shown
// by the pages' rules and stored back keeps every byte that no page shows,
// and each shown number reads back as it was shown.
#include "FuzzSupport.h"

#include "comm/config/DeviceSetupBase.h"
#include "items/Checksums.h"
#include "panels/monitor/CommResources.h"
#include "panels/monitor/SetupBaseFields.h"
#include "panels/monitor/SetupNumbers.h"
#include "panels/monitor/SetupValidation.h"
#include "transport/core/NetAddress.h"

#include <cstring>
#include <string>

namespace {

AnsiString Text(long long v) { return std::to_string(v); }

// What a page writes for a field it shows: the shown text stored again.
std::uint32_t Again(long long shown, int width, bool isSigned = false) {
  const StoredNumber s = StoreSetupNumber(Text(shown), 0, {width, isSigned});
  FUZZ_CHECK(!s.Altered);
  return s.Value;
}

std::uint32_t IpAgain(std::uint32_t field) {
  const std::string text = IpToText(Swap32(field));
  const std::u16string wide(text.begin(), text.end());
  return TextToIpNetOrder(wide);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 4096) return 0;
  fuzz::Reader in(data, size);
  DeviceSetupBase base{};
  const std::string bytes = in.Bytes(sizeof base);
  std::memcpy(base.Bytes(), bytes.data(), bytes.size());
  DeviceCommResources resources;
  const std::string res = in.Bytes(kCommResourcesSize);
  std::memcpy(resources.Bytes, res.data(), res.size());
  const AnsiString text = in.Rest();

  const SetupOffer offer = OfferedSetup(resources);
  FUZZ_CHECK(offer.SerialPorts.size() <= 4 && offer.Sockets.size() <= 8 && offer.Channels.size() <= 13);
  for (std::uint8_t code : offer.Channels) FUZZ_CHECK(ChannelCodeByName(ChannelNameByCode(code)) == code);
  AnsiString problem;
  const MessageId v = ValidateSetupBase(base, static_cast<int>(offer.Sockets.size()), problem);
  FUZZ_CHECK((v == 0) == problem.empty());

  // Load and store every shown field as the pages do.
  DeviceSetupBase stored = base;
  stored.revision = static_cast<std::uint8_t>(Again(base.revision, 8));
  stored.revision_copy = stored.revision;
  const AnsiString name = ReadSetupName(base);
  FUZZ_CHECK(name.size() <= 32);
  FUZZ_CHECK(WriteSetupName(stored, name));
  stored.comm_addr = static_cast<std::uint16_t>(Again(base.comm_addr, 16));
  stored.delay_to_offline = static_cast<std::uint16_t>(Again(base.delay_to_offline, 16));
  stored.comm_eth_glob_nip_addr = IpAgain(base.comm_eth_glob_nip_addr);
  stored.comm_eth_glob_dns_nip = IpAgain(base.comm_eth_glob_dns_nip);
  stored.comm_eth_dest_nport_number = Swap16(static_cast<std::uint16_t>(Again(Swap16(base.comm_eth_dest_nport_number), 16)));
  for (int s = 0; s < 8; ++s) {
    const SocketSetup& from = base.comm_eth_sockets[s];
    SocketSetup& to = stored.comm_eth_sockets[s];
    to.comm_eth_sockets_eth_nport = Swap16(static_cast<std::uint16_t>(Again(Swap16(from.comm_eth_sockets_eth_nport), 16)));
    to.comm_eth_sockets_sof_char = static_cast<std::int8_t>(Again(from.comm_eth_sockets_sof_char, 8, true));
    to.comm_eth_sockets_eof_char = static_cast<std::int8_t>(Again(from.comm_eth_sockets_eof_char, 8, true));
  }
  for (int p = 0; p < 4; ++p) {
    const SerialPortSetup& from = base.comm_ser_port[p];
    SerialPortSetup& to = stored.comm_ser_port[p];
    to.comm_ser_port_extra_resp_tmo = static_cast<std::int16_t>(Again(from.comm_ser_port_extra_resp_tmo, 16, true));
    const std::uint16_t flags = from.comm_ser_port_flags;
    if (CharTimeMs(flags) > 0) {
      double ms = 0;
      const AnsiString shown = FormatDelayMs(CharTimesToMs(flags, from.comm_ser_port_inter_char), ',');
      FUZZ_CHECK(ParseDelayMs(shown, ',', ms));
      const int back = MsToCharTimes(flags, ms);
      // Three significant digits may move a count by one, never more.
      FUZZ_CHECK(back - from.comm_ser_port_inter_char <= 1 && from.comm_ser_port_inter_char - back <= 1);
    }
  }
  FUZZ_CHECK(std::memcmp(&stored, &base, offsetof(DeviceSetupBase, user_device_name)) == 0);
  // Nothing outside the shown fields moved: reserved bytes and the unshown
  // Ethernet settings compare equal.
  FUZZ_CHECK(std::memcmp(base.reserved_0b4, stored.reserved_0b4, sizeof base.reserved_0b4) == 0);
  FUZZ_CHECK(std::memcmp(base.reserved_1d0, stored.reserved_1d0, sizeof base.reserved_1d0) == 0);
  FUZZ_CHECK(base.comm_eth_connec_tmo == stored.comm_eth_connec_tmo);
  FUZZ_CHECK(std::memcmp(&base.user_device_name, &stored.user_device_name, sizeof base.user_device_name) == 0);

  // The readers on any text.
  std::int32_t number = 0;
  if (ParseSetupNumber(text, number)) {
    std::int32_t again = 0;
    FUZZ_CHECK(ParseSetupNumber(Text(number), again) && again == number);
  }
  double ms = 0;
  if (ParseDelayMs(text, '.', ms)) {
    const std::uint8_t count = MsToCharTimes(base.comm_ser_port[0].comm_ser_port_flags, ms);
    (void)count;
  }
  if (resources.Valid())
    for (int port : offer.SerialPorts) FUZZ_CHECK(resources.SerialPort(port) != 0);
  return 0;
}
