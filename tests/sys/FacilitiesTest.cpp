// The probe the tests ask before they use a right: root without the right
// to mount (a container's default root), to change its user or to pass
// over a file's mode finds each facility missing, with the reason the
// system gave, instead of taking itself for able because it is root.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/Facilities.h"
#include "sys/AsOrdinaryUser.h"

namespace {

using orvtest::Missing;
using orvtest::TFacility;

constexpr const char* kWithout = "ORV_TEST_FACILITIES_WITHOUT";

TEST(Facilities, RootWithoutARightFindsWhatNeedsItMissingWithTheReason) {
  if (const char* without = std::getenv(kWithout)) {
    const std::string dropped = without;
    if (dropped == "sys_admin") {
      for (const TFacility f : {TFacility::MountNamespace, TFacility::Mount})
        EXPECT_NE(Missing(f).find("Operation not permitted"), std::string::npos) << Missing(f);
      EXPECT_NE(Missing(TFacility::MountNamespace).find("unshare -m"), std::string::npos);
      EXPECT_EQ(Missing(TFacility::OtherUser), "");
    } else if (dropped == "dac_override") {
      // A mode denies it now, and another user's files cannot be looked into.
      EXPECT_EQ(Missing(TFacility::ModesDeny), "");
      EXPECT_NE(Missing(TFacility::OtherUser).find("do not pass over their modes"), std::string::npos)
          << Missing(TFacility::OtherUser);
    } else {
      EXPECT_NE(Missing(TFacility::OtherUser).find("cannot become user"), std::string::npos)
          << Missing(TFacility::OtherUser);
      EXPECT_EQ(Missing(TFacility::Mount), "");
    }
    return;
  }
  for (const TFacility f : {TFacility::Mount, TFacility::OtherUser})
    ORV_SKIP_WITHOUT(f);
  EXPECT_NE(Missing(TFacility::ModesDeny).find("does not deny"), std::string::npos) << "root passes over modes";
  // Each right dropped as a container's runtime drops it: from the bounding
  // set, so that not even a program run later gets it back.
  const struct {
    const char* dropped;
    std::vector<std::string> prefix;
  } rows[] = {
      {"sys_admin", {"setpriv", "--bounding-set=-sys_admin", "--inh-caps=-sys_admin", "--"}},
      {"setuid", {"setpriv", "--bounding-set=-setuid,-setgid", "--inh-caps=-setuid,-setgid", "--"}},
      {"dac_override",
       {"setpriv", "--bounding-set=-dac_override,-dac_read_search", "--inh-caps=-dac_override,-dac_read_search", "--"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.dropped);
    EXPECT_EQ(as_ordinary_user::RunCurrentTestUnder(row.prefix, {std::string(kWithout) + "=" + row.dropped}), "");
  }
}

}  // namespace
