#include "comm/link/DriverServices.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "comm/config/CommRecords.h"
#include "comm/link/AsyncDriverServices.h"
#include "core/MessageTexts.h"
#include "items/FixedText.h"
#include "sys/Encoding.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"

namespace {
constexpr std::int32_t kNotProcessed = 20004;
constexpr std::int32_t kNoDriver = 20325;
constexpr std::int32_t kNotConnected = 20171;
constexpr std::int32_t kDriverRegistered = 20336;

constexpr std::int32_t kMarshallOverflow = 15320;
// A record's text the server cannot receive, and texts of one call that
// its pack cannot hold.
constexpr std::int32_t kTextNotReceivable = 43962;
constexpr std::int32_t kTextsPastCall = 43963;

// The texts of one record as a call sends them to the server: whole, in
// their Windows-1252 bytes (a text the pack cannot hold fails the call,
// never goes cut). A letter the program holds as its mark would reach the
// server as the mark's bytes: the call is refused, naming the item and the
// field, before anything goes.
class TSentTexts {
 public:
  TSentTexts(const void* record, const std::vector<TRecordTextField>& fields, std::string_view item)
      : record_(static_cast<const char*>(record)), fields_(fields), item_(item) {}

  template <std::size_t B, std::size_t L>
  std::string operator()(const TFixedText<B, L>& field) {
    const AnsiString text(field.View());
    const TRecordTextField& row = Row(&field);
    if (HoldsUnheldMark(text)) {
      SetMessageParam(0,
                      MessageTextWith(kTextNotReceivable, {"'" + AnsiString(item_) + "'", GetMessageText(row.Caption)}));
      throw MarshallException{"a text the server cannot receive", kRefusalAsParameter};
    }
    sent_.push_back(&row);
    bytes_ += text.size();
    return text;
  }

  // What the call says when its pack had no room for the texts: the fields
  // sent, their bytes and the room the rest of the call leaves them.
  std::int32_t PastCall(std::size_t room) const {
    AnsiString names;
    for (const TRecordTextField* row : sent_) names += (names.empty() ? "" : ", ") + GetMessageText(row->Caption);
    SetMessageParam(0, MessageTextWith(kTextsPastCall, {"'" + AnsiString(item_) + "'", names, std::to_string(bytes_),
                                                        std::to_string(room)}));
    return kRefusalAsParameter;
  }

 private:
  const TRecordTextField& Row(const void* field) const {
    const auto at = static_cast<std::size_t>(static_cast<const char*>(field) - record_);
    for (const TRecordTextField& row : fields_)
      if (row.Offset == at) return row;
    return fields_.front();
  }
  const char* record_;
  const std::vector<TRecordTextField>& fields_;
  std::string_view item_;
  std::vector<const TRecordTextField*> sent_;
  std::size_t bytes_ = 0;
};

void GetField(TMarshallReader& reader, TFixedTextRef field) {
  char* text = nullptr;
  try {
    reader.GetString(text);
  } catch (...) {
    std::free(text);
    throw;
  }
  field.Set(text ? text : "");
  std::free(text);
}

// The sub-type that fits the driver's type, or 0 when none does.
std::int32_t FittingSubType(const DriverRecord& r) {
  if (r.driver_type == kDriverTypeSerial) return r.driver_ser_subtype < 10 ? r.driver_ser_subtype : 0;
  return r.driver_eth_subtype >= 10 ? r.driver_eth_subtype : 0;
}

void PutEthernet(TMarshallWriter& w, const EthernetChannelBlock& b, TSentTexts& texts) {
  w.PutInt(b.port_number);
  w.PutString(texts(b.device_ip).c_str());
  w.PutString(texts(b.gateway_ip).c_str());
  w.PutString(texts(b.subnet_mask).c_str());
  w.PutInt(b.id_remap.enable_remap);
  w.PutInt(b.id_remap.initial_id);
  w.PutInt(b.id_remap.final_id);
  w.PutInt(b.id_remap.remap_id);
}

bool IsLinkDown(std::int32_t state) { return state == 0 || state == 2 || state == 5 || state == 8; }
}  // namespace

TDriverServices::TDriverServices(TServerTransportManager* owner, HWND window, const AnsiString& channelName)
    : TBasicServices(owner, window, channelName) {
  RegisterHandler("DriverStateNotify_", RemoteCommandHandler::Bind<&TDriverServices::OnDriverStateNotify>(this));
  RegisterHandler("DeviceStateNotify_", RemoteCommandHandler::Bind<&TDriverServices::OnDeviceStateNotify>(this));
}

