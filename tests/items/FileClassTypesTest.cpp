/*
 * Checks a registry of file classes: what it answers when empty, for one class id, when searched
 * by extension, tag, root type or flag, and when walked in order. The fixture registers the same
 * seven records afresh for each of its tests, with a repeated id, a shared extension and an empty
 * one among them. Records keep their order of registration, and the tests for duplicates depend on
 * it.
 */
#include "items/FileClassTypes.h"

#include <gtest/gtest.h>

// The registry is a program-wide singleton that is never emptied, so these
// tests work on registries of their own.

TEST(FileClassTypesTest, EmptyRegistryAnswersItsSentinels) {
  // Ids answer -1 when nothing is found, but the main root type answers 0, which registered
  // classes may also have as their root type.
  TFileClassTypes r;
  int index = 0;
  EXPECT_EQ(r.NextId(index), -1);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(r.GetMainClassId(), -1);
  EXPECT_EQ(r.FindFlag5Class(), -1);
  EXPECT_EQ(r.GetMainRootType(), 0);
  EXPECT_EQ(r.FindByExtension(".lsp"), -1);
  EXPECT_EQ(r.FindByRootType(0), -1);
  EXPECT_EQ(&FileClassTypes(), &FileClassTypes());
}

class FileClassTable : public ::testing::Test {
 protected:
  TFileClassTypes r;
  void SetUp() override {
    // The arguments are id, root type, version, lowest accepted version, extension, description,
    // flags and name. The table in PerClassLookups lists the name before the flags.
    ASSERT_EQ(r.Register(1, 10000, 1300, 1300, ".lsp", "Project", fcfMain | fcfPacked | fcfActive, ""), 0);
    r.Register(2, 11100, 1200, 1000, ".slb", "Libraries", fcfActive | fcfPackageMember, "libs");
    r.Register(3, 0, 100, 100, ".zsp", "Compressed", fcfCompressedProject | fcfActive, "");
    r.Register(4, 12000, 500, 400, ".mnt", "Maintenance", fcfProjectSet | fcfNotStored | fcfDeviceLibrary, "");
    r.Register(2, 99, 1, 1, ".dup", "Second record with id 2", 0, "");
    r.Register(5, 0, 1, 1, ".slb", "Same extension", 0, "");
    r.Register(6, 1, 1, 1, "", "No extension", 0, "");
  }
};

TEST_F(FileClassTable, PerClassLookups) {
  struct Row {
    int id;
    const char* tag;
    int root, version, minVersion;
    const char* ext;
    const char* desc;
    const char* name;
    DWORD flags;
  };
  const Row rows[] = {
      {1, "FC.lsp", 10000, 1300, 1300, ".lsp", "Project", "", fcfMain | fcfPacked | fcfActive},
      {2, "FC.slb", 11100, 1200, 1000, ".slb", "Libraries", "libs", fcfActive | fcfPackageMember},
      {3, "FC.zsp", 0, 100, 100, ".zsp", "Compressed", "", fcfCompressedProject | fcfActive},
      {4, "FC.mnt", 12000, 500, 400, ".mnt", "Maintenance", "", fcfProjectSet | fcfNotStored | fcfDeviceLibrary},
      {6, "FC", 1, 1, 1, "", "No extension", "", 0},
      {77, "", 0, 0, 0, "", "", "", 0},  // not registered
  };
  // A tag is "FC" followed by the extension, so class 6 with no extension still has the tag "FC",
  // while the unregistered 77 gets an empty one.
  for (const Row& row : rows) {
    SCOPED_TRACE(row.id);
    EXPECT_EQ(r.GetTag(row.id), row.tag);
    EXPECT_EQ(r.GetRootType(row.id), row.root);
    EXPECT_EQ(r.GetVersion(row.id), row.version);
    EXPECT_EQ(r.GetMinVersion(row.id), row.minVersion);
    EXPECT_EQ(r.GetExtension(row.id), row.ext);
    EXPECT_EQ(r.GetDescription(row.id), row.desc);
    EXPECT_EQ(r.GetName(row.id), row.name);
    // HasFlagN tests bit N, so flag 8 is 0x100. Bits 6 and 7 have no check here.
    EXPECT_EQ(r.HasFlag0(row.id), (row.flags & 0x1) != 0);
    EXPECT_EQ(r.HasFlag1(row.id), (row.flags & 0x2) != 0);
    EXPECT_EQ(r.HasFlag2(row.id), (row.flags & 0x4) != 0);
    EXPECT_EQ(r.HasFlag3(row.id), (row.flags & 0x8) != 0);
    EXPECT_EQ(r.HasFlag4(row.id), (row.flags & 0x10) != 0);
    EXPECT_EQ(r.HasFlag5(row.id), (row.flags & 0x20) != 0);
    EXPECT_EQ(r.HasFlag8(row.id), (row.flags & 0x100) != 0);
    EXPECT_EQ(r.HasFlag9(row.id), (row.flags & 0x200) != 0);
  }
}

