/*
 * Checks how AddMessageTextList turns a run of consecutive message ids into list entries, and how
 * StringsContain searches such a list. The message language is shared state that outlasts a test,
 * so the series test sets it back to 0 when done.
 */
#include "core/AppSupport.h"
#include "core/MessageTexts.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> ListEntries(const TStringList& list) {
  std::vector<std::string> out;
  for (int i = 0; i < list.Count(); ++i) out.push_back(list.Strings(i));
  return out;
}

TEST(MessageTextList, SeriesEndAtTheirStarEntry) {
  struct Case {
    int Language;
    int First;
    std::vector<std::string> Expected;
  };
  // The last case starts on the id that ends a series, so nothing is added.
  const Case cases[] = {
      {1, 26195, {"None", "RTS/CTS (MODEM)", "MULTIDROP (RS485)", "INVALID"}},
      {0, 26195, {"Nenhum", "RTS/CTS (MODEM)", "MULTIDROP (RS485)", "INV\xC1LIDO"}},  // the ANSI code page
      {1, 26118, {}},
  };
  for (const Case& c : cases) {
    SetMessageLanguage(c.Language);
    TStringList list;
    GetAppSupport()->AddMessageTextList(c.First, &list);
    EXPECT_EQ(c.Expected, ListEntries(list)) << c.First << " language " << c.Language;
  }
  SetMessageLanguage(1);
  TStringList bauds;
  // An entry already present shows that the series is appended, not swapped in.
  bauds.Add("kept");
  GetAppSupport()->AddMessageTextList(26110, &bauds);
  // One kept entry plus ids 26110 to 26117 makes 9; a shorter list stops here, before index 8 is
  // read.
  ASSERT_EQ(9, bauds.Count());
  EXPECT_EQ("kept", bauds.Strings(0));
  EXPECT_EQ("1200 bauds", bauds.Strings(1));
  EXPECT_EQ("115200 bauds", bauds.Strings(8));
  SetMessageLanguage(0);
}

TEST(MessageTextList, ASeriesWithoutItsEndStopsAfterAThousandIds) {
  TStringList list;
  // Ids without a text still add an entry each, so only the cap ends the loop.
  GetAppSupport()->AddMessageTextList(900000000, &list);
  EXPECT_EQ(1000, list.Count());
}

TEST(MessageTextList, StringsContainIsExact) {
  TStringList list;
  EXPECT_EQ(-1, GetAppSupport()->StringsContain("8 BITS", &list));
  for (const char* s : {"7 BITS", "8 BITS", "8 BITS"}) list.Add(s);
  // With duplicates at 1 and 2, the first index is returned.
  EXPECT_EQ(1, GetAppSupport()->StringsContain("8 BITS", &list));
  EXPECT_EQ(-1, GetAppSupport()->StringsContain("8 bits", &list));
  EXPECT_EQ(-1, GetAppSupport()->StringsContain("8 BITS ", &list));
  EXPECT_EQ(-1, GetAppSupport()->StringsContain("", &list));
}

}  // namespace
