// A received command pack dispatched by the command name it carries; the
// handlers read their parameters as the real ones do.
#include "FuzzSupport.h"

#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/RemoteCommands.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace {

// Reads an integer, a string into a fixed buffer and an allocated string, in that order. A
// reader's exception ends the call with its code, before the extended data is detached.
struct Handler {
  int calls = 0;
  std::int32_t Run(TRemoteCommands& rc) {
    ++calls;
    FUZZ_CHECK(rc.m_paramsSize == CommandParamsSize);
    TMarshallReader r(rc.m_params, rc.m_paramsSize);
    try {
      std::int32_t v = 0;
      r.GetInt(v);
      char name[32];
      r.GetStringTo(name, sizeof name);
      char* text = nullptr;
      // GetString may have set `text` before it throws, so it is freed here and the exception
      // passed on to the outer catch; freeing null does nothing.
      try {
        r.GetString(text);
      } catch (...) {
        std::free(text);
        throw;
      }
      std::free(text);
    } catch (const MarshallException& e) {
      return e.Code;
    }
    std::int32_t length = 0;
    // Detaching hands the buffer to the caller, which must delete it.
    delete[] rc.DetachExtendedData(length);
    return 0;
  }
};

// `commands` is bound to the address of `handler`, so a Setup must stay where it was built; the
// static instance does.
struct Setup {
  TMessagesManager manager;
  MessagePlug* plug = nullptr;
  TRemoteCommands commands;
  Handler handler;
  Setup() {
    if (manager.CreatePool(6, 4, CommandPackSize, "fuzz") != 0) std::abort();
    plug = manager.AddPlug(false, "fuzz");
    // With its terminator this name takes 32 bytes.
    static const std::string longest(31, 'Z');
    for (const char* name : {"GETREMOTEFILE", "setRemoteItemById", "", longest.c_str()})
      commands.Register(name, RemoteCommandHandler::Bind<&Handler::Run>(&handler));
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  fuzz::Reader in(data, size);
  const std::int32_t extended = in.Byte() % 64;
  const std::string bytes = in.Bytes(CommandPackSize);
  PoolMessage* m = TMessagesManager::NewMessage(s.plug, 0, extended);
  FUZZ_CHECK(m != nullptr);
  // Input shorter than a pack leaves the tail zero instead of whatever the pool buffer held.
  std::memset(m->Payload(), 0, CommandPackSize);
  std::memcpy(m->Payload(), bytes.data(), bytes.size());
  TCommandPack& pack = *AsCommandPack(m->Payload());
  // Despite its name, this is the payload as it stood before the dispatch.
  std::uint8_t after[CommandPackSize];
  std::memcpy(after, m->Payload(), CommandPackSize);

  const std::int32_t r = s.commands.Dispatch(m);
  // The range 15320 to 15322 admits the codes Handler::Run returns for a MarshallException.
  FUZZ_CHECK(r == 0 || r == TRemoteCommands::NotProcessed || (r >= 15320 && r <= 15322));
  // Only the command name is touched: upper-cased, never past its field.
  FUZZ_CHECK(std::memcmp(after, m->Payload(), offsetof(TCommandPack, commandText)) == 0);
  FUZZ_CHECK(std::memcmp(after + offsetof(TCommandPack, params), pack.params, CommandParamsSize) == 0);
  // Stops at the field's end too, as a name may fill it without a terminator.
  for (int i = 0; i < CommandTextSize && pack.commandText[i]; ++i)
    FUZZ_CHECK(!(pack.commandText[i] >= 'a' && pack.commandText[i] <= 'z'));
  s.commands.FindReceiver(m);
  TMessagesManager::ReleaseMessage(s.plug, m);
  return 0;
}
