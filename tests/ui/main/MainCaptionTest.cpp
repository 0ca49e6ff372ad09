#include "ui/main/MainCaption.h"

#include "composition/ItemTypeRegistration.h"
#include "core/AppInfo.h"
#include "items/ItemHooks.h"
#include "items/LoadedItems.h"
#include "project/AppProfile.h"

#include <gtest/gtest.h>

namespace {

class MainCaptionTest : public ::testing::Test {
 protected:
  TAppInfo saved = *GetAppInfo();
  void SetUp() override {
    SetMessageLanguage(1);
    RegisterItemTypes();
    GetAppInfo()->ProductName = "Orvanta";
    GetAppInfo()->EnvVersion = 19000;
  }
  void TearDown() override {
    FreeLoadedItems();
    GetAppInfo()->ProductName = saved.ProductName;
    GetAppInfo()->EnvVersion = saved.EnvVersion;
    GetAppInfo()->ListenMode = false;
    SetMessageLanguage(0);
  }
};

TEST_F(MainCaptionTest, CaptionTable) {
  struct Case {
    MessageId Error;
    bool Listen;
    bool Preferences;
    const char* Project;
    const char* Caption;
  };
  const Case cases[] = {
      {0, false, true, nullptr, "Orvanta V19.0.00"},
      {0, false, true, "", "Orvanta V19.0.00"},
      {0, false, true, "Line2", "Orvanta V19.0.00 - [ Line2 ]"},
      {0, false, true, " [a] b ", "Orvanta V19.0.00 - [  [a] b  ]"},
      {0, true, true, nullptr, "Orvanta V19.0.00 Port:4501"},
      {0, true, true, "Line2", "Orvanta V19.0.00 - [ Line2 ] - Port:4501"},
      {0, true, false, "", "Orvanta V19.0.00 Port:0"},
      {20067, true, true, "Line2", "Ethernet port not available"},
      {40301, false, true, nullptr, "Application profile base not found"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Caption);
    FreeLoadedItems();
    if (c.Preferences) {
      auto* prefs = static_cast<TAppProfile*>(CreateXItem(kAppProfileType, "Environment preferences", 0));
      prefs->active_listen_port = 4501;
      LoadedItems().Add(prefs->Id);
    }
    GetAppInfo()->ListenMode = c.Listen;
    EXPECT_EQ(c.Caption, ComposeMainCaption(c.Project, c.Error));
  }
}

TEST_F(MainCaptionTest, VersionDigits) {
  for (auto [version, text] : {std::pair{19105, "Orvanta V19.1.05"}, std::pair{21050, "Orvanta V21.0.50"}}) {
    GetAppInfo()->EnvVersion = version;
    EXPECT_EQ(text, ComposeMainCaption(nullptr, 0));
  }
}

}  // namespace
