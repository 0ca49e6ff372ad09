/*
 * Answers the calls that remote peers make on this program: file transfer, reading and replacing
 * items, field changes and monitor commands. The window passes its messages to HandleMessage,
 * which takes a request out of its token and gives it to Serve; Serve handles a login itself and
 * sends other calls through the registry to their handlers once the connection is logged in. The
 * client id noted by Serve is shared state: SendReply, HoldReply and ReleaseRequest find the
 * connection by it. The handlers also share one parameter reader, which must be bound to the
 * call's parameters before anything is read. A handler ends by turning the request message into
 * the reply or by releasing it to its pool.
 */
#include "comm/link/ServedCalls.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "comm/link/ListenThread.h"
#include "comm/link/ZelClientSocket.h"
#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "core/ProjectFileManager.h"
#include "core/UserDataPaths.h"
#include "items/FileClassTypes.h"
#include "items/FixedText.h"
#include "items/ItemFields.h"
#include "items/ItemTypes.h"
#include "items/LoadedItems.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "sys/WindowTimers.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/NetAddress.h"

namespace fs = std::filesystem;

namespace {
// A text that fills its buffer to the last byte leaves no room for the
// terminator; the reader accepts it, the handlers must not.
void ReadTextTo(TMarshallReader& reader, char* buffer, std::int32_t size) {
  // Callers pass zero-filled buffers, so a last byte that is not zero can only come from the text:
  // a 64-byte buffer takes at most 63 bytes. The exception is of the reader's own type, so the
  // handlers catch both in one place.
  reader.GetStringTo(buffer, size);
  if (buffer[size - 1] != 0) {
    buffer[size - 1] = 0;
    throw MarshallException{"String does not fit its buffer", 15322};
  }
}
constexpr int kProjectFileClass = 8;
// A reply carries its length as a signed 32-bit number, so 2147483647 bytes is the most it can
// announce. OnGetRemoteFile lowers this further to MaxTransfer where that is smaller.
constexpr std::int64_t kLargestFile = 0x7FFFFFFF;
// "Logins from %s refused for %d s after %d failed attempts".
constexpr int kLoginsLockedOut = 38542;
// The window timer that sends held answers; its id is ours on that window.
constexpr UINT_PTR kHeldRepliesTimer = 0x4C53;

// Handlers of the calls that answer nothing: a request refused for want of a
// login is released rather than answered, as those calls never answer.
bool AnswersNothing(const char* name) {
  // Compared in upper case because Serve has already upper-cased the name; a name added here must
  // be written that way too.
  return std::strcmp(name, "NOTIFYITEMFIELDCHANGE") == 0 || std::strcmp(name, "PROCESSMONITORCOMMAND") == 0;
}

// Takes "AS?" alone or followed by a colon and more text, but not a longer name such as "AS?X".
bool IsLoginName(const char* name) { return std::strcmp(name, "AS?") == 0 || std::strncmp(name, "AS?:", 4) == 0; }

// Text of a folder with its trailing separator.
std::string WithSeparator(std::string folder) {
  // "a\b" becomes "a/b/". An empty folder stays empty: a lone "/" would turn the name appended to
  // it into a path from the root.
  for (char& c : folder)
    if (c == '\\') c = '/';
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// Whether `path`, links followed, lies inside `folder`.
bool Inside(const fs::path& folder, const fs::path& path) {
  // The folder must exist, while the tail of the path may be missing, as weakly_canonical allows.
  // A path that cannot be resolved counts as outside.
  std::error_code ec;
  const fs::path base = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path real = fs::weakly_canonical(path, ec);
  if (ec) return false;
  // Compared name by name rather than as text, so "/data/user2" does not pass for something inside
  // "/data/user".
  auto b = base.begin(), r = real.begin();
  for (; b != base.end(); ++b, ++r)
    if (r == real.end() || *b != *r) return false;
  // Names must be left over after the folder's own: the folder itself is not inside itself.
  return r != real.end();
}

std::uint8_t* AsBlock(char* document) { return reinterpret_cast<std::uint8_t*>(document); }
}  // namespace

// Neither pointer is owned. Both may be null, and the methods test them before use.
TServedCalls::TServedCalls(TListenThread* listen, HWND window) : m_listen(listen), m_window(window) {}

TServedCalls::~TServedCalls() {
  if (m_window && !m_held.empty()) KillTimer(m_window, kHeldRepliesTimer);
}

void TServedCalls::LogLine(const AnsiString& line, DWORD category) {
  if (Log) Log->Log(line, category);
}

// The login is missing here because Serve handles it ahead of the registry; so none of these
// handlers runs for a connection that has not logged in.
void TServedCalls::RegisterAll() {
  using H = RemoteCommandHandler;
  m_registry.Register("GetRemoteFile", H::Bind<&TServedCalls::OnGetRemoteFile>(this));
  m_registry.Register("SetRemoteFile", H::Bind<&TServedCalls::OnSetRemoteFile>(this));
  m_registry.Register("GetRemoteItemByType", H::Bind<&TServedCalls::OnGetRemoteItemByType>(this));
  m_registry.Register("GetRemoteItemByPath", H::Bind<&TServedCalls::OnGetRemoteItemByPath>(this));
  m_registry.Register("SetRemoteItemByType", H::Bind<&TServedCalls::OnSetRemoteItemByType>(this));
  m_registry.Register("SetRemoteItemByPath", H::Bind<&TServedCalls::OnSetRemoteItemByPath>(this));
  m_registry.Register("setRemoteItemById", H::Bind<&TServedCalls::OnSetRemoteItemById>(this));
  m_registry.Register("setRemoteItemName", H::Bind<&TServedCalls::OnSetRemoteItemName>(this));
  m_registry.Register("notifyItemFieldChange", H::Bind<&TServedCalls::OnNotifyItemFieldChange>(this));
  m_registry.Register("processMonitorCommand", H::Bind<&TServedCalls::OnProcessMonitorCommand>(this));
}

// Looks up without creating an entry. An entry alone proves nothing, since Login makes one before
// it has checked the password.
bool TServedCalls::IsLoggedIn(std::int32_t clientId) const {
  auto it = m_sessions.find(clientId);
  return it != m_sessions.end() && it->second.loggedIn;
}

// Must run when a connection closes: the id may later name another connection, which would
// otherwise inherit the login and the held replies. The timer is left alone here; the next
// SendDueReplies finds the list empty and stops it.
void TServedCalls::ForgetClient(std::int32_t clientId) {
  m_sessions.erase(clientId);
  std::erase_if(m_held, [clientId](const HeldReply& h) { return h.clientId == clientId; });
}

// Returns true when the message was one of those served here, and false to leave it to the
// window's other handling.
bool TServedCalls::HandleMessage(UINT msg, WPARAM wParam, LPARAM lParam) {
  switch (msg) {
    case ListenMsg::ClientPack: {
      // Taking the token makes this the owner, so the request object is freed on leaving the block
      // even when its connection is gone.
      std::unique_ptr<TServedRequest> request(
          static_cast<TServedRequest*>(payload_tokens::Take(TokenFromParam(wParam), pkServedRequest)));
      // A connection gone meanwhile took its pool, and the message with it.
      if (request && m_listen && m_listen->FindClient(request->ClientId, 0)) {
        // A refused reply raises this counter and also comes back as the result. With 4 before and
        // 5 after, the line is already in the log and is not written a second time.
        const std::int32_t refusedBefore = m_refused_replies;
        const std::int32_t r = Serve(request->Message, request->ClientId, request->PeerAddress);
        // A refused reply was said by its sender, naming the call.
        if (r != 0 && m_refused_replies == refusedBefore) {
          char line[300];
          std::snprintf(line, sizeof line, "WMS_REMOTE_COMMAND error = %s", GetMessageText(r).c_str());
          LogLine(line, 2);
        }
      }
      return true;
    }
    case ListenMsg::ClientDestroyed:
    case ListenMsg::ClientDisconnected:
      // The closing itself comes as ClientClosed, which drops the connection.
      return true;
    case ListenMsg::ClientConnected:
      // Every connection must log in: there is no anonymous server mode.
      if (m_listen)
        m_listen->SignalServerReady(static_cast<std::int32_t>(wParam), 0, GetAppInfo()->EnvVersion, 1);
      return true;
    case ListenMsg::ClientClosed: {
      // The id comes in lParam here, but in wParam for ClientConnected.
      const auto id = static_cast<std::int32_t>(lParam);
      ForgetClient(id);
      if (m_listen) m_listen->DropClient(id, m_listen->Port());
      if (m_window) PostMessage(m_window, ListenMsg::ListenRefresh, 0, 0);
      return true;
    }
    case WM_TIMER:
      // Other timers of the same window are not ours and go back to the caller.
      if (static_cast<UINT_PTR>(wParam) != kHeldRepliesTimer) return false;
      SendDueReplies();
      return true;
    case WM_SERVER_TEXT: {
      // Posted by OnNotifyItemFieldChange after a field was changed: wParam is the item's id, and
      // the text goes on to the registered clients as the peer sent it.
      std::unique_ptr<TTextPayload> text(
          static_cast<TTextPayload*>(payload_tokens::Take(TokenFromParam(lParam), pkFieldChangeText)));
      if (text && m_listen)
        m_listen->SendMonitorCommand(AllRegisteredClients, static_cast<std::int32_t>(wParam), text->Text.c_str());
      return true;
    }
    default:
      return false;
  }
}

TZelClientSocket* TServedCalls::CurrentClient(PoolMessage*) {
  // By the id kept at the start of the request: a handler may have closed the
  // connection, and its pool holds the message.
  return m_listen ? m_listen->FindClient(m_current_client, 0) : nullptr;
}

// Takes one request from its name to its answer. The client id is noted first because each way of
// answering or releasing below looks the connection up by it.
std::int32_t TServedCalls::Serve(PoolMessage* message, std::int32_t clientId, std::uint32_t peer) {
  m_current_client = clientId;
  m_current_peer = peer;
  message->argument = clientId;
  TCommandPack& pack = *AsCommandPack(message->Payload());
  // One byte longer than the pack's field, so that a name filling the field still ends in a zero.
  char name[CommandTextSize + 1] = {};
  std::memcpy(name, pack.commandText, CommandTextSize);
  // Plain ASCII letters only, so the result does not depend on the locale.
  for (char* c = name; *c; ++c)
    if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
  // Answered under the upper-cased name, as a dispatched call is.
  std::memcpy(pack.commandText, name, CommandTextSize);
  // Has to come before the login check, or no connection could ever log in.
  if (IsLoginName(name)) return Login(message, clientId, peer);
  if (!IsLoggedIn(clientId)) {
    // The data block that came with a refused request is dropped unread.
    delete[] message->extendedData;
    message->extendedData = nullptr;
    message->extendedLength = 0;
    if (AnswersNothing(name)) {
      ReleaseRequest(message);
      return ServedError::AuthenticationRequired;
    }
    SendReply(message, ServedError::AuthenticationRequired, 0, nullptr);
    return ServedError::AuthenticationRequired;
  }
  const std::int32_t r = m_registry.Dispatch(message);
  // No handler took the call, so the message is still here to be answered. In the other case the
  // handler has already answered or released it, and it must not be touched again.
  if (r == TRemoteCommands::NotProcessed) {
    FreeExtended(m_registry);
    SendReply(message, ServedError::InvalidCommand, 0, nullptr);
    return ServedError::InvalidCommand;
  }
  return r;
}

// Checks user and password and marks the session as logged in. A wrong login is answered at once
// until the limiter sets a lock-out; the attempt that sets it gets its answer when the lock-out is
// over, and attempts made meanwhile are refused and their connection dropped.
std::int32_t TServedCalls::Login(PoolMessage* message, std::int32_t clientId, std::uint32_t peer) {
  TCommandPack& pack = *AsCommandPack(message->Payload());
  // Whatever followed the three characters is cut off, so the reply's name is "AS?_" for each form
  // of the login.
  std::memset(pack.commandText, 0, CommandTextSize);
  std::memcpy(pack.commandText, "AS?", 3);
  // A login does not pass through Dispatch, so the registry is pointed at this message by hand
  // before FreeExtended asks it for the data block.
  m_registry.m_message = message;
  FreeExtended(m_registry);
  // Creates the entry when there is none. ForgetClient erases it again, so this reference must not
  // be used after that call.
  Session& s = m_sessions[clientId];
  // A repeated login on a logged-in connection succeeds without its user and password being read,
  // and without the limiter being told.
  if (s.loggedIn) return SendReply(message, 0, 0, nullptr);
  TLoginLimiter* limiter = m_listen ? &m_listen->Logins() : nullptr;
  const TZelClientSocket* client = m_listen ? m_listen->FindClient(clientId, 0) : nullptr;
  // Without a client object the bare address from the request stands for the peer.
  const TLoginPeer from = client ? client->LoginPeer() : AddressPeer(peer);
  // A locked-out peer is not even asked: its right password fails too, so
  // that no guess is checked before the lock-out ends.
  if (limiter && limiter->LockedFor(from) > TLoginLimiter::Clock::duration::zero()) {
    // The order matters: DropClient takes the connection, and with its pool the message, so the
    // refusal has to be handed over first.
    SendReply(message, ServedError::TooManyLogins, 0, nullptr);
    ForgetClient(clientId);
    if (m_listen) m_listen->DropClient(clientId, m_listen->Port());
    return ServedError::TooManyLogins;
  }
  // Both stay null until read. A pack that breaks off after the user leaves the password null, and
  // the clean-up below still holds.
  char* user = nullptr;
  char* password = nullptr;
  std::int32_t error = 0;
  try {
    m_reader.Bind(pack.params, CommandParamsSize);
    m_reader.GetString(user);
    m_reader.GetString(password);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  // A missing user, a missing password or no CheckLogin installed all end as a refused login, so a
  // program that sets no check lets nobody in.
  if (error == 0)
    error = user && password && CheckLogin && CheckLogin(user, password) ? 0 : ServedError::LoginRefused;
  if (password) {
    // The password is no longer needed in memory.
    std::memset(password, 0, std::strlen(password));
    std::free(password);
  }
  std::free(user);
  if (error == 0) {
    s.loggedIn = true;
    if (limiter) limiter->Succeeded(from);
    return SendReply(message, 0, 0, nullptr);
  }
  // A pack that could not be read counts as a failed attempt just as a wrong password does.
  const TLoginLimiter::Failure failure = limiter ? limiter->Failed(from) : TLoginLimiter::Failure{};
  if (failure.lockout <= TLoginLimiter::Clock::duration::zero()) {
    SendReply(message, error, 0, nullptr);
    return error;
  }
  // One line per lock-out: the attempts it refuses are not checked, so they
  // log nothing.
  const auto seconds = std::chrono::ceil<std::chrono::seconds>(failure.lockout).count();
  char line[300];
  // The catalogue's text is the format itself: it must keep one text and two whole numbers, in
  // this order.
  std::snprintf(line, sizeof line, GetMessageText(kLoginsLockedOut).c_str(), FromOsPath(LoginPeerText(from)).c_str(),
                static_cast<int>(seconds), failure.failures);
  LogLine(line, 2);
  HoldReply(message, error, failure.lockout);
  return error;
}

// Turns a request's pack into its reply in place: "GETREMOTEFILE" becomes "GETREMOTEFILE_", with
// the code and the length of the data that follows.
void TServedCalls::MakeReply(TCommandPack& pack, std::int32_t code, std::int32_t length) {
  // A name of 31 characters (refused at registration, but a peer may send
  // one) leaves no room for the "_" and the terminator.
  std::size_t n = strnlen(pack.commandText, CommandTextSize);
  // In a 32-byte field a name of 31 characters keeps 30, the "_" goes to index 30 and the
  // terminator to index 31.
  if (n > CommandTextSize - 2) n = CommandTextSize - 2;
  pack.commandText[n] = '_';
  pack.commandText[n + 1] = 0;
  pack.extendedLength = length;
  pack.returnCode = code;
}

// Keeps a finished reply to be sent after `delay`. Just the pack is kept, so the request does not
// occupy its connection's pool while the reply waits.
void TServedCalls::HoldReply(PoolMessage* message, std::int32_t code, std::chrono::steady_clock::duration delay) {
  static_assert(sizeof(HeldReply::pack) == CommandPackSize);
  HeldReply held{m_current_client, std::chrono::steady_clock::now() + delay, {}};
  TCommandPack& pack = *AsCommandPack(message->Payload());
  MakeReply(pack, code, 0);
  // Copied before the release, after which the message belongs to the pool again.
  std::memcpy(held.pack.data(), &pack, CommandPackSize);
  ReleaseRequest(message);
  m_held.push_back(held);
  // Setting a timer again under the same window and id replaces it, so one timer serves all held
  // replies. It ticks about every 10 ms: a reply leaves at the first tick after its time, not
  // before it.
  if (m_window) SetTimer(m_window, kHeldRepliesTimer, 10, nullptr);
}

void TServedCalls::SendDueReplies() {
  const auto now = std::chrono::steady_clock::now();
  std::vector<HeldReply> due;
  // Due replies leave the list before any is sent, so each is tried once, even when its connection
  // is gone or the sending is refused.
  std::erase_if(m_held, [&](const HeldReply& h) {
    if (now < h.due) return false;
    due.push_back(h);
    return true;
  });
  // Also stops the timer when ForgetClient has emptied the list since the last tick.
  if (m_held.empty() && m_window) KillTimer(m_window, kHeldRepliesTimer);
  for (const HeldReply& h : due) {
    // A connection gone meanwhile gets nothing; its id now names no one or
    // another connection, which an unasked answer does not harm.
    TZelClientSocket* client = m_listen ? m_listen->FindClient(h.clientId, 0) : nullptr;
    if (!client) continue;
    const TCommandPack& pack = *AsCommandPack(h.pack.data());
    // The request's message was released when the reply was held, so a new one is taken from the
    // client's pool. If the pool gives none, the reply is dropped.
    PoolMessage* m = TMessagesManager::NewMessage(client->Plug(), pack.priority, 0);
    if (!m) continue;
    std::memcpy(m->Payload(), h.pack.data(), CommandPackSize);
    m->payloadLength = CommandPackSize;
    m->type = ClientPlug::SendPack;
    // The held pack is already a reply, so a refusal is logged under the name with its "_", unlike
    // in SendReply.
    char command[CommandTextSize + 1] = {};
    std::memcpy(command, pack.commandText, CommandTextSize);
    if (const std::int32_t sent = m_listen->SendToClient(client, m)) NoteRefusedReply(command, h.clientId, sent);
  }
}

// Answers with the request's own message and takes over `data`, which must come from new[]. The
// result is the transport's, not `code`: a handler that told its peer of an error still returns 0
// when the reply went out.
std::int32_t TServedCalls::SendReply(PoolMessage* message, std::int32_t code, std::int32_t length,
                                     std::uint8_t* data) {
  TCommandPack& pack = *AsCommandPack(message->Payload());
  // Copied before MakeReply appends the "_", so that a refusal is logged under the call's own
  // name.
  char command[CommandTextSize + 1] = {};
  std::memcpy(command, pack.commandText, CommandTextSize);
  MakeReply(pack, code, data ? length : 0);
  TZelClientSocket* client = CurrentClient(message);
  // Nobody is left to answer, which is no error; the data was handed over to this method, so it is
  // freed here.
  if (!client) {
    delete[] data;
    return 0;
  }
  // The request's block gives way to the reply's. A handler that still needs what the peer sent
  // must have detached it before answering.
  delete[] message->extendedData;
  message->extendedData = data;
  message->extendedLength = data ? length : 0;
  message->type = ClientPlug::SendPack;
  const std::int32_t clientId = m_current_client;
  const std::int32_t sent = m_listen->SendToClient(client, message);
  if (sent != 0) NoteRefusedReply(command, clientId, sent);
  return sent;
}

void TServedCalls::NoteRefusedReply(const char* command, std::int32_t clientId, std::int32_t refusal) {
  // A reply the transport refused (its pool past the overflow threshold, the
  // connection closing) never reaches the peer, which waits for it in vain:
  // said here, and answered to the caller, never counted as sent.
  ++m_refused_replies;
  char line[300];
  std::snprintf(line, sizeof line, "Reply to %s for client %d not sent: %s", command, clientId,
                GetMessageText(refusal).c_str());
  LogLine(line, 2);
}

// Gives back a message that gets no reply. When the connection is gone its pool went with it, so
// there is nothing left to release and -1 is returned.
std::int32_t TServedCalls::ReleaseRequest(PoolMessage* message) {
  TZelClientSocket* client = CurrentClient(message);
  if (!client) return -1;
  return TMessagesManager::ReleaseMessage(client->Plug(), message);
}

// Detaching passes the ownership to the caller, so the block is freed once; without a block,
// delete[] of null does nothing.
void TServedCalls::FreeExtended(TRemoteCommands& r) {
  std::int32_t length = 0;
  delete[] r.DetachExtendedData(length);
}

// Accepts one name without any folder part: "a.txt" passes, while "..", "sub/a.txt", "sub\a.txt"
// and "C:a.txt" do not. Null and empty names are refused too.
bool TServedCalls::IsPlainFileName(const char* name) {
  if (!name || !*name) return false;
  if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) return false;
  if (std::strpbrk(name, "/\\")) return false;
  if (std::strchr(name, ':')) return false;  // a drive letter, or a stream name
  return true;
}

// ---------------------------------------------------------------- files

std::int32_t TServedCalls::OnGetRemoteFile(TRemoteCommands& r) {
  // Null until read, as a failed read jumps past the rest; the frees below accept null.
  char* folder = nullptr;
  char* name = nullptr;
  std::int32_t error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetString(folder);
    m_reader.GetString(name);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  std::string base;
  if (error == 0) {
    // Only the three named folders: a folder text of the peer's own would let
    // it read any file the program can.
    if (!folder || folder[0] != '#') {
      error = -1;
    } else {
      int err = 0;
      // The character after the "#" alone decides, and what follows it is ignored. A lone "#"
      // finds the terminator here and ends in the default case.
      switch (folder[1]) {
        case 'A': base = GetAppPaths()->GetAppDataFolder(err, false); break;
        case 'U': base = GetAppPaths()->GetUserDataFolder(err, false); break;
        case 'B': base = GetExeFolder(); break;
        default: err = -1; break;
      }
      error = err;
    }
  }
  std::string path;
  if (error == 0) {
    if (!IsPlainFileName(name)) {
      error = ServedError::PathOutside;
    } else {
      // The folder and the name are the program's texts; the checks below
      // look at the OS's names.
      path = ToOsPath(WithSeparator(base) + name);
      std::error_code ec;
      // A plain name can still be a link. Inside follows it, so a link in the folder that leads
      // elsewhere is refused although its name passed.
      if (!fs::exists(path, ec))
        error = 15471;
      else if (!Inside(ToOsPath(base), path))
        error = ServedError::PathOutside;
    }
  }
  // Logged before the name is freed; the name may be null here, when the pack held none.
  if (error == ServedError::PathOutside) {
    char line[600];
    std::snprintf(line, sizeof line, GetMessageText(ServedError::PathOutside).c_str(), name ? name : "");
    LogLine(line, 2);
  }
  std::free(folder);
  std::free(name);
  std::uint8_t* buffer = nullptr;
  std::int64_t size = 0;
  if (error == 0) {
    // Through the one reader: a FIFO or a device planted in the folder is
    // refused at once instead of holding the listen thread. Straight into the
    // reply's block: a zero-filled string copied into it faulted in two large
    // blocks for every file sent.
    std::unique_ptr<std::uint8_t[]> bytes;
    std::size_t read = 0;
    int osError = 0;
    // With this limit the size always fits the 32-bit length of the reply, so the cast at the end
    // cuts nothing.
    const std::uint64_t limit = static_cast<std::uint64_t>(std::min<std::int64_t>(kLargestFile, MaxTransfer));
    switch (ReadOsInputBlock(path, bytes, read, osError, limit)) {
      case TInputFailure::None: break;
      case TInputFailure::Unreadable: error = 15473; break;
      case TInputFailure::TooLarge: error = 15477; break;
      default: error = 15471; break;
    }
    // An empty file is reported as an error rather than sent as a reply without data.
    if (error == 0 && read == 0) error = 15480;
    if (error == 0) {
      size = static_cast<std::int64_t>(read);
      // From here the block belongs to the reply, and SendReply frees it or passes it on.
      buffer = bytes.release();
    }
  }
  return SendReply(r.m_message, error, buffer ? static_cast<std::int32_t>(size) : 0, buffer);
}

std::int32_t TServedCalls::OnSetRemoteFile(TRemoteCommands& r) {
  char* name = nullptr;
  std::int32_t error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetString(name);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  std::int32_t length = 0;
  // Taken over before any check, so that the peer's data is freed however the call ends.
  std::unique_ptr<std::uint8_t[]> data(r.DetachExtendedData(length));
  std::string base;
  if (error == 0 && !IsPlainFileName(name)) error = ServedError::PathOutside;
  if (error == 0) {
    int err = 0;
    // The peer gives a name but no folder: whatever it sends lands in the user data folder.
    base = GetAppPaths()->GetUserDataFolder(err, false);
    error = err;
  }
  if (error == 0) {
    // Through the replacing writer: a transfer that fails half-way leaves the
    // old file as it was, and a link of that name is replaced rather than
    // followed.
    const AnsiString target = WithSeparator(base) + name;
    const TReplaceError written = ReplaceFileContents(target, data.get(), static_cast<std::size_t>(length), true);
    // A failure while writing has its own code; every other failure of the writer is told as
    // 15472.
    if (written == TReplaceError::Write) error = 15474;
    else if (written != TReplaceError::None) error = 15472;
  }
  std::free(name);
  return SendReply(r.m_message, error, 0, nullptr);
}

// ---------------------------------------------------------------- items

std::int32_t TServedCalls::ReplyItem(TRemoteCommands& r, TCustomXItem* item, std::int32_t error, std::int32_t form) {
  // Common end of the two calls that read an item. An error found earlier wins; without one, a
  // missing item becomes 15455 and a failed save 15456.
  char* document = nullptr;
  int length = 0;
  if (error == 0 && !item) error = 15455;
  if (error == 0) {
    TAppInfo* info = GetAppInfo();
    // A list of one: the document holds the asked item as its single entry.
    const TItemList list{item};
    document = GetProjectFileManager()->SaveItemsToBuffer(info->DocRootTextId, info->AppNameTextId,
                                                          info->EnvVersion, &list, length, form != 0);
    if (!document) error = 15456;
  }
  // The saved document itself becomes the reply's block without a copy, so it must not be freed
  // here.
  return SendReply(r.m_message, error, document ? length : 0, AsBlock(document));
}

std::int32_t TServedCalls::OnGetRemoteItemByType(TRemoteCommands& r) {
  std::int32_t type = 0, form = 0, error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetInt(type);
    m_reader.GetInt(form);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  // After a failed read the type is not valid and nothing is looked up; ReplyItem then reports the
  // read's error, not a missing item.
  TCustomXItem* item = error ? nullptr : FindItemById(LoadedItems().FindIdOfType(type));
  return ReplyItem(r, item, error, form);
}

std::int32_t TServedCalls::OnGetRemoteItemByPath(TRemoteCommands& r) {
  char path[CommandParamsSize] = {};
  std::int32_t form = 0, error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    ReadTextTo(m_reader, path, sizeof path);
    m_reader.GetInt(form);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  TCustomXItem* item = error ? nullptr : LoadedItems().FindItemByPath(path);
  return ReplyItem(r, item, error, form);
}

std::int32_t TServedCalls::ReplaceItem(TRemoteCommands& r, TCustomXItem* old, std::uint8_t* data,
                                       std::int32_t length, std::int32_t form, std::int32_t error) {
  // Takes over the block at once, so each refusal below frees it as well.
  std::unique_ptr<std::uint8_t[]> owned(data);
  if (error == 0 && !old) error = 15443;
  // Reads old->Id, so it must stay behind the null check above.
  if (error == 0) error = MayChange(old->Id, 15443);
  TItemList list;
  if (error == 0)
    error = GetProjectFileManager()->LoadItemsFromBuffer(reinterpret_cast<const char*>(data), length, &list,
                                                         form != 0);
  if (error == 0 && list.empty()) error = 15443;
  // Null goes together with an error set above, so the code that runs with no error may use `repl`
  // freely.
  TCustomXItem* repl = list.empty() ? nullptr : list.front();
  // An item of another kind in its place could be a root the environment
  // reads as its own.
  if (error == 0 && repl->TypeId != old->TypeId) error = 15443;
  if (error == 0 && list.size() > 1) LogLine("Replacing item: items after the first of the document ignored", 2);
  if (error == 0) {
    TCustomXItem* parent = old->Parent;
    if (parent) {
      // Checked before the old item leaves, so that a refused replacement
      // leaves the tree as it was.
      TCustomXItem* clash = parent->FindChildByName(repl->Name);
      // The old item usually has the same name, which is no clash. Replacing "A" by "B" beside
      // another "B" is refused with 15442, unless the parent allows duplicate names.
      if (clash && clash != old && !parent->AllowDuplicateNames) {
        error = 15442;
      } else {
        // The old item leaves first, so its own name does not stand in the way of the new one.
        old->DetachFromParent();
        error = parent->AddItem(repl);
        if (error != 0) {
          // The parent refused the new item, so the old one goes back under it; the new one is
          // still in the list and is deleted at the end.
          parent->InsertChild(old);
        } else {
          // The parent owns the new item now. It must leave the list, or the loop at the end would
          // delete it out of the tree.
          list.erase(list.begin());
          delete old;
        }
      }
    } else {
      TLoadedItems& loaded = LoadedItems();
      // An item without a parent is replaced only if it is the very root registered for its type,
      // since it is removed and added by type below.
      if (loaded.FindRootIdOfType(old->TypeId) != old->Id) {
        error = 15443;
      } else {
        loaded.RemoveType(old->TypeId);
        delete old;
        loaded.Add(repl->Id);
        list.erase(list.begin());
      }
    }
  }
  // What is still listed was not adopted: the entries after the first and, after a failure, the
  // replacement itself.
  for (TCustomXItem* item : list) delete item;
  return SendReply(r.m_message, error, 0, nullptr);
}

std::int32_t TServedCalls::OnSetRemoteItemByType(TRemoteCommands& r) {
  std::int32_t type = 0, form = 0, error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetInt(type);
    m_reader.GetInt(form);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  std::int32_t length = 0;
  // ReplaceItem becomes the owner and must be called even after a failed read, or the block would
  // leak.
  std::uint8_t* data = r.DetachExtendedData(length);
  TCustomXItem* old = error ? nullptr : FindItemById(LoadedItems().FindIdOfType(type));
  return ReplaceItem(r, old, data, length, form, error);
}

std::int32_t TServedCalls::OnSetRemoteItemByPath(TRemoteCommands& r) {
  std::int32_t length = 0;
  std::uint8_t* data = r.DetachExtendedData(length);
  char path[CommandParamsSize] = {};
  std::int32_t form = 0, error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    ReadTextTo(m_reader, path, sizeof path);
    m_reader.GetInt(form);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  // A path that leads nowhere gives null, which ReplaceItem answers with 15443.
  TCustomXItem* old = error ? nullptr : LoadedItems().FindItemByPath(path);
  return ReplaceItem(r, old, data, length, form, error);
}

std::int32_t TServedCalls::OnSetRemoteItemById(TRemoteCommands& r) {
  std::int32_t length = 0;
  std::uint8_t* data = r.DetachExtendedData(length);
  std::int32_t id = 0, form = 0, error = 0;
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetInt(id);
    m_reader.GetInt(form);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  TCustomXItem* old = error ? nullptr : FindItemById(id);
  return ReplaceItem(r, old, data, length, form, error);
}

std::int32_t TServedCalls::OnSetRemoteItemName(TRemoteCommands& r) {
  std::int32_t id = 0, error = 0;
  // Room for a name of 63 bytes; a longer one is refused with an error, not cut.
  char name[64] = {};
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetInt(id);
    ReadTextTo(m_reader, name, sizeof name);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  FreeExtended(r);
  // Also proves that the item exists, which the next step relies on when it uses the lookup's
  // result unchecked.
  if (error == 0) error = MayChange(id, 15443);
  if (error == 0) FindItemById(id)->SetName(name);
  return SendReply(r.m_message, error, 0, nullptr);
}

// ---------------------------------------------------------------- fields

bool TServedCalls::IsProjectItem(ItemId id) {
  // The kind of the topmost ancestor decides, not the item's own, so an item deep in a tree
  // follows the root it hangs from.
  TCustomXItem* root = FindItemById(id);
  if (!root) return false;
  while (root->Parent) root = root->Parent;
  return ItemTypes().HasFlag0(root->TypeId);
}

// Gate for changes by a peer; 0 means allowed. `missing` is the code for an unknown item, as
// callers report that with different numbers. Without an open project everything is refused.
std::int32_t TServedCalls::MayChange(ItemId id, std::int32_t missing) {
  if (!FindItemById(id)) return missing;
  // The environment's own settings choose the listen address and the paths
  // scripts run from: no peer may change them, whatever the route.
  if (!GetProjectFileManager()->ProjectOpen || !IsProjectItem(id)) return ServedError::NotProjectItem;
  return 0;
}

// Carries out one change written as "field:offset:type:value": "5:8:I:42" puts the number 42 at
// offset 8 in field 5. The text is cut up in place, so a caller that needs it whole must copy it
// first.
std::int32_t TServedCalls::SetItemFieldFromText(ItemId id, char* text, std::int32_t& field) {
  TCustomXItem* item = FindItemById(id);
  if (!item) return 15441;
  char* first = std::strchr(text, ':');
  if (!first) return 15450;
  *first = 0;
  // Handed out before the checks, because the caller announces the field even for the result
  // 15457.
  field = std::atoi(text);
  if (const std::int32_t refused = MayChange(id, 15441)) return refused;
  auto* access = dynamic_cast<TItemFieldAccess*>(item);
  if (!access) return ServedError::WriteOutsideField;
  void* storage = access->GetFieldData(field);
  std::size_t bytes = 0;
  FieldKind kind = FieldKind::Bytes;
  if (!storage) return 15450;
  if (!access->GetFieldExtent(field, bytes, kind)) return ServedError::WriteOutsideField;
  // Offsets in the text count from the same origin as this start, not from the field itself.
  const std::size_t start = access->GetFieldStart(field);
  char* offsetText = first + 1;
  char* second = std::strchr(offsetText, ':');
  if (!second) return 15450;
  *second = 0;
  char* end = nullptr;
  long offset = std::strtol(offsetText, &end, 10);
  // Without digits the offset becomes -1 and the text counts as malformed; other negative offsets
  // are refused further down as outside the field.
  if (end == offsetText) offset = -1;
  if (offset == -1) return 15450;
  const char type = second[1];
  // The first test keeps the second from reading past the end of the text. The colon after the
  // letter is the last one looked at, so the value may contain colons itself.
  if (type == 0 || second[2] != ':') return 15450;
  const char* value = second + 3;
  const bool integral = kind == FieldKind::Int || kind == FieldKind::Bool;
  // Number of bytes the value will take; it stays 0 for the texts that are assigned whole.
  std::size_t width = 0;
  switch (type) {
    // Decimal or hexadecimal whole number. An integer field is written in its full size, so just
    // its start passes the range check; a plain byte field takes four bytes at any offset where
    // they fit.
    case 'I':
    case 'H':
      // Narrow integer storage takes the value in its own width, never four bytes.
      if (integral)
        width = bytes;
      else if (kind == FieldKind::Bytes)
        width = 4;
      else
        return ServedError::WriteOutsideField;
      break;
    case 'R':
      if (kind != FieldKind::Double && kind != FieldKind::Bytes) return ServedError::WriteOutsideField;
      width = 8;
      break;
    case 'C':
      if (kind == FieldKind::FixedText) break;
      if (kind != FieldKind::CharArray && kind != FieldKind::Bytes) return ServedError::WriteOutsideField;
      // The terminator is stored too: "abc" needs four bytes.
      width = std::strlen(value) + 1;
      break;
    case 'A':
    case 'F':
      if (kind != FieldKind::Text) return ServedError::WriteOutsideField;
      break;
    // Writes nothing, but its code tells OnNotifyItemFieldChange to announce the field all the
    // same.
    case 'E': return 15457;
    default: return 15450;
  }
  if (offset < 0 || static_cast<std::size_t>(offset) < start) return ServedError::WriteOutsideField;
  const std::size_t within = static_cast<std::size_t>(offset) - start;
  // For a field starting at 8 with 4 bytes, offset 10 gives 2: two bytes fit, four do not. Testing
  // `within` first keeps the subtraction from wrapping below zero. Texts are replaced whole, so
  // they accept no offset but the start.
  if (kind == FieldKind::Text || kind == FieldKind::FixedText ? within != 0
                                                              : (within > bytes || width > bytes - within))
    return ServedError::WriteOutsideField;
  // A record's text field takes the text whole, within the limit its row
  // holds for the user too; never its bytes cut to the field.
  if (kind == FieldKind::FixedText) {
    // The limit counts characters, not bytes. A text over it is refused before anything is
    // written.
    if (FixedTextCharacters(value) > access->GetFieldLimit(field)) return 15458;
    TFixedTextRef::InRecord(storage, 0, bytes, access->GetFieldLimit(field)).Set(value);
    item->SetModified(true);
    return 0;
  }
  auto* at = static_cast<std::uint8_t*>(storage) + within;
  // Copies bytes instead of assigning through a pointer, as an offset into a byte field need not
  // be aligned. A narrow field keeps the low bits: 300 stored in one byte becomes 44.
  auto storeInt = [&](std::uint32_t v) {
    // Any number but 0 is stored as a proper true, so 2 does not end up as the byte 2 in a bool.
    if (kind == FieldKind::Bool) {
      const bool b = v != 0;
      std::memcpy(at, &b, sizeof b);
    } else if (width == 1) {
      const auto n = static_cast<std::uint8_t>(v);
      std::memcpy(at, &n, 1);
    } else if (width == 2) {
      const auto n = static_cast<std::uint16_t>(v);
      std::memcpy(at, &n, 2);
    } else {
      std::memcpy(at, &v, 4);
    }
  };
  switch (type) {
    case 'I': {
      int v = 0;
      // A value that does not start with a number changes nothing and is refused.
      if (std::sscanf(value, "%d", &v) != 1) return 15458;
      storeInt(static_cast<std::uint32_t>(v));
      break;
    }
    case 'H': {
      unsigned v = 0;
      if (std::sscanf(value, "%x", &v) != 1) return 15458;
      storeInt(v);
      break;
    }
    case 'R': {
      float f = 0;
      if (std::sscanf(value, "%f", &f) != 1) return 15458;
      const double d = f;
      std::memcpy(at, &d, 8);
      break;
    }
    case 'C':
      std::memcpy(at, value, width);
      break;
    // Reached by 'A' and 'F' alone, and the check above let them through for text fields only, so
    // the storage is a string object.
    default:
      *static_cast<AnsiString*>(storage) = value;
      break;
  }
  item->SetModified(true);
  return 0;
}

std::int32_t TServedCalls::OnNotifyItemFieldChange(TRemoteCommands& r) {
  std::int32_t id = 0, error = 0, field = 0;
  char text[CommandParamsSize] = {};
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    m_reader.GetInt(id);
    ReadTextTo(m_reader, text, sizeof text);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  PoolMessage* message = r.m_message;
  FreeExtended(r);
  if (error == 0) {
    // SetItemFieldFromText cuts the text at its colons, so the whole of it is kept for the other
    // clients.
    const AnsiString kept = text;
    error = SetItemFieldFromText(id, text, field);
    if (error == 0 && m_window) {
      const TPayloadToken token = payload_tokens::Put(new TTextPayload(pkFieldChangeText, kept));
      // If the post fails nobody will take the token, so the payload is taken back and freed here.
      if (!PostMessage(m_window, WM_SERVER_TEXT, static_cast<WPARAM>(id), TokenToLParam(token)))
        delete payload_tokens::Take(token, pkFieldChangeText);
    }
    // 15457 comes from the type 'E', which changes nothing itself but still has the window told
    // about the field.
    if ((error == 0 || error == 15457) && m_window)
      PostMessage(m_window, WM_ITEM_CHANGED, static_cast<WPARAM>(field), static_cast<LPARAM>(id));
  }
  // This call has no reply, so the message goes straight back to the pool. Its data is not used
  // after this.
  const std::int32_t released = ReleaseRequest(message);
  return error != 0 ? error : released;
}

std::int32_t TServedCalls::OpenProject(const char* text) {
  // Only a project file below the user data folder: the peer names a project
  // it placed there, never a path of its choice.
  const AnsiString ext = FileClassTypes().GetExtension(kProjectFileClass);
  // Refuses an empty text, one that starts at the root and one with a colon anywhere, before a
  // full path is built from it.
  if (!*text || std::strchr(text, ':') || text[0] == '/' || text[0] == '\\') return ServedError::PathOutside;
  AnsiString full;
  if (UserDataPath(text, full) != 0) return ServedError::PathOutside;
  std::string f = full;
  for (char& c : f)
    if (c == '\\') c = '/';
  int err = 0;
  const std::string base = GetAppPaths()->GetUserDataFolder(err, false);
  // Inside also resolves "..", so "sub/../../x" does not get out of the folder. An empty extension
  // is refused because each file name would match it in the next check.
  if (err != 0 || ext.empty() || !Inside(base, f)) return ServedError::PathOutside;
  // The length is compared first, since the pointer to the last characters would otherwise start
  // before the text. Upper and lower case count as the same.
  if (f.size() < ext.size() || strcasecmp(f.c_str() + f.size() - ext.size(), ext.c_str()) != 0)
    return ServedError::PathOutside;
  // A path the buffer cannot hold would open another file cut from it.
  if (f.size() >= sizeof m_path_buffer) return ServedError::PathOutside;
  std::memcpy(m_path_buffer, f.c_str(), f.size() + 1);
  if (!m_window) return -1;
  auto* payload = new TTextPayload(pkProjectPath, m_path_buffer);
  const TPayloadToken token = payload_tokens::Lend(payload);
  // SendMessage returns after the window has handled the message, so the payload is merely lent
  // and freed here, unlike the posted ones, which their receiver frees.
  const auto result = static_cast<std::int32_t>(SendMessage(m_window, WM_OPEN_PROJECT_FILE, 0, TokenToLParam(token)));
  payload_tokens::Revoke(token);
  delete payload;
  if (result == 0) GetProjectFileManager()->SetModified(true);
  return result;
}

std::int32_t TServedCalls::OnProcessMonitorCommand(TRemoteCommands& r) {
  std::int32_t command = 0, a = 0, b = 0, error = 0;
  char text[CommandParamsSize] = {};
  try {
    m_reader.Bind(r.m_params, r.m_paramsSize);
    // The parameters come in a fixed order, and each command must carry all four, even those it
    // does not use.
    m_reader.GetInt(command);
    m_reader.GetInt(a);
    m_reader.GetInt(b);
    ReadTextTo(m_reader, text, sizeof text);
  } catch (const MarshallException& e) {
    error = e.Code;
  }
  PoolMessage* message = r.m_message;
  FreeExtended(r);
  const std::int32_t client = m_current_client;
  // Posted rather than sent: the window acts later, so the result of these commands says nothing
  // about whether the action succeeded.
  auto post = [this](UINT msg, WPARAM w, LPARAM l) {
    if (m_window) PostMessage(m_window, msg, w, l);
  };
  if (error == 0) {
    switch (command) {
      case 'M':
        if (m_listen) m_listen->RegisterClient(client);
        break;
      case 'P':
        if (m_listen) m_listen->ReportLoadedProject(client, a);
        break;
      case 'O':
        error = OpenProject(text);
        break;
      case 'S': post(WM_PROJECT_SAVE, 1, client); break;
      case 'I':
        // Checked before posting, so the window gets no request to add at an item the peer may not
        // change.
        error = MayChange(a, 15443);
        if (error == 0) post(WM_ADD_ITEM, a, b);
        break;
      case 'D':
        error = MayChange(a, 15443);
        if (error == 0) post(WM_DELETE_ITEM_REQUEST, a, b);
        break;
      case 'R':
      case 'U': post(WM_MONITOR_NOTICE_374, client, b); break;
      case 'T':
        // Closes the clients of the port, which can include the one that asked.
        if (m_listen) m_listen->CloseClients(m_listen->Port());
        LogLine("Server reinitialized remotely", 2);
        break;
      // These four are accepted without doing anything, while an unknown command gives -1.
      case 'A':
      case 'E':
      case 'N':
      case 'X': break;
      default: error = -1; break;
    }
  }
  // "T" may have closed this very connection, and its message with it.
  const std::int32_t released = ReleaseRequest(message);
  return error != 0 ? error : released;
}
