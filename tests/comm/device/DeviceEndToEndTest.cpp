// The device command API over the real transport library against the
// communication server's device model.
#include <gtest/gtest.h>

#include "comm/config/CommRecords.h"
#include "comm/device/N7ApiModbus.h"
#include "comm/link/DriverServices.h"
#include "comm/link/ServerTransport.h"
#include "comm/link/DeviceApiTestSupport.h"
#include "comm/link/LinkTestSupport.h"

#include <memory>
#include <vector>

namespace {

class DeviceEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(lib_.Ok());
    ASSERT_TRUE(server_.Opened());
    ASSERT_TRUE(link_test::ConnectDeviceApi(lib_, server_.Port(), "device-e2e", {255}, services_, api_));
  }
  void TearDown() override {
    api_.reset();
    services_.reset();
  }

  link_test::BoundLibrary lib_;
  commserver_test::ServerThread server_;
  std::unique_ptr<TDriverServices> services_;
  std::unique_ptr<TN7ApiModbus> api_;
};

TEST_F(DeviceEndToEnd, IdentificationImageAndSetupBase) {
  std::uint8_t ident[76] = {};
  ASSERT_EQ(0, api_->ReadDeviceStatus(255, ident));
  EXPECT_EQ(0x01, ident[28]);  // ORVSIM-1
  EXPECT_EQ(0x20, ident[29]);

  // An image into flash through the transfer buffer, read back as it lies there.
  std::vector<std::uint8_t> image(2500);
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<std::uint8_t>(i * 13 + 1);
  const std::uint32_t at = 0x08020000;
  ASSERT_EQ(0, api_->WriteFlashSectors(255, image.data(), 2500, at, nullptr, nullptr));
  for (std::uint32_t offset = 0; offset < 2500; offset += 200) {
    const std::uint32_t a = at + offset;
    const std::uint8_t n = static_cast<std::uint8_t>(std::min<std::uint32_t>(200, 2500 - offset));
    const std::uint8_t entry[5] = {static_cast<std::uint8_t>(a), static_cast<std::uint8_t>(a >> 8),
                                   static_cast<std::uint8_t>(a >> 16), static_cast<std::uint8_t>(a >> 24), n};
    std::uint8_t back[248];
    int length = n;
    ASSERT_EQ(0, api_->ReadMemory(255, entry, 5, back, length)) << offset;
    ASSERT_EQ(n, length);
    EXPECT_TRUE(std::equal(back, back + n, image.begin() + offset)) << offset;
  }

  // The set-up base: what is written to flash reads back from flash.
  std::uint8_t base[488];
  ASSERT_EQ(0, api_->ReadSetupBase(255, base, false));
  base[10] ^= 0x5A;
  base[300] ^= 0xA5;
  ASSERT_EQ(0, api_->WriteSetupBase(255, base));
  std::uint8_t again[488];
  ASSERT_EQ(0, api_->ReadSetupBase(255, again, false));
  EXPECT_TRUE(std::equal(base, base + 488, again));

  // A device the server does not have: its failure, nothing copied.
  int length = 76;
  EXPECT_NE(0, api_->ExecRequestSync(17, 17, nullptr, 0, ident, &length));
  EXPECT_EQ(0, length);
}

}  // namespace
