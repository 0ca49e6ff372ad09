#include "comm/link/BasicServices.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include <unistd.h>

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/DebugEventLogger.h"
#include "core/MessageTexts.h"
#include "items/CustomXItem.h"
#include "items/ItemToXml.h"
#include "items/LoadedItems.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/PayloadTokens.h"
#include "sys/WinMessages.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"

namespace {
constexpr std::int32_t kItemNotFound = 15441;
constexpr std::int32_t kInvalidItem = 15443;
constexpr std::int32_t kItemFieldFail = 15454;
constexpr std::int32_t kWriteFail = 15474;
constexpr std::int32_t kNoMemory = 15477;
constexpr std::int32_t kUnrequestedFile = 38518;
constexpr std::uint32_t kLogError = 64;

// A file name that stays inside the folder it is joined to.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name)
    if (c == '/' || c == '\\' || c == ':' || c == '\0') return false;
  return true;
}

void FreeItems(TItemList& items) {
  for (TCustomXItem* item : items) delete item;
  items.clear();
}
}  // namespace

TBasicServices::TBasicServices(TServerTransportManager* owner, HWND window, const AnsiString& channelName)
    : TRpcServices(owner, window, channelName) {
  m_commands->Register("GetRemoteFile_", RemoteCommandHandler::Bind<&TBasicServices::OnGetRemoteFile>(this));
  m_commands->Register("SetRemoteFile_", RemoteCommandHandler::Bind<&TBasicServices::OnSetRemoteFile>(this));
  m_commands->Register("GetRemoteItemByPath_",
                       RemoteCommandHandler::Bind<&TBasicServices::OnGetRemoteItemByPath>(this));
  m_commands->Register("refreshRemoteItem_", RemoteCommandHandler::Bind<&TBasicServices::OnRefreshRemoteItem>(this));
}

TBasicServices::~TBasicServices() = default;

void TBasicServices::DoRemoteFileReceived(std::int32_t, const AnsiString&) {}