TDriverServices::~TDriverServices() {
  PurgeDrivers();
  // The socket thread stops here, so no completion of this object's managed
  // requests can still be running when they are destroyed; the requests of
  // other connections are theirs and stay.
  ReleaseTransport();
  TAsyncWLPacks::CancelRequestsOf(this);
}

std::int32_t TDriverServices::HandleMessage(PoolMessage* message, bool& handled) {
  return TRpcServices::HandleMessage(message, handled);
}

void TDriverServices::OnConnectionState(int, std::int32_t state) {
  // The drivers that the connection took with it are told by their entries'
  // stamps, not here: this report may come after a driver was registered on
  // the connection that followed it.
  if (!IsLinkDown(state)) return;
  TAsyncWLPacks::FailRequestsOf(this, kNotConnected);
  std::vector<std::function<void()>> listeners;
  {
    std::lock_guard<std::mutex> g(m_listenersLock);
    for (auto& l : m_linkDownListeners) listeners.push_back(l.second);
  }
  for (auto& l : listeners) l();
}

void TDriverServices::AddLinkDownListener(const void* key, std::function<void()> listener) {
  std::lock_guard<std::mutex> g(m_listenersLock);
  m_linkDownListeners.emplace_back(key, std::move(listener));
}

void TDriverServices::RemoveLinkDownListener(const void* key) {
  std::lock_guard<std::mutex> g(m_listenersLock);
  std::erase_if(m_linkDownListeners, [key](const auto& l) { return l.first == key; });
}

void TDriverServices::OnDriverState(std::int32_t, std::int32_t) {}
void TDriverServices::OnDeviceState(std::int32_t, std::int32_t, std::int32_t) {}

