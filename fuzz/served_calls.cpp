// What a logged-in client of the listen port sends: a byte stream cut into
// packs by a connection's message driver and served as the program serves
// them, and the field texts of its field updates applied to an item whose
// field is followed by a canary.
#include "FuzzSupport.h"

#include "comm/link/ServedCalls.h"
#include "core/AppPaths.h"
#include "core/ProjectFileManager.h"
#include "items/ItemFields.h"
#include "items/ItemTypes.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MarshallWriter.h"
#include "transport/core/MessageDriver.h"
#include "transport/core/MessagesManager.h"

#include <cstring>
#include <string>

namespace {

class TProbeItem : public TCustomXItem, public TItemFieldAccess {
 public:
  TProbeItem() : TCustomXItem("Probe", 19300, 3) {}
  struct {
    std::uint8_t bytes[16];
    std::uint32_t canary;
  } block{{}, 0xC0FFEEu};
  AnsiString text;
  void ResetDefaults(int) override {}
  void* GetFieldData(int field) override { return field == 7 ? static_cast<void*>(block.bytes) : field == 9 ? &text : nullptr; }
  bool GetFieldExtent(int field, std::size_t& bytes, FieldKind& kind) override {
    if (field == 7) {
      bytes = sizeof block.bytes;
      kind = FieldKind::Bytes;
      return true;
    }
    if (field == 9) {
      bytes = 0;
      kind = FieldKind::Text;
      return true;
    }
    return false;
  }
};

struct Setup {
  TMessagesManager manager;
  MessagePlug* plug = nullptr;
  TServedCalls served{nullptr, nullptr};
  TProbeItem item;
  Setup() {
    if (manager.CreatePool(6, 16, CommandPackSize, "fuzz") != 0) std::abort();
    // A project item type: only the project's items take field writes.
    ItemTypes().Register(19300, 28055, "TFuzzProbe", itfProject, 0);
    // ... and only while the project is open.
    GetProjectFileManager()->ProjectOpen = true;
    plug = manager.AddPlug(false, "fuzz");
    GetAppPaths()->SetUserDataFolder(fuzz::FreshFolder("user").string() + "/");
    served.CheckLogin = [](const AnsiString& u, const AnsiString& p) { return u == "user" && p == "pw"; };
    served.RegisterAll();
    // Logged in once: what follows reaches every handler.
    std::uint8_t pack[CommandPackSize] = {};
    TCommandPack& p = *AsCommandPack(pack);
    InitCommandPack(p, 1, sctRemoteCommand, 0);
    std::strcpy(p.commandText, "AS?:1");
    TMarshallWriter w(p.params, CommandParamsSize);
    w.PutString("user");
    w.PutString("pw");
    Serve(p);
    if (!served.IsLoggedIn(1)) std::abort();
  }
  void Serve(const TCommandPack& pack, std::uint8_t* ext = nullptr, std::int32_t extLen = 0) {
    PoolMessage* m = TMessagesManager::NewMessage(plug, 0, 0);
    FUZZ_CHECK(m != nullptr);
    std::memcpy(m->Payload(), &pack, CommandPackSize);
    m->extendedData = ext;
    m->extendedLength = extLen;
    served.Serve(m, 1, 0x7F000001);
    manager.FreeMessage(m);
  }
};

Setup* g_setup = nullptr;

std::int32_t OnPack(void* data, std::int32_t, TCommandPack* pack) {
  auto* driver = static_cast<TMessageDriver*>(data);
  const std::int32_t length = driver->ExtendedLength();
  std::uint8_t* ext = length > 0 ? driver->DetachExtendedData() : nullptr;
  g_setup->Serve(*pack, ext, ext ? length : 0);
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup s;
  g_setup = &s;
  if (size > (1u << 20)) return 0;
  fuzz::Reader in(data, size);
  // A field text first, then the stream.
  std::string text = in.Bytes(in.Byte());
  text.push_back(0);
  std::int32_t field = 0;
  const auto before = s.item.block;
  const std::int32_t r = TServedCalls::SetItemFieldFromText(s.item.Id, text.data(), field);
  FUZZ_CHECK(s.item.block.canary == 0xC0FFEEu);
  if (r != 0) FUZZ_CHECK(std::memcmp(&before, &s.item.block, sizeof before) == 0);
  TMessageDriver driver;
  driver.SetCallback(&OnPack, &driver);
  const std::string stream = in.Rest();
  driver.Feed(0, stream.data(), static_cast<std::int32_t>(stream.size()));
  return 0;
}
