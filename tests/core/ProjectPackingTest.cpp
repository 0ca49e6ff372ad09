#include "ProjectFileTestSupport.h"

#include "core/AppSupport.h"
#include "items/GroupFiles.h"
#include "items/LittleEndian.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

namespace {

namespace fs = std::filesystem;

class ProjectPackingTest : public ProjectFileManagerTest {
 protected:
  // A project member in plain XML whose root carries per-user state.
  void WriteMember(const std::string& path, int classId, int type, int value) {
    TProjItem item("Plant", type, 3);
    item.Value = value;
    item.Panel = "Editor";
    ASSERT_EQ(0, mgr->SaveItemFile(path, classId, &item, false, -1));
  }
  void WriteProject(const std::string& folder, const std::string& base = "P") {
    WriteMember(folder + base + ".dmf", kClassDmf, kTypeProject, 6);
    WriteMember(folder + base + ".lsp", kClassLsp, kTypeProject, 8);
    WriteMember(folder + base + ".jpf", kClassJpf, kTypeProfile, 9);
  }
  static std::set<std::string> Names(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
    return names;
  }
  // The members of a packed file, in stored order, extracted into `into`.
  static std::vector<std::string> Members(const std::string& packed, const std::string& into) {
    fs::create_directories(into);
    TZLibInterface zip;
    TStringList list;
    std::int32_t sum = 0;
    EXPECT_EQ(0, zip.UncompressGroup(packed, into, &list, sum, 0));
    std::vector<std::string> names;
    for (int i = 0; i < list.Count(); ++i) names.push_back(ExtractFileName(list.Strings(i)));
    return names;
  }
  // Value and panel of the file's root, read in the given form; "" when it does not load so.
  std::string Root(const std::string& path, bool scrambled) {
    MessageId rc = 0;
    std::unique_ptr<TCustomXItem> item(mgr->LoadItemFile(path, scrambled, -1, rc));
    if (rc != 0 || !item) return "";
    auto* p = static_cast<TProjItem*>(item.get());
    return std::to_string(p->Value) + "|" + p->Panel;
  }
};

TEST_F(ProjectPackingTest, PacksTheMembersScrambledInOrderAndKeepsOnlyTheirCopies) {
  WriteProject(proj);
  const std::string before = ReadBytes(proj + "P.lsp");
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  EXPECT_EQ((std::set<std::string>{"P.dpk", "P.dmfUPK", "P.lspUPK", "P.jpfUPK"}), Names(proj));
  EXPECT_EQ(before, ReadBytes(proj + "P.lspUPK"));

  const std::string out = root + "/members/";
  EXPECT_EQ((std::vector<std::string>{"P.dmf", "P.lsp", "P.jpf"}), Members(proj + "P.dpk", out));
  // Per-user state goes except in the profile; nothing reads as plain XML.
  EXPECT_EQ("6|", Root(out + "P.dmf", true));
  EXPECT_EQ("8|", Root(out + "P.lsp", true));
  EXPECT_EQ("9|Editor", Root(out + "P.jpf", true));
  EXPECT_EQ("", Root(out + "P.lsp", false));
}

TEST_F(ProjectPackingTest, OnlyFolderAndBaseNameOfTheArgumentCount) {
  struct Case {
    std::vector<std::string> Present;
    std::string Argument;
    int Result;
    std::vector<std::string> Members;
  };
  const std::vector<Case> cases = {
      {{"dmf", "lsp", "jpf"}, "P.jpf", 0, {"P.dmf", "P.lsp", "P.jpf"}},
      {{"dmf", "lsp", "jpf"}, "P.bak", 0, {"P.dmf", "P.lsp", "P.jpf"}},
      {{"dmf", "lsp", "jpf"}, "P", 0, {"P.dmf", "P.lsp", "P.jpf"}},
      {{"lsp"}, "P.lsp", 0, {"P.lsp"}},
      {{"dmf", "jpf"}, "P.lsp", 0, {"P.dmf", "P.jpf"}},
      // Nothing of the project there: its main file is named.
      {{}, "P.lsp", 15202, {}},
  };
  for (const Case& c : cases) {
    fs::remove_all(proj);
    fs::create_directories(proj);
    for (const std::string& ext : c.Present) {
      const int cls = ext == "dmf" ? kClassDmf : ext == "lsp" ? kClassLsp : kClassJpf;
      WriteMember(proj + "P." + ext, cls, ext == "jpf" ? kTypeProfile : kTypeProject, 1);
    }
    // A library file of the same name is never a member.
    WriteBytes(proj + "P.slb", "lib");
    const auto namesBefore = Names(proj);
    EXPECT_EQ(c.Result, GetAppSupport()->PackProject(proj + c.Argument, proj)) << c.Argument;
    if (c.Result != 0) {
      EXPECT_EQ(namesBefore, Names(proj));
      EXPECT_NE(GetMessageText(c.Result).find(proj + "P.lsp"), AnsiString::npos) << GetMessageText(c.Result);
      continue;
    }
    EXPECT_EQ(c.Members, Members(proj + "P.dpk", root + "/m" + std::to_string(c.Members.size()) + c.Argument + "/"));
    EXPECT_TRUE(fs::exists(proj + "P.slb"));
    // A second pack finds nothing left to pack.
    EXPECT_EQ(15202, GetAppSupport()->PackProject(proj + c.Argument, proj)) << c.Argument;
  }
}

TEST_F(ProjectPackingTest, ADestinationWithoutSeparatorGetsOne) {
  WriteProject(proj);
  fs::create_directories(root + "/out");
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", root + "/out"));
  EXPECT_TRUE(fs::exists(root + "/out/P.dpk"));
  EXPECT_FALSE(fs::exists(root + "/outP.dpk"));
}

TEST_F(ProjectPackingTest, FailuresKeepEveryProjectFileAndLeaveNoPackedFile) {
  // A scrambled main file cannot be read as a project to pack.
  WriteMember(proj + "P.dmf", kClassDmf, kTypeProject, 6);
  TProjItem lsp("Plant", kTypeProject, 3);
  ASSERT_EQ(0, mgr->SaveItemFile(proj + "P.lsp", kClassLsp, &lsp, true, -35));
  WriteMember(proj + "P.jpf", kClassJpf, kTypeProfile, 9);
  const std::string dmf = ReadBytes(proj + "P.dmf");
  EXPECT_EQ(15204, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  EXPECT_EQ(dmf, ReadBytes(proj + "P.dmf"));
  EXPECT_TRUE(fs::exists(proj + "P.lsp"));
  EXPECT_TRUE(fs::exists(proj + "P.jpf"));
  EXPECT_FALSE(fs::exists(proj + "P.dpk"));

  // A destination that cannot be written: the project stays whole.
  fs::remove_all(proj);
  fs::create_directories(proj);
  WriteProject(proj);
  WriteBytes(root + "/blocked", "a file where the folder should be");
  EXPECT_NE(0, GetAppSupport()->PackProject(proj + "P.lsp", root + "/blocked/"));
  for (const char* name : {"P.dmf", "P.lsp", "P.jpf"}) EXPECT_TRUE(fs::exists(proj + name)) << name;
  EXPECT_EQ("8|Editor", Root(proj + "P.lsp", false));

  // A member whose copy cannot be made is not rewritten.
  fs::remove(proj + "P.dmfUPK");
  fs::create_directories(proj + "P.dmfUPK");
  EXPECT_EQ(38686, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  EXPECT_EQ("6|Editor", Root(proj + "P.dmf", false));
  EXPECT_FALSE(fs::exists(proj + "P.dpk"));
}

TEST_F(ProjectPackingTest, AnEarlierPackedFileAndCopiesAreReplaced) {
  WriteBytes(proj + "P.dpk", "old packed");
  WriteBytes(proj + "P.lspUPK", "old copy");
  WriteProject(proj);
  const std::string lsp = ReadBytes(proj + "P.lsp");
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  EXPECT_EQ(lsp, ReadBytes(proj + "P.lspUPK"));
  EXPECT_EQ(3u, Members(proj + "P.dpk", root + "/m/").size());
}

TEST_F(ProjectPackingTest, UnpackingGivesPlainFilesWithoutPerUserState) {
  WriteProject(proj);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  const std::string out = root + "/out/";
  fs::create_directories(out);
  fs::copy_file(proj + "P.dpk", out + "P.dpk");
  WriteBytes(out + "P.lspUPK", "left alone");
  int asked = 0;
  ASSERT_EQ(0, GetAppSupport()->UnpackProject(out + "P.dpk", [&](const std::vector<AnsiString>&) {
    ++asked;
    return true;
  }));
  EXPECT_EQ(0, asked);
  EXPECT_EQ("6|", Root(out + "P.dmf", false));
  EXPECT_EQ("8|", Root(out + "P.lsp", false));
  EXPECT_EQ("9|Editor", Root(out + "P.jpf", false));
  EXPECT_EQ("left alone", ReadBytes(out + "P.lspUPK"));
  EXPECT_TRUE(fs::exists(out + "P.dpk"));

  // Stored under another name, the members keep theirs, and are plain all
  // the same: left in the packed form, they were a project no open and no
  // pack took, after an unpack said it was done.
  const std::string renamed = root + "/renamed/";
  fs::create_directories(renamed);
  fs::copy_file(proj + "P.dpk", renamed + "Q.dpk");
  ASSERT_EQ(0, GetAppSupport()->UnpackProject(renamed + "Q.dpk"));
  EXPECT_EQ((std::set<std::string>{"Q.dpk", "P.dmf", "P.lsp", "P.jpf"}), Names(renamed));
  EXPECT_EQ("8|", Root(renamed + "P.lsp", false));
  EXPECT_EQ("9|Editor", Root(renamed + "P.jpf", false));
  fs::remove(renamed + "Q.dpk");
  EXPECT_EQ(0, GetAppSupport()->PackProject(renamed + "P.lsp", renamed));
}

TEST_F(ProjectPackingTest, UnpackingOverProjectFilesAsksFirst) {
  WriteProject(proj);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  WriteBytes(proj + "P.lsp", "the working project");
  std::vector<AnsiString> shown;
  EXPECT_EQ(15010, GetAppSupport()->UnpackProject(proj + "P.dpk", [&](const std::vector<AnsiString>& names) {
    shown = names;
    return false;
  }));
  EXPECT_EQ((std::vector<AnsiString>{"P.lsp"}), shown);
  EXPECT_EQ("the working project", ReadBytes(proj + "P.lsp"));
  EXPECT_FALSE(fs::exists(proj + "P.dmf"));

  EXPECT_EQ(0, GetAppSupport()->UnpackProject(proj + "P.dpk", [](const std::vector<AnsiString>&) { return true; }));
  EXPECT_EQ("8|", Root(proj + "P.lsp", false));
}

TEST_F(ProjectPackingTest, AFileThatIsNoPackedProjectChangesNothing) {
  WriteMember(proj + "P.lsp", kClassLsp, kTypeProject, 8);
  const std::string lsp = ReadBytes(proj + "P.lsp");
  fs::copy_file(proj + "P.lsp", proj + "X.dpk");
  EXPECT_NE(0, GetAppSupport()->UnpackProject(proj + "X.dpk"));
  EXPECT_NE(0, GetAppSupport()->UnpackProject(proj + "missing.dpk"));
  EXPECT_EQ((std::set<std::string>{"P.lsp", "X.dpk"}), Names(proj));
  EXPECT_EQ(lsp, ReadBytes(proj + "P.lsp"));
}

// A folder other users write into (a team's project folder) may hold a link
// or a file where an entry's folder belongs. Every unpack refuses the entry,
// naming it, and writes nothing outside the folder, whatever it unpacks:
// a packed project, a script library, a plain group file.
TEST_F(ProjectPackingTest, NoUnpackWritesThroughALinkOrAFileAtAnEntrysFolder) {
  using Plant = std::function<void(const fs::path& dest, const fs::path& outside)>;
  const Plant linkAtSub = [](const fs::path& d, const fs::path& o) { fs::create_directory_symlink(o, d / "sub"); };
  const struct {
    const char* what;
    std::string stored;  // the entry's stored name
    std::string shown;   // below the destination, as the refusal names it
    Plant plant;
  } plants[] = {
      {"a link at the first level", "sub/x.desktop", "sub/x.desktop", linkAtSub},
      {"a link at the second level", "a/b/x.desktop", "a/b/x.desktop",
       [](const fs::path& d, const fs::path& o) {
         fs::create_directories(d / "a");
         fs::create_directory_symlink(o, d / "a" / "b");
       }},
      {"the link reached by another spelling", ".\\sub\\\\x.desktop", "sub/x.desktop", linkAtSub},
      {"a file at a folder level", "sub/x.desktop", "sub/x.desktop",
       [](const fs::path& d, const fs::path&) { WriteBytes((d / "sub").string(), "a plain file"); }},
  };
  const struct {
    const char* what;
    bool compressed;
    std::function<int(const std::string& file, const std::string& dest)> unpack;
  } unpackers[] = {
      {"packed project", true, [](const std::string& file, const std::string&) {
         return GetAppSupport()->UnpackProject(file, [](const std::vector<AnsiString>&) { return true; });
       }},
      {"script library", true, [](const std::string& file, const std::string& dest) {
         TZLibInterface zip;
         std::int32_t sum = 0;
         return zip.UncompressFolder(file, "", dest, sum, 0);
       }},
      {"group file", false, [](const std::string& file, const std::string& dest) {
         TGroupFiles group;
         TStringList list;
         std::int32_t sum = 0;
         return group.UnpackFiles(file, dest, &list, sum, 0);
       }},
  };
  int round = 0;
  for (const auto& unpacker : unpackers)
    for (const auto& plant : plants) {
      SCOPED_TRACE(std::string(unpacker.what) + ", " + plant.what);
      const fs::path area = fs::path(root) / ("u" + std::to_string(round++));
      const fs::path dest = area / "dest", outside = area / "outside", stage = area / "stage";
      fs::create_directories(dest);
      fs::create_directories(outside);
      fs::create_directories(stage);
      WriteBytes((outside / "keep").string(), "kept");
      WriteBytes((stage / "x.desktop").string(), "[Desktop Entry]");
      TStringList entries, renames;
      entries.Add("x.desktop");
      renames.Add("x.desktop");
      renames.Add(plant.stored);
      std::int32_t sum = 0;
      const std::string file = (dest / "P.dpk").string();
      TZLibInterface zip;
      ASSERT_EQ(0, unpacker.compressed ? zip.CompressGroup(stage.string() + "/", &entries, "", file, sum, &renames)
                                       : zip.PackFiles(stage.string() + "/", &entries, "", file, sum, &renames));
      plant.plant(dest, outside);

      EXPECT_EQ(kMsgEntryThroughLink, unpacker.unpack(file, dest.string()));
      const std::string said = GetMessageText(kMsgEntryThroughLink);
      EXPECT_NE(said.find((dest / plant.shown).string()), std::string::npos) << said;
      EXPECT_EQ((std::set<std::string>{"keep"}), Names(outside.string()));
      EXPECT_EQ("kept", ReadBytes((outside / "keep").string()));
      EXPECT_EQ((std::set<std::string>{"dest", "outside", "stage"}), Names(area.string()));
    }
}

// Every file of a folder and below it that holds `bytes`.
std::vector<std::string> FilesHolding(const fs::path& folder, const std::string& bytes) {
  std::vector<std::string> found;
  for (const auto& e : fs::recursive_directory_iterator(folder))
    if (e.is_regular_file() && !e.is_symlink() && ReadBytes(e.path().string()).find(bytes) != std::string::npos)
      found.push_back(e.path().string());
  return found;
}

void (*g_swap)() = nullptr;

TEST_F(ProjectPackingTest, AnUnpackWritesBesideTheFileItReadWhateverTheFolderBecomes) {
  WriteProject(proj);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  for (const char* name : {"P.dmfUPK", "P.lspUPK", "P.jpfUPK"}) fs::remove(proj + name);
  const fs::path mine = fs::path(root) / "mine", moved = fs::path(root) / "moved";
  fs::create_directories(mine);
  WriteBytes((mine / "keep").string(), "kept");
  // Between the read of the packed file and the writes, the folder is
  // renamed away and a link to a folder of the user's takes its place.
  static fs::path s_proj, s_mine, s_moved;
  s_proj = fs::path(proj).parent_path();
  s_mine = mine;
  s_moved = moved;
  g_swap = [] {
    fs::rename(s_proj, s_moved);
    fs::create_directory_symlink(s_mine, s_proj);
  };
  SetUnpackReadHook([] { g_swap(); });
  const int result = GetAppSupport()->UnpackProject(proj + "P.dpk", [](const std::vector<AnsiString>&) { return true; });
  SetUnpackReadHook(nullptr);
  EXPECT_EQ(0, result);
  EXPECT_EQ((std::set<std::string>{"keep"}), Names(mine.string()));
  EXPECT_EQ((std::set<std::string>{"P.dpk", "P.dmf", "P.lsp", "P.jpf"}), Names(moved.string()));
  fs::remove(s_proj);
  fs::rename(moved, s_proj);
}

TEST_F(ProjectPackingTest, AnOpenProjectsFolderStaysTheOneOpenedWhateverItsPathBecomes) {
  ASSERT_EQ(0, mgr->NewProject(proj + "P.dpk"));
  ASSERT_EQ(0, mgr->CloseProject());
  ASSERT_EQ(0, mgr->LoadProject(proj + "P.dpk", -1));
  const fs::path folder = fs::path(proj).parent_path(), mine = fs::path(root) / "mine",
                 moved = fs::path(root) / "moved";
  fs::create_directories(mine);
  WriteBytes((mine / "keep").string(), "kept");
  fs::rename(folder, moved);
  fs::create_directory_symlink(mine, folder);
  // What is written beside the project while it is open (a save, the dump,
  // the code file) goes to the folder that was opened.
  EXPECT_EQ(0, mgr->SaveProject(proj + "P.dpk", -1));
  const std::string dump = "the tree";
  EXPECT_EQ(TReplaceError::None,
            ReplaceFileContents(mgr->OutputFolder() + "orvanta_prj_tree.txt", dump.data(), dump.size()));
  EXPECT_EQ((std::set<std::string>{"keep"}), Names(mine.string()));
  EXPECT_EQ("the tree", ReadBytes((moved / "orvanta_prj_tree.txt").string()));
  EXPECT_EQ(0, mgr->CloseProject());
  fs::remove(folder);
  fs::rename(moved, folder);
}

TEST_F(ProjectPackingTest, AFolderOthersMayChangeOnTheWayIsRefusedNamed) {
  const bool root_user = orvtest::Have(orvtest::TFacility::OtherUser);
  const fs::path shared = fs::path(root) / "shared", folder = shared / "proj";
  struct Row {
    const char* what;
    std::function<void()> make;
    int result;  // of each command
  };
  std::vector<Row> rows = {
      {"writable by all", [&] { ::chmod(shared.c_str(), 0777); }, kMsgFolderReplaceable},
      {"writable by all but sticky", [&] { ::chmod(shared.c_str(), 01777); }, 0},
  };
  // Only root can give a folder away; as another user the row is the same
  // with a folder someone else made.
  if (root_user) rows.push_back({"another user's", [&] { ASSERT_EQ(0, ::chown(shared.c_str(), 65534, 65534)); },
                                 kMsgFolderReplaceable});
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(shared);
    fs::create_directories(folder);
    WriteProject(folder.string() + "/");
    row.make();
    const std::string lsp = ReadBytes((folder / "P.lsp").string());
    EXPECT_EQ(row.result, GetAppSupport()->PackProject((folder / "P.lsp").string(), folder.string()));
    if (row.result != 0) {
      EXPECT_NE(std::string(GetMessageText(kMsgFolderReplaceable)).find(shared.string() + " "), std::string::npos)
          << GetMessageText(kMsgFolderReplaceable);
      EXPECT_EQ(lsp, ReadBytes((folder / "P.lsp").string()));
      EXPECT_EQ((std::set<std::string>{"P.dmf", "P.lsp", "P.jpf"}), Names(folder.string()));
      // A packed file there is neither read, opened nor unpacked.
      WriteBytes((folder / "Q.dpk").string(), "packed");
      EXPECT_EQ(row.result, mgr->LoadProject((folder / "Q.dpk").string(), 0));
      EXPECT_EQ(row.result, GetAppSupport()->UnpackProject((folder / "Q.dpk").string()));
    } else {
      EXPECT_TRUE(fs::exists(folder / "P.dpk"));
      EXPECT_EQ(0, GetAppSupport()->UnpackProject((folder / "P.dpk").string(),
                                                  [](const std::vector<AnsiString>&) { return true; }));
    }
    ::chown(shared.c_str(), 0, 0);
    ::chmod(shared.c_str(), 0755);
  }
}

TEST_F(ProjectPackingTest, APackRefusesAMemberThatIsNoOwnFileOfOneName) {
  const fs::path outside = fs::path(root) / "private";
  fs::create_directories(outside);
  const std::string secret = "the user's private text";
  WriteBytes((outside / "secret.txt").string(), secret);
  ::chmod((outside / "secret.txt").c_str(), 0600);
  // A valid project of the user's elsewhere, whose profile a link could lead to.
  WriteMember((outside / "Other.jpf").string(), kClassJpf, kTypeProfile, 4242);
  const std::string otherProfile = ReadBytes((outside / "Other.jpf").string());
  const struct {
    const char* what;
    std::function<void(const std::string& member)> plant;
    std::string target;  // the bytes that must land nowhere in the folder
  } rows[] = {
      {"a link to a file outside",
       [&](const std::string& m) { fs::create_symlink(outside / "secret.txt", m); }, secret},
      {"a link to a valid project outside",
       [&](const std::string& m) { fs::create_symlink(outside / "Other.jpf", m); }, otherProfile},
      {"a hard link", [&](const std::string& m) { fs::create_hard_link(outside / "Other.jpf", m); }, otherProfile},
      {"a pipe", [&](const std::string& m) { ASSERT_EQ(0, ::mkfifo(m.c_str(), 0600)); }, "\x01unused"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(proj);
    fs::create_directories(proj);
    WriteProject(proj);
    fs::remove(proj + "P.jpf");
    row.plant(proj + "P.jpf");
    EXPECT_EQ(39287, GetAppSupport()->PackProject(proj + "P.lsp", proj));
    EXPECT_NE(std::string(GetMessageText(39287)).find(proj + "P.jpf"), std::string::npos) << GetMessageText(39287);
    EXPECT_EQ((std::set<std::string>{"P.dmf", "P.lsp", "P.jpf"}), Names(proj));
    // The planted name itself aside (a hard link is the target's own file).
    std::vector<std::string> holding = FilesHolding(proj, row.target);
    std::erase(holding, proj + "P.jpf");
    EXPECT_EQ(std::vector<std::string>{}, holding);
  }
}

TEST_F(ProjectPackingTest, TheCopiesAndThePackedFileAreNoMoreOpenThanTheMembers) {
  WriteProject(proj);
  WriteBytes(proj + "P.lspUPK", "an earlier copy, open to all");
  ::chmod((proj + "P.lspUPK").c_str(), 0644);
  for (const char* name : {"P.dmf", "P.lsp", "P.jpf"}) ::chmod((proj + name).c_str(), 0600);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  for (const char* name : {"P.dmfUPK", "P.lspUPK", "P.jpfUPK", "P.dpk"}) {
    struct stat st {};
    ASSERT_EQ(0, ::stat((proj + name).c_str(), &st)) << name;
    EXPECT_EQ(0600u, st.st_mode & 0777) << name;
  }
}

// The members an unpack writes are the project in plain text: no more open
// than the packed file they come from, whatever the umask gives new files.
TEST_F(ProjectPackingTest, UnpackedMembersAreNoMoreOpenThanThePackedFile) {
  WriteProject(proj);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  const struct {
    unsigned packed, members;
  } rows[] = {{0600, 0600}, {0640, 0640}, {0644, 0644}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.packed);
    const std::string out = root + "/out" + std::to_string(row.packed) + "/";
    fs::create_directories(out);
    fs::copy_file(proj + "P.dpk", out + "P.dpk");
    ASSERT_EQ(0, ::chmod((out + "P.dpk").c_str(), row.packed));
    const mode_t mask = ::umask(022);
    EXPECT_EQ(0, GetAppSupport()->UnpackProject(out + "P.dpk"));
    ::umask(mask);
    for (const char* name : {"P.dmf", "P.lsp", "P.jpf"}) {
      struct stat st {};
      ASSERT_EQ(0, ::stat((out + name).c_str(), &st)) << name;
      EXPECT_EQ(row.members, st.st_mode & 0777) << name;
    }
  }
}

// What an unpack wrote beside its packed file is the project in plain text,
// no packed project: an open says to pack it first, naming both files.
TEST_F(ProjectPackingTest, AnUnpackedMemberIsSaidToBePackedFirst) {
  WriteProject(proj);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  ASSERT_EQ(0, GetAppSupport()->UnpackProject(proj + "P.dpk"));
  GetAppInfo()->PackedProjects = true;
  EXPECT_EQ(39593, mgr->LoadProject(proj + "P.lsp", 0));
  EXPECT_EQ(GetMessageText(39593), "The file " + proj + "P.lsp is a member of an unpacked project, no project to open: "
                                   "pack it first (MaPackProject) and open " + proj + "P.dpk");
  EXPECT_FALSE(mgr->ProjectOpen);
}

// A folder an unpack cannot hold is named with the reason after the
// system's own words.
TEST_F(ProjectPackingTest, AFolderThatCannotBeHeldIsNamedWithTheReason) {
  WriteProject(proj);
  ASSERT_EQ(0, GetAppSupport()->PackProject(proj + "P.lsp", proj));
  WriteBytes(root + "/file", "a file, no folder");
  const struct {
    std::string packed, said;
  } rows[] = {{root + "/gone/P.dpk", "Fail to create specified path: " + root + "/gone (the folder does not exist)"},
              {root + "/file/P.dpk", "Fail to create specified path: " + root + "/file (a part of the path is not a folder)"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.packed);
    EXPECT_EQ(39591, GetAppSupport()->UnpackProject(row.packed));
    EXPECT_EQ(row.said, GetMessageText(39591));
  }
}

// A packed project whose one member is `mib` MiB of zeros, about a thousand
// times smaller: once deflate's window holds only zeros, each further MiB is
// the same flushed block, so the stream is built without compressing it all.
std::string PackedZeros(std::uint64_t mib) {
  GroupFileHeader h{};
  std::memcpy(static_cast<void*>(&h.Signature), kGroupSignature, std::strlen(kGroupSignature));
  PutLe16(h.Version, kGroupVersion);
  PutLe16(h.HeaderSize, kGroupHeaderSize);
  PutLe16(h.EntryCount, 1);
  GroupFileEntry e{};
  PutLe32(e.Size, static_cast<std::uint32_t>(mib << 20));
  std::memcpy(static_cast<void*>(&e.Name), "P.lsp", 5);
  const std::string head = std::string(reinterpret_cast<const char*>(&h), sizeof h) +
                           std::string(reinterpret_cast<const char*>(&e), sizeof e);
  z_stream s{};
  EXPECT_EQ(Z_OK, deflateInit(&s, 9));
  auto pump = [&s](std::string in) {
    std::string out;
    s.next_in = reinterpret_cast<Bytef*>(in.data());
    s.avail_in = static_cast<uInt>(in.size());
    unsigned char buf[1 << 16];
    do {
      s.next_out = buf;
      s.avail_out = sizeof buf;
      deflate(&s, Z_SYNC_FLUSH);
      out.append(reinterpret_cast<char*>(buf), sizeof buf - s.avail_out);
    } while (s.avail_out == 0);
    return out;
  };
  const std::string zeros(1 << 20, '\0');
  std::string stream = pump(head + zeros);
  const std::string block = pump(zeros);
  EXPECT_EQ(block, pump(zeros));
  deflateEnd(&s);
  for (std::uint64_t i = 1; i < mib; ++i) stream += block;
  // An empty final block with fixed codes, then the Adler-32 of all the data;
  // that of n zeros is 1 in its low half and n mod 65521 in its high half.
  stream += std::string("\x03\x00", 2);
  const std::uint64_t n = mib << 20;
  const uLong sum = adler32_combine(adler32(1, reinterpret_cast<const Bytef*>(head.data()), head.size()),
                                    ((n % 65521) << 16) | 1, static_cast<z_off_t>(n));
  for (int shift = 24; shift >= 0; shift -= 8) stream += static_cast<char>((sum >> shift) & 0xFF);
  return stream;
}

// Bytes this process has handed to write() so far.
std::uint64_t BytesWritten() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value)
    if (key == "wchar:") return value;
  return 0;
}

