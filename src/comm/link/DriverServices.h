// Drivers and devices on the communication server: creating a driver from a
// driver item's record, sending its channel, registering it and its devices,
// following their state notices, and the protocol requests that reach a
// device through a registered driver (synchronous, raw asynchronous and
// managed asynchronous).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "comm/link/BasicServices.h"
#include "transport/core/BoundMethod.h"

struct ChannelRecord;
struct DriverRecord;
class TAsyncWLPacks;
class TMarshallReader;
class TMarshallWriter;

// The transport's completion callback: (context, reply), on its socket thread.
using TTransportCallback = std::int32_t (*)(void* context, PoolMessage* message);
// A notice callback of a registered driver; it reads the notice, never releases it.
using TNoticeCallback = TBoundMethod<std::int32_t(PoolMessage* message)>;
// The caller's completion of a managed request: (request object, result), once.
using TAsyncDone = TBoundMethod<void(TAsyncWLPacks* request, std::int32_t result)>;

// Application protocols a driver speaks.
enum : std::uint8_t { dpWlpQx = 4, dpModbusRtu = 8, dpModbusTcp = 9 };

// Driver state that refuses requests until the driver is authenticated.
constexpr std::int32_t DriverStateNeedsAuth = 4;

struct DriverEntry {
  std::int32_t driverId = 0;
  std::int32_t state = 0;
  TNoticeCallback stateNotify;
  TNoticeCallback deviceNotify;
  // The transport's LinkBreaks() when the entry was made: a later break took
  // the driver off the server with its connection.
  std::uint32_t linkBreaks = 0;
};

// Offsets of the protocol command body inside the 384-byte pack.
namespace protocol_pack {
constexpr int Driver = 56;
constexpr int ReplyWord = 64;
constexpr int Address = 76;
constexpr int Function = 80;
constexpr int ReplyCapacity = 84;
constexpr int DataLength = 88;
constexpr int Operand1 = 92;
constexpr int Operand2 = 96;
constexpr int ConnWord1 = 100;
constexpr int ConnWord2 = 104;
constexpr int Data = 124;
constexpr int BodySize = 384 - 56;
}  // namespace protocol_pack

class TDriverServices : public TBasicServices {
 public:
  TDriverServices(TServerTransportManager* owner, HWND window, const AnsiString& channelName);
  ~TDriverServices() override;

  void OnConnectionState(int clientIndex, std::int32_t state) override;
  std::int32_t HandleMessage(PoolMessage* message, bool& handled) override;

  virtual void OnDriverState(std::int32_t driverId, std::int32_t state);
  virtual void OnDeviceState(std::int32_t driverId, std::int32_t deviceAddress, std::int32_t state);

  // ---- drivers and devices on the server ----
  // -1 without sending when the record's sub-type does not fit its type.
  std::int32_t CreateDriver(const DriverRecord& record, std::int32_t& driverId);
  std::int32_t CreateDriverChannelParameters(std::int32_t driverId, const ChannelRecord& channel);
  // 20336 for a driver registered already. The entry exists before the call
  // goes out, so a notice that overtakes the answer finds it.
  std::int32_t RegisterDriver(std::int32_t driverId, TNoticeCallback stateNotify, TNoticeCallback deviceNotify);
  std::int32_t UnregisterDriver(std::int32_t driverId);
  std::int32_t RemoveDriver(std::int32_t driverId);
  std::int32_t GetDriverParameters(std::int32_t driverId, DriverRecord& record);
  std::int32_t RegisterDevice(std::int32_t driverId, std::int32_t deviceAddress);
  std::int32_t UnregisterDevice(std::int32_t driverId, std::int32_t deviceAddress);

  // 0 for a driver not registered here.
  std::int32_t GetDriverState(std::int32_t driverId);
  // A copy of the entry, since script threads and the GUI thread share the list.
  bool FindDriver(std::int32_t driverId, DriverEntry* entry = nullptr, int* index = nullptr);
  std::vector<DriverEntry> Drivers();
  // Unregisters every driver and empties the list.
  void PurgeDrivers();
  std::int32_t RemoveDriverEntry(std::int32_t driverId);

