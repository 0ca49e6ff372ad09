// The calling contract between the program and the transport library
// libKV7ZelTransportN7.so. Both sides compile this header; the program calls
// the operations through the objects' tables, by position, so the order of the
// virtual operations below is part of the library's interface and must never
// change. The interfaces have no virtual destructor: TZelTransport's two
// destructor entries follow the 24 operations of IZelTransport.
#pragma once

#include <cstddef>
#include <cstdint>

#include "items/LittleEndian.h"
#include "transport/core/ServerRecord.h"
#include "sys/WinTypes.h"

class TDebugEventLogger;
class TMessagesManager;
struct MessagePlug;
struct PoolMessage;

// (context, message): 0 or a message id; 20004 means "not handled".
using MessageCallback = std::int32_t (*)(void* context, PoolMessage* message);

// Interface version of this header: major 1.
constexpr std::int32_t ZelInterfaceVersion = 1003;


class I_Unknown {
public:
  virtual I_Unknown* QueryInterface(const char* name) = 0;
  virtual void AddRef() = 0;
  virtual void Release() = 0;

protected:
  ~I_Unknown() = default;
};

class IZelTransport;

// Asked of the manager by name ("IZelWaitCut"), beside its own table, and not
// counted (no Release: it lives as long as the program's hold on the
// manager). The
// program's end cuts every synchronous request still waiting for its answer,
// and every later one, with ZelWaitCutResult, from any thread. An end must
// not wait for a device that answers late or a server that never speaks.
class IZelWaitCut : public I_Unknown {
public:
  virtual void CutWaits() = 0;

protected:
  ~IZelWaitCut() = default;
};
constexpr std::int32_t ZelWaitCutResult = 39404;

class IZelTransportManager : public I_Unknown {
public:
  virtual IZelTransport* CreateTransport(MessageCallback callback, void* data, const char* channelName) = 0;
  virtual void FreeAllTransports() = 0;
  virtual std::int32_t StartServerApp(const char* registryKey, const char* windowClass, const char* parameters,
                                      std::int32_t waitMs) = 0;
  virtual std::int32_t CloseServerApp(const char* windowClass) = 0;
  virtual void AttachMessagesManager(TMessagesManager* manager) = 0;
  virtual void CreateMessagesManager(std::int32_t priorities, std::int32_t messages, const char* poolName) = 0;
  virtual void ReleaseMessage(PoolMessage* message) = 0;
  virtual void SetLogger(TDebugEventLogger* logger) = 0;
  virtual void OpenLog(const char* fileName, HWND window, std::int32_t append) = 0;
  virtual void WriteLog(const char* text) = 0;
  virtual void EnableLogEvent(std::uint32_t categories, bool enable) = 0;
  virtual TDebugEventLogger* GetLogger() = 0;

protected:
  ~IZelTransportManager() = default;
};

class IZelTransport : public I_Unknown {
public:
  virtual void GetCounters(std::int32_t selector, std::int32_t* a, std::int32_t* b, std::int32_t* c) = 0;
  virtual std::int32_t SendToSocket(PoolMessage* message) = 0;
  virtual std::int32_t ReleaseSocketMessage(PoolMessage* message) = 0;
  virtual PoolMessage* NewSocketMessage(std::int32_t commandType, std::int32_t priority) = 0;
  virtual std::int32_t SendMessage(PoolMessage* message) = 0;
  virtual PoolMessage* ReceiveMessage() = 0;
  virtual std::int32_t ReleaseMessage(PoolMessage* message) = 0;
  virtual std::int32_t FreeExtendedData(PoolMessage* message) = 0;
  virtual std::int32_t Connect(const ServerRecord* server) = 0;
  virtual std::int32_t Disconnect() = 0;
  virtual std::int32_t GetConnectionState() = 0;
  virtual void OnStateEvent(std::int32_t event) = 0;
  virtual std::int32_t SyncRequest(PoolMessage* message, PoolMessage** answer) = 0;
  virtual std::int32_t AsyncRequest(PoolMessage* message, MessageCallback callback, void* context,
                                    std::int32_t timeoutMs) = 0;
  virtual std::int32_t RequestForReceiver(PoolMessage* message, std::int32_t receiverId, std::int32_t timeoutMs) = 0;
  virtual std::int32_t SetDefaultTimeout(std::int32_t timeoutMs) = 0;
  virtual std::int32_t RegisterCallback(std::int32_t commandType, MessageCallback callback, void* context) = 0;
  virtual std::int32_t UnregisterCallback(std::int32_t commandType) = 0;
  virtual std::int32_t AddReceiver(std::int32_t* id, MessagePlug* receiver) = 0;
  virtual std::int32_t RemoveReceiver(std::int32_t id) = 0;
  virtual std::int32_t PostToReceiver(std::int32_t id, PoolMessage* message) = 0;

protected:
  ~IZelTransport() = default;
};

// The library's one export.
using CreateInterfaceFunction = IZelTransportManager* (*)(const char* name, std::int32_t* version,
                                                         std::int32_t* error);
