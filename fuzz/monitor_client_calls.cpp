// What the serving instance sends this program while it monitors it: a
// sequence of "reportLoadedProject_" and "processMonitorCommand_" calls, each
// a kind byte, the call's parameter area and its extended data (a 16-bit
// length first), applied to the items loaded so far. A refused project
// document adds nothing; a delete that fails removes nothing and one that
// succeeds leaves no item of that id; a saved notice leaves no project root
// modified; an unknown change is -1 and touches nothing.
#include "FuzzSupport.h"

#include "comm/link/MonitorClientCalls.h"
#include "composition/ItemFactory.h"
#include "composition/ItemTypeRegistration.h"
#include "core/ProjectFileManager.h"
#include "items/CustomXItem.h"
#include "items/LoadedItems.h"
#include "items/LittleEndian.h"
#include "transport/core/CommandPack.h"
#include "transport/core/MessagesManager.h"
#include "transport/core/RemoteCommands.h"

#include <cstring>
#include <vector>

namespace {

std::vector<int> LoadedIds() {
  std::vector<int> ids;
  for (int i = 0; i < LoadedItems().Count(); ++i) ids.push_back(LoadedItems().GetId(i));
  return ids;
}

bool AnyRootModified() {
  TItemList roots;
  LoadedItems().CollectProjectRoots(roots);
  for (TCustomXItem* item : roots)
    if (item->IsModified()) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const bool ready = [] {
    LoadedItems();
    if (RegisterItemTypes() != 0) std::abort();
    InstallItemFactory();
    return true;
  }();
  (void)ready;
  if (size > (1u << 20)) return 0;
  const int live = ItemIdMapCount();
  fuzz::Reader in(data, size);
  TMonitorClientContext context;
  TRemoteCommands registry;
  std::vector<std::uint8_t> message(sizeof(PoolMessage) + CommandPackSize);
  auto* m = reinterpret_cast<PoolMessage*>(message.data());
  TCommandPack& pack = *AsCommandPack(m->Payload());
  for (int calls = 0; in.Left() > 0 && calls < 16; ++calls) {
    const std::uint8_t kind = in.Byte();
    std::memset(pack.params, 0, CommandParamsSize);
    const std::string params = in.Bytes(CommandParamsSize);
    std::memcpy(pack.params, params.data(), params.size());
    const std::size_t extLength = in.Byte() | static_cast<std::size_t>(in.Byte()) << 8;
    // The extended data in a buffer of its own size: a read past it is the sanitizer's to see.
    const std::string extText = in.Bytes(extLength);
    std::vector<std::uint8_t> ext(extText.begin(), extText.end());
    m->extendedData = ext.empty() ? nullptr : ext.data();
    m->extendedLength = static_cast<std::int32_t>(ext.size());
    registry.m_message = m;
    registry.m_params = pack.params;
    registry.m_paramsSize = CommandParamsSize;

    const std::vector<int> before = LoadedIds();
    const int itemsBefore = ItemIdMapCount();
    if (kind % 2 == 0) {
      const std::int32_t r = CliReportLoadedProject(context, registry);
      if (r != 0) {
        FUZZ_CHECK(LoadedIds() == before);
        FUZZ_CHECK(ItemIdMapCount() == itemsBefore);
      } else {
        FUZZ_CHECK(GetProjectFileManager()->ProjectOpen);
        for (int id : LoadedIds()) FUZZ_CHECK(FindItemById(id) != nullptr);
      }
    } else {
      const std::int32_t command = ReadLeInt32(pack.params + 1);
      const std::int32_t target = ReadLeInt32(pack.params + 6);
      const std::int32_t r = CliProcessMonitorCommand(context, registry);
      const bool readWhole = pack.params[0] == 'i' && pack.params[5] == 'i';
      if (readWhole && command == 'D') {
        if (r == 0) FUZZ_CHECK(FindItemById(target) == nullptr);
        else FUZZ_CHECK(ItemIdMapCount() == itemsBefore);
      } else if (readWhole && command == 'S' && r == 0) {
        FUZZ_CHECK(!AnyRootModified());
      } else if (readWhole && command != 'U' && r == -1) {
        FUZZ_CHECK(ItemIdMapCount() == itemsBefore && LoadedIds() == before);
      }
    }
    m->extendedData = nullptr;
    m->extendedLength = 0;
  }
  FreeLoadedItems();
  TProjectFileManager* files = GetProjectFileManager();
  files->SetProjectOpen(false);
  files->ProjectFileName.clear();
  files->FileName.clear();
  FUZZ_CHECK(ItemIdMapCount() == live);
  return 0;
}
