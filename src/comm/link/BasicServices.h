// Remote calls that move project items and files between the program and the
// other side of its server connection: fetch an item by path into the tree,
// upload an item, forward a field notice, and receive the files the program
// asked for.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "comm/link/RpcServices.h"

class TBasicServices : public TRpcServices {
 public:
  using TFileReceivedEvent = std::function<void(std::int32_t result, const AnsiString& path)>;

  TBasicServices(TServerTransportManager* owner, HWND window, const AnsiString& channelName);
  ~TBasicServices() override;

  // Called after every file delivery with its outcome.
  virtual void DoRemoteFileReceived(std::int32_t result, const AnsiString& path);

  // The answer arrives later as "GetRemoteItemByPath_"; 0 when sent.
  std::int32_t GetRemoteItemByPath(const AnsiString& path, std::int32_t packed, std::int32_t priority);
  // Waits for the other side's answer and returns its result.
  std::int32_t SetRemoteItemById(std::int32_t itemId, std::int32_t packed, std::int32_t priority);
  std::int32_t NotifyItemFieldChange(std::int32_t itemId, const char* field);
  // Asks the other side for a file, delivered later into the user data folder
  // under `destinationName` (a plain name). A delivery is written only when it
  // answers a request made here.
  std::int32_t GetRemoteFile(const AnsiString& sourceFolder, const AnsiString& sourceName,
                             const AnsiString& destinationName, std::int32_t priority);

  // The transport callback of an item fetch, on the socket thread.
  static std::int32_t PostReplyCallback(void* context, PoolMessage* message);

  // One-shot: called for the next file delivery, then cleared.
  TFileReceivedEvent OnRemoteFileReceived;

 protected:
  std::int32_t OnGetRemoteFile(TRemoteCommands& commands);
  std::int32_t OnSetRemoteFile(TRemoteCommands& commands);
  std::int32_t OnGetRemoteItemByPath(TRemoteCommands& commands);
  std::int32_t OnRefreshRemoteItem(TRemoteCommands& commands);

 private:
  std::int32_t WriteDeliveredFile(TRemoteCommands& commands, AnsiString& path);

  // Destination names of the file requests still unanswered.
  std::multiset<std::string> m_requestedFiles;
};