std::int32_t TBasicServices::GetRemoteItemByPath(const AnsiString& path, std::int32_t packed, std::int32_t priority) {
  std::uint8_t params[CommandParamsSize] = {};
  try {
    TMarshallWriter writer(params, CommandParamsSize);
    writer.PutString(path.c_str());
    writer.PutInt(packed);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  return Call("GetRemoteItemByPath", params, nullptr, 0, nullptr, this, &TBasicServices::PostReplyCallback, priority);
}

std::int32_t TBasicServices::PostReplyCallback(void* context, PoolMessage* message) {
  // The same way as every other received message: by token, to the window's
  // thread, where the answer is dispatched by its name.
  TServerTransport::TransportCallback(static_cast<TServerTransport*>(static_cast<TBasicServices*>(context)), message);
  return 0;
}

std::int32_t TBasicServices::SetRemoteItemById(std::int32_t itemId, std::int32_t packed, std::int32_t priority) {
  TCustomXItem* item = FindItemById(itemId);
  if (!item) return kInvalidItem;
  TItemToXML writerXml("app_itens", "qx_app", "1000");
  TItemList list{item};
  int size = 0;
  std::unique_ptr<char[]> document(writerXml.SaveToMemory(&list, size, packed != 0, -1, false));
  if (!document) return kItemFieldFail;
  std::uint8_t params[CommandParamsSize] = {};
  try {
    TMarshallWriter writer(params, CommandParamsSize);
    writer.PutInt(itemId);
    writer.PutInt(packed);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  PoolMessage* reply = nullptr;
  const std::int32_t result =
      Call("setRemoteItemById", params, document.get(), size, &reply, nullptr, nullptr, priority);
  if (reply) ReleaseReply(reply);
  return result;
}

std::int32_t TBasicServices::NotifyItemFieldChange(std::int32_t itemId, const char* field) {
  if (!FindItemById(itemId)) return kInvalidItem;
  std::uint8_t params[CommandParamsSize] = {};
  try {
    TMarshallWriter writer(params, CommandParamsSize);
    writer.PutInt(itemId);
    writer.PutString(field ? field : "");
  } catch (const MarshallException& e) {
    return e.Code;
  }
  return Call("notifyItemFieldChange", params, nullptr, 0, nullptr, nullptr, nullptr, 4);
}

std::int32_t TBasicServices::GetRemoteFile(const AnsiString& sourceFolder, const AnsiString& sourceName,
                                           const AnsiString& destinationName, std::int32_t priority) {
  if (!IsPlainFileName(destinationName.c_str())) return -1;
  std::uint8_t params[CommandParamsSize] = {};
  try {
    TMarshallWriter writer(params, CommandParamsSize);
    writer.PutString(sourceFolder.c_str());
    writer.PutString(sourceName.c_str());
    writer.PutString("#U");
    writer.PutString(destinationName.c_str());
  } catch (const MarshallException& e) {
    return e.Code;
  }
  const std::int32_t result = Call("GetRemoteFile", params, nullptr, 0, nullptr, nullptr, nullptr, priority);
  if (result == 0) m_requestedFiles.insert(destinationName.c_str());
  return result;
}

std::int32_t TBasicServices::WriteDeliveredFile(TRemoteCommands& commands, AnsiString& path) {
  char folder[CommandParamsSize] = {}, name[CommandParamsSize] = {};
  try {
    TMarshallReader reader(commands.m_params, commands.m_paramsSize);
    reader.GetStringTo(folder, sizeof folder);  // source folder: not ours
    reader.GetStringTo(folder, sizeof folder);  // source name: not ours
    reader.GetStringTo(folder, sizeof folder);
    reader.GetStringTo(name, sizeof name);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  path = name;
  // The peer names the place; the program only writes what it asked for, and
  // only as a plain file of the user's data folder, so a delivery can never
  // replace the program, its libraries or anything outside that folder.
  auto requested = m_requestedFiles.find(name);
  if (requested == m_requestedFiles.end()) {
    if (m_logger && m_logger->IsEnabled(kLogError)) {
      SetMessageParam(0, name);
      m_logger->LogMessageId(kUnrequestedFile, kLogError);
    }
    return kUnrequestedFile;
  }
  m_requestedFiles.erase(requested);
  if (std::strncmp(folder, "#U", 2) != 0 || !IsPlainFileName(name)) return -1;
  int err = 0;
  AnsiString base = GetAppPaths()->GetUserDataFolder(err, true);
  if (err != 0) return err;
  // A folder set by hand may come without its delimiter; the name must
  // still land inside it.
  if (base.empty() || (base.back() != '/' && base.back() != '\\')) base += '/';
  path = base + name;
  const std::int32_t returned = AsCommandPack(commands.m_message->Payload())->returnCode;
  if (returned != 0) return returned;
  PoolMessage* message = commands.m_message;
  if (!message->extendedData || message->extendedLength <= 0) return kNoMemory;
  // Replaced whole, so a failed write never leaves half a file in place of a
  // good one, and a link at the name is replaced rather than written through.
  if (ReplaceFileContents(path, message->extendedData, static_cast<std::size_t>(message->extendedLength)) !=
      TReplaceError::None)
    return kWriteFail;
  return 0;
}

std::int32_t TBasicServices::OnGetRemoteFile(TRemoteCommands& commands) {
  AnsiString path;
  const std::int32_t result = WriteDeliveredFile(commands, path);
  if (OnRemoteFileReceived) {
    TFileReceivedEvent event = std::move(OnRemoteFileReceived);
    OnRemoteFileReceived = nullptr;
    event(result, path);
  }
  DoRemoteFileReceived(result, path);
  return result;
}

std::int32_t TBasicServices::OnSetRemoteFile(TRemoteCommands&) { return -1; }

std::int32_t TBasicServices::OnGetRemoteItemByPath(TRemoteCommands& commands) {
  char path[CommandParamsSize] = {};
  std::int32_t packed = 0;
  try {
    TMarshallReader reader(commands.m_params, commands.m_paramsSize);
    reader.GetStringTo(path, sizeof path - 1);
    reader.GetInt(packed);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  PoolMessage* message = commands.m_message;
  if (!message->extendedData || message->extendedLength <= 0) return kItemNotFound;
  TItemList items;
  TItemToXML reader;
  // Another environment's preferences carry its monitor state, not this
  // one's: a monitor that fetches them stays a monitor.
  TAppInfo* info = GetAppInfo();
  const bool monitoring = info->MonitorState;
  std::int32_t result = reader.LoadFromMemory(reinterpret_cast<const char*>(message->extendedData),
                                              message->extendedLength, &items, packed != 0, -1, 0);
  info->MonitorState = monitoring;
  if (result != 0 || items.empty()) {
    FreeItems(items);
    return result;
  }
  TCustomXItem* item = items.front();
  items.erase(items.begin());
  FreeItems(items);
  const std::string fullPath(path);
  const std::size_t cut = fullPath.rfind('\\');
  if (cut == std::string::npos) {
    LoadedItems().Add(item->Id);
  } else {
    const AnsiString parentPath = fullPath.substr(0, cut);
    TCustomXItem* parent = nullptr;
    for (int i = 0; i < LoadedItems().Count() && !parent; ++i)
      parent = FindItemByPath(parentPath, LoadedItems().GetId(i));
    result = parent ? parent->AddItem(item) : kItemNotFound;
    if (result != 0) {
      delete item;
      return result;
    }
  }
  PostMessage(m_window, WM_ITEM_ADDED, 0, static_cast<LPARAM>(item->Id));
  return 0;
}

std::int32_t TBasicServices::OnRefreshRemoteItem(TRemoteCommands& commands) {
  std::int32_t itemId = 0, packed = 0;
  try {
    TMarshallReader reader(commands.m_params, commands.m_paramsSize);
    reader.GetInt(itemId);
    reader.GetInt(packed);
  } catch (const MarshallException& e) {
    return e.Code;
  }
  PoolMessage* message = commands.m_message;
  if (!message->extendedData || message->extendedLength <= 0) return kItemNotFound;
  TItemList copies;
  TItemToXML reader;
  // Id class 32: the copies never stand for the local item in the id map.
  std::int32_t result = reader.LoadFromMemory(reinterpret_cast<const char*>(message->extendedData),
                                              message->extendedLength, &copies, packed != 0, -1, 32);
  if (result == 0 && !copies.empty()) {
    TCustomXItem* local = FindItemById(itemId);
    result = local ? local->CompareTree(copies.front()) : kItemNotFound;
    if (result == 0) PostMessage(m_window, WM_ITEM_CHANGED, 0, static_cast<LPARAM>(itemId));
  }
  FreeItems(copies);
  return result;
}