std::int32_t TDriverServices::SendCall(const char* method, const std::function<void(TMarshallWriter&)>& write,
                                       const std::function<void(TMarshallReader&)>& read) {
  std::uint8_t params[CommandParamsSize] = {};
  try {
    TMarshallWriter writer(params, CommandParamsSize);
    if (write) write(writer);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  PoolMessage* reply = nullptr;
  std::int32_t result = Call(method, params, nullptr, 0, &reply, nullptr, nullptr, 1);
  if (result == 0 && reply && read) {
    try {
      TMarshallReader reader(AsCommandPack(reply->Payload())->params, CommandParamsSize);
      read(reader);
    } catch (const MarshallException& e) {
      result = e.Code;
    }
  }
  if (reply) {
    const std::int32_t released = ReleaseReply(reply);
    if (result == 0) result = released;
  }
  return result;
}

std::int32_t TDriverServices::CreateDriver(const DriverRecord& r, std::int32_t& driverId) {
  const std::int32_t subType = FittingSubType(r);
  if (subType == 0) return -1;
  std::int32_t created = 0;
  TSentTexts texts(&r, DriverTextFields(), r.driver_name.View());
  const auto write = [&](TMarshallWriter& w, bool withTexts) {
    w.PutInt(r.driver_type);
    w.PutInt(r.driver_number);
    w.PutInt(r.driver_enabled);
    w.PutInt(0);
    w.PutString(withTexts ? texts(r.driver_name).c_str() : "");
    w.PutString(withTexts ? texts(r.description).c_str() : "");
    w.PutInt(subType);
    for (std::int32_t v : {r.protocol_type, r.protocol_mode, r.max_frame_len, r.frames_retry, r.frame_timeout,
                           r.transmmit_timeout, r.delay_on_errors, r.connect_retry, r.connect_timeout,
                           r.link_restart_timeout, r.link_retry_init_time, r.link_retry_step_time,
                           r.link_retry_max_time, r.link_shutdown_delay, r.auto_connect,
                           r.fast_connection_interval, r.msgs_to_switch_connection, r.connection_interval})
      w.PutInt(v);
  };
  const std::int32_t result = SendCall(
      "CreateDriver:0", [&](TMarshallWriter& w) { write(w, true); }, [&](TMarshallReader& rd) { rd.GetInt(created); });
  if (result == kMarshallOverflow) {
    // The room the rest of the call leaves the name and the description.
    std::uint8_t scratch[CommandParamsSize] = {};
    TMarshallWriter rest(scratch, CommandParamsSize);
    write(rest, false);
    return texts.PastCall(static_cast<std::size_t>(CommandParamsSize - rest.Position));
  }
  if (result == 0) driverId = created;
  return result;
}

std::int32_t TDriverServices::GetDriverParameters(std::int32_t driverId, DriverRecord& record) {
  return SendCall(
      "getDriverParameters:0", [&](TMarshallWriter& w) { w.PutInt(driverId); },
      [&](TMarshallReader& rd) {
        std::memset(&record, 0, offsetof(DriverRecord, selected_channel));
        std::int32_t ignored = 0, subType = 0;
        rd.GetInt(record.driver_type);
        rd.GetInt(record.driver_number);
        rd.GetInt(record.driver_enabled);
        rd.GetInt(ignored);
        GetField(rd, record.driver_name);
        GetField(rd, record.description);
        rd.GetInt(subType);
        if (record.driver_type == kDriverTypeSerial)
          record.driver_ser_subtype = subType;
        else
          record.driver_eth_subtype = subType;
        for (std::int32_t* v :
             {&record.protocol_type, &record.protocol_mode, &record.max_frame_len, &record.frames_retry,
              &record.frame_timeout, &record.transmmit_timeout, &record.delay_on_errors, &record.connect_retry,
              &record.connect_timeout, &record.link_restart_timeout, &record.link_retry_init_time,
              &record.link_retry_step_time, &record.link_retry_max_time, &record.link_shutdown_delay,
              &record.auto_connect, &record.fast_connection_interval, &record.msgs_to_switch_connection,
              &record.connection_interval})
          rd.GetInt(*v);
      });
}

std::int32_t TDriverServices::CreateDriverChannelParameters(std::int32_t driverId, const ChannelRecord& c) {
  TSentTexts texts(&c, ChannelTextFields(), c.channel_name.View());
  return SendCall(
      "createDriverChannelParameters:0",
      [&](TMarshallWriter& w) {
        w.PutInt(driverId);
        w.PutInt(c.driver_type);
        w.PutInt(c.driver_subtype);
        if (c.driver_type == kDriverTypeEthernet && c.driver_subtype == kSubTypeUdpBroadcast) {
          PutEthernet(w, c.udpb_channel, texts);
        } else if (c.driver_type == kDriverTypeEthernet) {
          PutEthernet(w, c.eth_channel, texts);
        } else {
          const SerialChannelBlock& s = c.ser_channel;
          for (std::int32_t v : {s.port_number, s.baud_rate, s.parity, s.stop_bits, s.data_bits,
                                 s.interchar_timeout, s.delay_to_transmmit, s.id_remap.enable_remap,
                                 s.id_remap.initial_id, s.id_remap.final_id, s.id_remap.remap_id})
            w.PutInt(v);
        }
      },
      nullptr);
}

std::int32_t TDriverServices::RegisterDriver(std::int32_t driverId, TNoticeCallback stateNotify,
                                             TNoticeCallback deviceNotify) {
  if (FindDriver(driverId)) return kDriverRegistered;
  {
    std::lock_guard<std::recursive_mutex> g(m_driversLock);
    for (const DriverEntry& e : m_drivers)
      if (e.driverId == driverId) return kDriverRegistered;
    m_drivers.push_back(DriverEntry{driverId, 0, stateNotify, deviceNotify, LinkBreaks()});
  }
  const std::int32_t result = SendCall("registerDriver:0", [&](TMarshallWriter& w) { w.PutInt(driverId); }, nullptr);
  if (result != 0) RemoveDriverEntry(driverId);
  return result;
}

std::int32_t TDriverServices::UnregisterDriver(std::int32_t driverId) {
  if (!FindDriver(driverId)) return kNoDriver;
  const std::int32_t result =
      SendCall("unregisterDriver:0", [&](TMarshallWriter& w) { w.PutInt(driverId); }, nullptr);
  RemoveDriverEntry(driverId);
  return result;
}

std::int32_t TDriverServices::RemoveDriver(std::int32_t driverId) {
  return SendCall("RemoveDriver:0", [&](TMarshallWriter& w) { w.PutInt(driverId); }, nullptr);
}

std::int32_t TDriverServices::RegisterDevice(std::int32_t driverId, std::int32_t deviceAddress) {
  if (!FindDriver(driverId)) return kNoDriver;
  return SendCall(
      "registerDevice:3",
      [&](TMarshallWriter& w) {
        w.PutInt(driverId);
        w.PutInt(deviceAddress);
      },
      nullptr);
}

std::int32_t TDriverServices::UnregisterDevice(std::int32_t driverId, std::int32_t deviceAddress) {
  if (!FindDriver(driverId)) return kNoDriver;
  return SendCall(
      "unregisterDevice:3",
      [&](TMarshallWriter& w) {
        w.PutInt(driverId);
        w.PutInt(deviceAddress);
      },
      nullptr);
}

bool TDriverServices::FindDriver(std::int32_t driverId, DriverEntry* entry, int* index) {
  Purge(true);
  std::lock_guard<std::recursive_mutex> g(m_driversLock);
  for (std::size_t i = 0; i < m_drivers.size(); ++i) {
    if (m_drivers[i].driverId != driverId) continue;
    if (entry) *entry = m_drivers[i];
    if (index) *index = static_cast<int>(i);
    return true;
  }
  if (index) *index = -1;
  return false;
}

std::int32_t TDriverServices::GetDriverState(std::int32_t driverId) {
  DriverEntry entry;
  return FindDriver(driverId, &entry) ? entry.state : 0;
}

std::vector<DriverEntry> TDriverServices::Drivers() {
  std::lock_guard<std::recursive_mutex> g(m_driversLock);
  return m_drivers;
}

void TDriverServices::PurgeDrivers() { Purge(false); }

void TDriverServices::Purge(bool outdatedOnly) {
  const std::uint32_t breaks = LinkBreaks();
  for (;;) {
    std::int32_t driverId;
    {
      std::lock_guard<std::recursive_mutex> g(m_driversLock);
      auto it = std::find_if(m_drivers.begin(), m_drivers.end(),
                             [&](const DriverEntry& e) { return !outdatedOnly || e.linkBreaks != breaks; });
      if (it == m_drivers.end()) return;
      driverId = it->driverId;
    }
    // While the link is down this fails at once; the entry goes either way.
    SendCall("unregisterDriver:0", [&](TMarshallWriter& w) { w.PutInt(driverId); }, nullptr);
    RemoveDriverEntry(driverId);  // -1 when another thread took it meanwhile
  }
}

std::int32_t TDriverServices::RemoveDriverEntry(std::int32_t driverId) {
  {
    std::lock_guard<std::recursive_mutex> g(m_driversLock);
    auto it = std::find_if(m_drivers.begin(), m_drivers.end(),
                           [driverId](const DriverEntry& e) { return e.driverId == driverId; });
    if (it == m_drivers.end()) return -1;
    m_drivers.erase(it);
  }
  OnDriverState(driverId, 0);
  return 0;
}

std::int32_t TDriverServices::Notice(TRemoteCommands& commands, bool device) {
  if (!commands.m_message) return kNotProcessed;
  const std::int32_t driverId = AsCommandPack(commands.m_message->Payload())->driver;
  std::int32_t values[3] = {};
  const int wanted = device ? 3 : 2;
  int read = 0;
  std::int32_t readError = 0;
  try {
    TMarshallReader reader(commands.m_params, commands.m_paramsSize);
    for (; read < wanted; ++read) reader.GetInt(values[read]);
  } catch (const MarshallException& e) {
    readError = e.Code;
  }
  TNoticeCallback callback;
  {
    std::lock_guard<std::recursive_mutex> g(m_driversLock);
    auto it = std::find_if(m_drivers.begin(), m_drivers.end(),
                           [driverId](const DriverEntry& e) { return e.driverId == driverId; });
    if (it == m_drivers.end()) return kNotProcessed;
    if (!device && read == wanted) it->state = values[1];
    callback = device ? it->deviceNotify : it->stateNotify;
  }
  if (read == wanted) {
    if (device)
      OnDeviceState(values[0], values[1], values[2]);
    else
      OnDriverState(values[0], values[1]);
  }
  if (callback) return callback(commands.m_message);
  return readError != 0 ? readError : kNotProcessed;
}

std::int32_t TDriverServices::OnDriverStateNotify(TRemoteCommands& commands) { return Notice(commands, false); }

std::int32_t TDriverServices::OnDeviceStateNotify(TRemoteCommands& commands) { return Notice(commands, true); }
