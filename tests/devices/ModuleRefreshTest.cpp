// The module items under the run information: their entry decoding, rows and
// the refresh of their identification records over the device exchange.
#include "DevicesTestSupport.h"

#include "devices/DeviceExchange.h"
#include "devices/DeviceRunInfo.h"
#include "devices/ModulesRunInfo.h"
#include "sys/WinMessages.h"

#include <cstring>
#include <map>

namespace {

// Answers each module's identification by slot; a slot listed in `failing`
// fails with its code after writing garbage, as a half-done read would.
class TModuleIdentExchange : public IDeviceExchange {
 public:
  std::vector<std::uint32_t> reads;
  std::map<std::uint32_t, int> failing;

  int ReadVirtualMemory(int, std::uint32_t va, std::uint32_t, std::uint8_t* buffer, std::uint32_t length) override {
    reads.push_back(va);
    std::memset(buffer, 0xEE, length);
    if (auto f = failing.find(va); f != failing.end()) return f->second;
    std::memset(buffer, static_cast<int>(va / 1024), length);
    return 0;
  }
};

class ModuleRefreshTest : public devtest::DevicesTest {
 protected:
  void SetUp() override {
    DevicesTest::SetUp();
    library.families[0x12] = {"N7", {{1, "N7-CPU"}}, {{7, "DI16"}}};
    SetDeviceLibraryLookup(&library);
    SetDeviceExchange(&exchange);
  }
  void TearDown() override {
    SetDeviceExchange(nullptr);
    DevicesTest::TearDown();
  }

  // A device with modules in slots 0, 1 and 3 (entry bytes 25 05 13 0A in slot 1).
  TCustomModulesRunInfo* StoreWithModules() {
    DeviceIdentRecord ident;
    StatusReply status;
    ModuleTableRecord modules;
    devrec::Put16(ident.data(), 28, 0x1201);
    status.bytes[0] = 1;
    devrec::Put16(modules.data(), 0, 8);
    devrec::Put16(modules.data(), 2, 3);
    devrec::Put32(modules.data(), 4, 0xFF00000Bu);
    const std::uint8_t entries[3][4] = {{7, 0, 1, 0}, {0x25, 1, 0x13, 0x0A}, {9, 3, 0xFF, 0xFF}};
    for (const auto& e : entries) std::memcpy(modules.data() + 8 + 4 * e[1], e, 4);
    EXPECT_EQ(StoreDeviceRunInfo(5, ident, status, modules), 0);
    int error = 0;
    TDeviceRunInfo* info = GetDeviceRunInfo(error);
    return info ? dynamic_cast<TCustomModulesRunInfo*>(info->FindDescendantOfType(kModulesRunInfoType)) : nullptr;
  }

  int ItemChangedPosts(ItemId id) {
    int count = 0;
    for (const auto& n : Notices())
      if (n.Msg == WM_ITEM_CHANGED && n.L == static_cast<LPARAM>(id)) ++count;
    return count;
  }

  devtest::TTableDeviceLibrary library;
  TModuleIdentExchange exchange;
};

TEST_F(ModuleRefreshTest, EntriesAndTableDecode) {
  TCustomModulesRunInfo* list = StoreWithModules();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->ioPresent, 8);
  EXPECT_EQ(list->highestSlot, 3);
  EXPECT_EQ(list->moduleCount, 3);  // bits 24-31 of the mask are no slots
  ASSERT_EQ(list->GetChildCount(), 3);
  auto* module = dynamic_cast<TModuleRunInfo*>(list->GetChild(1));
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(module->functionalStatus, 3);
  EXPECT_EQ(module->statusTexts->Strings(3), "initializing");
  EXPECT_FALSE(module->initFail);
  EXPECT_TRUE(module->operationFail);
  EXPECT_FALSE(module->intermittentFail);
  EXPECT_TRUE(module->configFail);
  EXPECT_EQ(module->moduleEntry & 0xFF, 0x25u);
  auto* odd = dynamic_cast<TModuleRunInfo*>(list->GetChild(2));
  EXPECT_EQ(odd->functionalStatus, 15);  // beyond the texts: the row shows no value
}

TEST_F(ModuleRefreshTest, RefreshKeepsGoodRecordsAndReportsTheFirstFailure) {
  TCustomModulesRunInfo* list = StoreWithModules();
  ASSERT_NE(list, nullptr);
  auto* first = dynamic_cast<TModuleRunInfo*>(list->GetChild(0));
  auto* second = dynamic_cast<TModuleRunInfo*>(list->GetChild(1));
  ASSERT_EQ(list->Refresh(9), 0);
  EXPECT_EQ(exchange.reads, (std::vector<std::uint32_t>{6144, 7168, 9216}));
  EXPECT_EQ(second->identRecord[0], 7);  // 7168 / 1024
  EXPECT_EQ(ItemChangedPosts(second->Id), 1);

  // The first module fails: its failure is the answer although the others succeed,
  // and a failed read leaves the record it had.
  exchange.reads.clear();
  exchange.failing[6144] = 20606;
  exchange.failing[9216] = 20571;
  EXPECT_EQ(list->Refresh(9), 20606);
  EXPECT_EQ(exchange.reads.size(), 3u);
  EXPECT_EQ(first->identRecord[0], 6);
  EXPECT_EQ(list->moduleCount, 3);

  // No modules: -1. No run information: 35114 and no exchange.
  TModulesRunInfo empty("E", kModulesRunInfoType, 11);
  EXPECT_EQ(empty.Refresh(9), -1);
  FreeLoadedItems();
  exchange.reads.clear();
  TModuleRunInfo orphan("O", kModuleRunInfoType, 11);
  EXPECT_EQ(orphan.Refresh(9), 35114);
  EXPECT_TRUE(exchange.reads.empty());
}

}  // namespace
