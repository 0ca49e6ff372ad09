// The remote calls the program serves to the clients of its listen port: files
// and items, field updates and monitor commands, behind a login. Everything
// here runs on the GUI thread; the window messages of the listen port's
// connections come in through HandleMessage.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "items/CustomXItem.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/RemoteCommands.h"

class TListenThread;
class TZelClientSocket;
class TDebugEventLogger;
struct PoolMessage;
struct TCommandPack;

namespace ServedError {
constexpr std::int32_t InvalidCommand = 20005;
constexpr std::int32_t LoginRefused = 20305;
constexpr std::int32_t AuthenticationRequired = 38531;
constexpr std::int32_t PathOutside = 38532;
constexpr std::int32_t WriteOutsideField = 38533;
constexpr std::int32_t TooManyLogins = 38534;
constexpr std::int32_t NotProjectItem = 38541;
}  // namespace ServedError

class TServedCalls {
 public:
  TServedCalls(TListenThread* listen, HWND window);
  ~TServedCalls();

  // Registers the login and the ten served calls.
  void RegisterAll();
  TRemoteCommands& Registry() { return m_registry; }

  // The login's check of a user name and its password; unset, every login is
  // refused. Failures count per peer address in the listen thread's limiter.
  std::function<bool(const AnsiString& user, const AnsiString& password)> CheckLogin;
  TDebugEventLogger* Log = nullptr;
  // Serves the window's messages of the listen port; false for others.
  bool HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam);
  // A request taken from its token: login, the login rule, then the handler.
  std::int32_t Serve(PoolMessage* message, std::int32_t clientId, std::uint32_t peer);
  bool IsLoggedIn(std::int32_t clientId) const;
  void ForgetClient(std::int32_t clientId);

  // 0 when the transport took the reply, else its refusal, which is logged
  // and counted apart from what was sent.
  std::int32_t SendReply(PoolMessage* message, std::int32_t code, std::int32_t length, std::uint8_t* data);
  std::int32_t RefusedReplies() const { return m_refused_replies; }
  std::int32_t ReleaseRequest(PoolMessage* message);

  std::int32_t OnGetRemoteFile(TRemoteCommands& r);
  std::int32_t OnSetRemoteFile(TRemoteCommands& r);
  std::int32_t OnGetRemoteItemByType(TRemoteCommands& r);
  std::int32_t OnGetRemoteItemByPath(TRemoteCommands& r);
  std::int32_t OnSetRemoteItemByType(TRemoteCommands& r);
  std::int32_t OnSetRemoteItemByPath(TRemoteCommands& r);
  std::int32_t OnSetRemoteItemById(TRemoteCommands& r);
  std::int32_t OnSetRemoteItemName(TRemoteCommands& r);
  std::int32_t OnNotifyItemFieldChange(TRemoteCommands& r);
  std::int32_t OnProcessMonitorCommand(TRemoteCommands& r);

  // Applies "field:offset:type:value" to the item; `text` is cut while parsing.
  static std::int32_t SetItemFieldFromText(ItemId id, char* text, std::int32_t& field);
  // The one rule of every call that changes an item from the network
  // (replace, rename, field, insert below, delete): only items of the open
  // project, never the environment's own (its preferences, the profiles, the
  // listen settings). 0, the call's error for a missing item, or NotProjectItem.
  static std::int32_t MayChange(ItemId id, std::int32_t missing);
  // Whether the item's root is of a project kind (what monitors hear of).
  static bool IsProjectItem(ItemId id);

  // A name a peer may use for a file: no folder part, no parent, no drive.
  static bool IsPlainFileName(const char* name);

  std::int32_t MaxTransfer = 16 * 1024 * 1024;

 private:
  struct Session {
    bool loggedIn = false;
  };
  // A refused login's answer, kept until its lock-out ends: the guesser waits
  // for it. Only the answer's pack is kept, never the request's message,
  // which belongs to a connection that may be gone by then.
  struct HeldReply {
    std::int32_t clientId;
    std::chrono::steady_clock::time_point due;
    std::array<std::uint8_t, 384> pack;
  };
  void HoldReply(PoolMessage* message, std::int32_t code, std::chrono::steady_clock::duration delay);
  void SendDueReplies();
  static void MakeReply(TCommandPack& pack, std::int32_t code, std::int32_t length);
  TZelClientSocket* CurrentClient(PoolMessage* message);
  std::int32_t Login(PoolMessage* message, std::int32_t clientId, std::uint32_t peer);
  std::int32_t ReplyItem(TRemoteCommands& r, TCustomXItem* item, std::int32_t error, std::int32_t form);
  std::int32_t ReplaceItem(TRemoteCommands& r, TCustomXItem* old, std::uint8_t* data, std::int32_t length,
                           std::int32_t form, std::int32_t error);
  std::int32_t OpenProject(const char* text);
  void FreeExtended(TRemoteCommands& r);
  void LogLine(const AnsiString& line, DWORD category);
  void NoteRefusedReply(const char* command, std::int32_t clientId, std::int32_t refusal);

  TListenThread* m_listen;
  std::int32_t m_refused_replies = 0;
  HWND m_window;
  TRemoteCommands m_registry;
  TMarshallReader m_reader;
  std::map<std::int32_t, Session> m_sessions;
  std::vector<HeldReply> m_held;
  std::int32_t m_current_client = 0;
  std::uint32_t m_current_peer = 0;
  char m_path_buffer[1024] = {};
};