  // Called on the window's thread when the connection leaves the connected
  // state; the device command requests complete what they still wait for.
  void AddLinkDownListener(const void* key, std::function<void()> listener);
  void RemoveLinkDownListener(const void* key);

  // ---- protocol requests ----
  // Judges each protocol request this connection sends, whichever function
  // frames it (a device command, a data area's values, a raw command), before
  // anything of it goes: 0 lets it go, anything else is its answer and
  // nothing is sent. `data` are the request's data as they would go. A
  // script's own client has the program gate's (ScriptRequestRefusal).
  using TRequestGate = std::function<std::int32_t(std::int32_t deviceAddress, std::int32_t function,
                                                  const std::uint8_t* data, std::int32_t length)>;
  void SetRequestGate(TRequestGate gate);
  // The protocol requests that go in the process's turn, of every connection
  // (the device's rule, which the program gate installs): such a request, and
  // the look its gate takes at the device first, go and are answered before
  // any other in the turn, so that what the look saw is what the request meets.
  using TRequestTurnRule = bool (*)(std::int32_t function, const std::uint8_t* data, std::int32_t length);
  static void SetRequestTurnRule(TRequestTurnRule rule);
  // Copies at most `*room` bytes of a protocol reply's data and stores how
  // many; 20489 when the reply stated more than the room or than it holds.
  static std::int32_t TakeReplyData(PoolMessage* reply, void* buffer, std::int32_t* room);
  virtual std::int32_t GetVarFunction(std::int32_t sizeIndex, bool write, std::int32_t count, std::int32_t& function,
                                      std::int32_t& byteLength);
  static std::int32_t GetDataFunction(std::int32_t dataType, bool write, std::int32_t count, std::int32_t& function,
                                      std::int32_t& byteLength);
  // `replyLength` is the buffer's room in and the bytes stored out.
  virtual std::int32_t WlpRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                  std::int32_t function, std::int32_t operand1, std::int32_t operand2,
                                  const void* data, std::int32_t dataLength, void* replyBuffer,
                                  std::int32_t* replyLength);
  virtual std::int32_t WlpRequestAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t function, std::int32_t operand1, std::int32_t operand2,
                                       const void* data, std::int32_t dataLength, void* context,
                                       TTransportCallback callback);
  virtual std::int32_t ModbusRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                     std::int32_t function, std::int32_t operand1, std::int32_t operand2,
                                     const void* data, std::int32_t dataLength, void* replyBuffer,
                                     std::int32_t* replyLength);
  virtual std::int32_t ReadData(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                std::int32_t dataType, std::int32_t address, std::int32_t count, void* buffer,
                                std::int32_t* bufferSize);
  virtual std::int32_t WriteData(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                 std::int32_t dataType, std::int32_t address, std::int32_t count, const void* data,
                                 std::int32_t dataSize);
  virtual std::int32_t ProcessCommand(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                      std::int32_t function, const void* data, std::int32_t dataLength,
                                      void* replyBuffer, std::int32_t* replyLength);
  // The reply is the caller's to release (ReleaseReply), whatever the result.
  virtual std::int32_t LinkTest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                PoolMessage** reply);
  // `received` (optional) gets the number of bytes that came; fewer than
  // asked is 20489.
  virtual std::int32_t ReadVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                               std::int32_t sizeIndex, std::int32_t address, std::int32_t count, void* buffer,
                               std::int32_t bufferSize, std::int32_t* received = nullptr);
  virtual std::int32_t WriteVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                std::int32_t sizeIndex, std::int32_t address, std::int32_t count, const void* data,
                                std::int32_t dataSize);
  virtual std::int32_t ReadMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                  std::int32_t address, std::int32_t count, void* buffer, std::int32_t bufferSize,
                                  std::int32_t* received = nullptr);
  virtual std::int32_t ReadExtMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                     std::uint32_t address, std::int32_t count, void* buffer,
                                     std::int32_t bufferSize, std::int32_t* received = nullptr);
  virtual std::int32_t WriteMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                   std::int32_t address, const void* data, std::int32_t count);
  virtual std::int32_t WlpCommand(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                  std::int32_t function, const void* data, std::int32_t dataLength,
                                  void* replyBuffer, std::int32_t* replyLength);
  virtual std::int32_t WlpCommandAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t function, const void* data, std::int32_t dataLength,
                                       void* context, TTransportCallback callback);
  virtual std::int32_t AppCommandAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t prefix, const void* command, std::int32_t length, void* context,
                                       TTransportCallback callback);
  virtual std::int32_t LinkTestAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                     void* context, TTransportCallback callback);
  virtual std::int32_t ReadVarAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                    std::int32_t sizeIndex, std::int32_t address, std::int32_t count, void* context,
                                    TTransportCallback callback);
  virtual std::int32_t WriteVarAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                     std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                     const void* data, std::int32_t dataSize, void* context,
                                     TTransportCallback callback);
  virtual std::int32_t ReadExtMemoryAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                          std::uint32_t address, std::int32_t count, void* context,
                                          TTransportCallback callback);
  virtual std::int32_t ReadMemoryAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t address, std::int32_t count, void* context,
                                       TTransportCallback callback);
  virtual std::int32_t WriteMemoryAsync(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                        std::int32_t address, const void* data, std::int32_t count, void* context,
                                        TTransportCallback callback);

  // ---- managed asynchronous requests: the reply is checked and copied, then
  // `onDone` runs once on the socket thread ----
  virtual std::int32_t BeginLinkTest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                     TAsyncDone onDone);
  virtual std::int32_t BeginReadMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                       std::int32_t address, std::int32_t count, void* buffer, TAsyncDone onDone);
  virtual std::int32_t BeginWriteMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                        std::int32_t address, std::int32_t count, const void* data,
                                        TAsyncDone onDone);
  virtual std::int32_t BeginReadExtMemory(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                          std::uint32_t address, std::int32_t count, void* buffer,
                                          TAsyncDone onDone);
  virtual std::int32_t BeginReadVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                    std::int32_t sizeIndex, std::int32_t address, std::int32_t count, void* buffer,
                                    TAsyncDone onDone);
  virtual std::int32_t BeginWriteVar(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                                     std::int32_t sizeIndex, std::int32_t address, std::int32_t count,
                                     const void* data, TAsyncDone onDone);

  // Carried in the protocol request packs; the device command requests set
  // them before each command on the thread that then sends.
  std::atomic<std::int32_t> connWord1{-1};
  std::atomic<std::int32_t> connWord2{-1};
  // The driver's application protocol; set by the owner before it sends.
  std::atomic<std::uint8_t> protocol{dpWlpQx};

 protected:
  bool InTurn(std::int32_t commandType, const void* body, const void* extData, std::int32_t extLength) const override;
  std::int32_t OnDriverStateNotify(TRemoteCommands& commands);
  std::int32_t OnDeviceStateNotify(TRemoteCommands& commands);

  // Script threads call the driver operations while notices arrive on the
  // window's thread.
  std::recursive_mutex m_driversLock;
  std::vector<DriverEntry> m_drivers;

 private:
  std::int32_t SendCall(const char* method, const std::function<void(TMarshallWriter&)>& write,
                        const std::function<void(TMarshallReader&)>& read);
  std::int32_t Notice(TRemoteCommands& commands, bool device);
  // Unregisters and drops the entries that a link break outdated, or all.
  void Purge(bool outdatedOnly);
  std::int32_t SyncProtocolRequest(std::int32_t priority, std::uint8_t* body, const void* extData,
                                   std::int32_t extLength, PoolMessage** reply);
  std::int32_t ReadRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                           std::int32_t function, std::uint32_t address, std::int32_t count, std::int32_t expected,
                           void* buffer, std::int32_t bufferSize, std::int32_t* received);
  std::int32_t WriteRequest(std::int32_t priority, std::int32_t driverId, std::int32_t deviceAddress,
                            std::int32_t function, std::int32_t address, std::int32_t count, const void* data,
                            std::int32_t byteCount, void* context, TTransportCallback callback);

  std::mutex m_listenersLock;
  std::vector<std::pair<const void*, std::function<void()>>> m_linkDownListeners;
};