TEST_F(FileClassTable, FindersTakeTheFirstExactMatch) {
  EXPECT_EQ(r.FindByExtension(".slb"), 2);  // class 5 shares it, registered later
  EXPECT_EQ(r.FindByTag("FC.slb"), 2);
  EXPECT_EQ(r.FindByExtension(".SLB"), -1);
  EXPECT_EQ(r.FindByExtension("slb"), -1);
  EXPECT_EQ(r.FindByTag("FC"), 6);
  EXPECT_EQ(r.FindByTag("fc.lsp"), -1);
  EXPECT_EQ(r.FindByRootType(0), 3);
  EXPECT_EQ(r.FindByRootType(11100), 2);
  // Searching looks at every record, but GetRootType(2) answers 11100 from the first one, so
  // looking up the found id does not always lead back to the root type searched for.
  EXPECT_EQ(r.FindByRootType(99), 2);  // the second record of id 2
  EXPECT_EQ(r.GetMainClassId(), 1);
  EXPECT_EQ(r.GetMainRootType(), 10000);
  // Classes 1 and 2 come earlier and carry fcfActive too, so it is fcfCompressedProject that
  // selects class 3.
  EXPECT_EQ(r.FindFlag5Class(), 3);
  // Both records of id 2 stay; per-class answers come from the first.
  EXPECT_EQ(r.GetDescription(2), "Libraries");
}

TEST_F(FileClassTable, IterationInRegistrationOrder) {
  std::vector<int> ids;
  int index = 0;
  while (true) {
    // NextId returns the id at index and moves index on by one. At the end, or with a negative
    // index, it returns -1 and leaves index as it was.
    const int id = r.NextId(index);
    if (id == -1) break;
    ids.push_back(id);
  }
  EXPECT_EQ(ids, (std::vector<int>{1, 2, 3, 4, 2, 5, 6}));
  EXPECT_EQ(index, 7);
  EXPECT_EQ(r.NextId(index), -1);
  EXPECT_EQ(index, 7);
  index = -1;
  EXPECT_EQ(r.NextId(index), -1);
  EXPECT_EQ(index, -1);
}

// The upper limit is compared in hundreds: for class 1 at version 1300, 1399 still counts as 13
// and passes, while 1400 counts as 14 and gives 15453. A version below the class's minimum gives
// 40218, and an unregistered class 40219.
TEST_F(FileClassTable, FileVersionsInWholeHundreds) {
  const struct {
    int classId, version, result;
  } cases[] = {
      {1, 1300, 0}, {1, 1399, 0}, {1, 1400, 15453}, {1, 1299, 40218},
      {2, 1000, 0}, {2, 999, 40218}, {2, 1250, 0}, {2, 1300, 15453},
      {77, 1300, 40219},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.classId << "/" << c.version);
    EXPECT_EQ(r.CheckFileVersion(c.classId, c.version), c.result);
  }
}
