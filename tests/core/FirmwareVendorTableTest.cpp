#include "core/FirmwareVendorTable.h"

#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "sys/StringList.h"

#include <gtest/gtest.h>

TEST(FirmwareVendorTable, NamesMatchWithUnderscoresAndAnyCase) {
  SetMessageLanguage(0);
  struct Case {
    const char* name;
    int code;
  } cases[] = {
      {"Pendrel", 1}, {"pendrel", 1}, {"PENDREL", 1},
      {"Marlow_Tessik", 2}, {"Marlow Tessik", 2}, {"marlow_tessik", 2},
      {"Marlow  Tessik", 17},  // two blanks
      {"Ostavia", 16}, {"Kalder Vost", 4}, {"Ruvena", 6}, {"Sollik", 3}, {"Nolt", 5},
      {" Pendrel", 17}, {"Pendrel ", 17}, {"Pend", 17}, {"Pendrel X", 17}, {"", 17},
      {"Indefinido", 0}, {"Undefined", 17},
      {"Not identified", 17}, {"N\xE3o identificado", 17},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FindVendorByName(c.name), c.code) << c.name;
    EXPECT_EQ(IsVendorName(c.name), c.code != 17) << c.name;
  }
  SetMessageLanguage(1);
  EXPECT_EQ(FindVendorByName("Undefined"), 0);
  EXPECT_TRUE(IsVendorName("undefined"));
  EXPECT_EQ(FindVendorByName("Indefinido"), 17);
  EXPECT_FALSE(IsVendorName("Not identified"));
  SetMessageLanguage(0);
}

TEST(FirmwareVendorTable, ListsAndPositions) {
  SetMessageLanguage(1);
  TStringList list;
  list.Add("keep");
  AddVendorNames(&list, 0);
  ASSERT_EQ(list.Count(), 9);
  EXPECT_EQ(list[0], "keep");
  EXPECT_EQ(list[1], "Undefined");
  EXPECT_EQ(list[5], "Ostavia");
  EXPECT_EQ(list[6], "Kalder Vost");
  TStringList fromOne;
  AddVendorNames(&fromOne, 1);
  EXPECT_EQ(fromOne.Count(), 7);
  EXPECT_EQ(fromOne[0], "Pendrel");
  TStringList none;
  AddVendorNames(&none, 8);
  AddVendorNames(&none, 9);
  AddVendorNames(&none, -1);
  EXPECT_EQ(none.Count(), 0);
  SetMessageLanguage(0);

  const int positions[][2] = {{-1, 17}, {0, 0}, {1, 1}, {4, 16}, {5, 4}, {7, 6}, {8, 17}, {9, 17}};
  for (const auto& p : positions) EXPECT_EQ(GetVendorCode(p[0]), p[1]) << p[0];
}
