// What the about box makes of the build's version-control keywords.
#include "core/AppInfo.h"

#include <gtest/gtest.h>

// Runs keyword tables through the two cutters: a date is at most eleven characters, from the blank
// after the colon on, so a cut-short one keeps its closing dollar, and a revision ends after ten
// digits.
TEST(VersionKeywords, ReleaseDateAndRevisionAreCutFromTheKeywords) {
  struct Case {
    const char* keyword;
    const char* text;
  } dates[] = {
      {"$Date: 2020-04-14 10:31:07 -0300 (ter, 14 abr 2020) $", " 2020-04-14"},
      {"$Date: 2026-12-17 05:43:21 +0000 $", " 2026-12-17"},
      {"$Date$", ""},
      {"$Date: 2020-04 $", " 2020-04 $"},
      {"", ""},
  },
    revisions[] = {
        {"$Revision: 1262 $", "1262"},
        {"$Revision: 7 $", "7"},
        {"$Revision$", ""},
        {"$Revision: 1234567890123 $", "1234567890"},
        {"", ""},
    };
  for (const Case& c : dates) EXPECT_EQ(ReleaseDateOfKeyword(c.keyword), c.text) << c.keyword;
  for (const Case& c : revisions) EXPECT_EQ(RevisionOfKeyword(c.keyword), c.text) << c.keyword;
}
