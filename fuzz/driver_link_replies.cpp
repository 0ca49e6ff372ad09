// Replies of the protocol and device command requests as the server sends
// them: the data taken for a synchronous request, the check of a managed
// request, and what a device command's completion sees.
#include "FuzzSupport.h"

#include "comm/link/AsyncDriverServices.h"
#include "comm/link/RtwCustom.h"
#include "items/LittleEndian.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Setup {
  TMessagesManager manager;
  MessagePlug* plug = nullptr;
  Setup() {
    if (manager.CreatePool(6, 4, CommandPackSize, "fuzz") != 0) std::abort();
    plug = manager.AddPlug(false, "fuzz");
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  fuzz::Reader in(data, size);
  const std::uint8_t kind = in.Byte();
  const std::uint8_t room = in.Byte();
  const std::int32_t resultField = in.Byte() == 0 ? 0 : 20002;
  const std::string bytes = in.Bytes(CommandPackSize);
  const std::string ext = in.Rest();
  PoolMessage* m = TMessagesManager::NewMessage(s.plug, 0, 0);
  FUZZ_CHECK(m != nullptr);
  std::memset(m->Payload(), 0, CommandPackSize);
  std::memcpy(m->Payload(), bytes.data(), bytes.size());
  m->returnCode = resultField;
  if (!ext.empty()) {
    m->extendedData = new std::uint8_t[ext.size()];
    std::memcpy(m->extendedData, ext.data(), ext.size());
    m->extendedLength = static_cast<std::int32_t>(ext.size());
  }
  // What each reader may hand on: a synchronous request's data come from the
  // extended data only when the pack's own extended-length field says there
  // are some, a device command's whenever the message carries them.
  const std::size_t inlineHeld = CommandPackSize - protocol_pack::Data;
  const std::int32_t statedExtended = ReadLeInt32(m->Payload() + offsetof(TCommandPack, extendedLength));
  const std::size_t held = statedExtended != 0 && !ext.empty() ? ext.size() : inlineHeld;
  const std::size_t commandHeld = ext.empty() ? DeviceCommandInlineData : ext.size();

  // Exactly as much room as asked: a copy past it is what the sanitizer sees.
  std::vector<std::uint8_t> buffer(room);
  std::int32_t taken = room;
  TDriverServices::TakeReplyData(m, buffer.data(), &taken);
  FUZZ_CHECK(taken >= 0 && taken <= room && static_cast<std::size_t>(taken) <= held);

  const CommandReply reply = TRtwCustom::ReplyOf(m);
  FUZZ_CHECK(reply.length <= commandHeld);
  if (reply.length) FUZZ_CHECK(reply.data != nullptr);

  {
    std::vector<std::uint8_t> target(static_cast<std::size_t>(room) * 4);
    // The program-wide list owns it and collects it once finished.
    auto* request = new TAsyncDriverServices(kind % 7, target.empty() ? nullptr : target.data(), TAsyncDone{},
                                             room / 4 + 1, nullptr);
    bool keep = true;
    request->OnReply(m, keep);
    FUZZ_CHECK(keep);
    TAsyncWLPacks::Abandon(request->Context());
  }
  TMessagesManager::ReleaseMessage(s.plug, m);
  return 0;
}
