#include "transport/core/RemoteCommands.h"

#include <cstring>

#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

namespace {
// Upper-cases a-z in place up to the terminator, never past the 32-byte field;
// returns the name's length.
std::size_t UpperInPlace(char* text, std::size_t limit) {
  std::size_t n = 0;
  for (; n < limit && text[n]; ++n)
    if (text[n] >= 'a' && text[n] <= 'z') text[n] = static_cast<char>(text[n] - 'a' + 'A');
  return n;
}

std::string CommandKey(TCommandPack* pack) {
  // A peer may send a name without terminator: the key stops at the field's end.
  const std::size_t n = UpperInPlace(pack->commandText, CommandTextSize);
  return std::string(pack->commandText, n);
}
}  // namespace

TRemoteCommands::~TRemoteCommands() {
  m_commands.clear();
  for (auto& e : m_receivers) delete e.second;
  m_receivers.clear();
}

std::int32_t TRemoteCommands::Register(const char* name, RemoteCommandHandler handler) {
  if (!name) name = "";
  const std::size_t len = std::strlen(name);
  if (len > 31) return InvalidParameters;
  char key[32] = {};
  std::memcpy(key, name, len);
  UpperInPlace(key, sizeof key);
  m_commands[std::string(key, len)] = handler;
  return 0;
}

std::int32_t TRemoteCommands::Dispatch(PoolMessage* message) {
  TCommandPack* pack = AsCommandPack(message->Payload());
  m_message = message;
  m_commandName = pack->commandText;
  m_params = pack->params;
  m_paramsSize = CommandParamsSize;
  auto it = m_commands.find(CommandKey(pack));
  if (it == m_commands.end() || !it->second) return NotProcessed;
  return it->second(*this);
}

std::int32_t TRemoteCommands::FindReceiver(PoolMessage* message) {
  auto it = m_receivers.find(CommandKey(AsCommandPack(message->Payload())));
  if (it == m_receivers.end()) return 0;
  message->type = it->second->tag;
  return it->second->receiverId;
}

std::uint8_t* TRemoteCommands::DetachExtendedData(std::int32_t& length) {
  length = 0;
  if (!m_message || !m_message->extendedData) return nullptr;
  std::uint8_t* data = m_message->extendedData;
  length = m_message->extendedLength;
  m_message->extendedData = nullptr;
  m_message->extendedLength = 0;
  return data;
}