TEST_F(ProjectPackingTest, APackedFileThatExpandsWithoutBoundIsRefusedEarlyAndLeavesNothing) {
  // Built this way, a few MiB expand whole: the stream is sound.
  WriteBytes(root + "/small.dpk", PackedZeros(4));
  TZLibInterface zip;
  TStringList list;
  std::int32_t sum = 0;
  ASSERT_EQ(0, zip.UncompressGroup(root + "/small.dpk", root + "/small/", &list, sum, 0));
  EXPECT_EQ(std::string(4 << 20, '\0'), ReadBytes(root + "/small/P.lsp"));

  // 2000 MiB in about 2 MB: refused after little more than the first 16 MiB.
  const std::string bomb = PackedZeros(2000);
  ASSERT_LT(bomb.size(), 2500000u);
  WriteBytes(proj + "P.dpk", bomb);
  const std::uint64_t before = BytesWritten();
  ASSERT_GE(before, bomb.size());
  EXPECT_EQ(15476, GetAppSupport()->UnpackProject(proj + "P.dpk", [](const std::vector<AnsiString>&) { return true; }));
  EXPECT_LT(BytesWritten() - before, std::uint64_t{64} << 20);
  EXPECT_EQ((std::set<std::string>{"P.dpk"}), Names(proj));
  EXPECT_TRUE(fs::is_empty(root + "/tmp"));
}

}  // namespace
