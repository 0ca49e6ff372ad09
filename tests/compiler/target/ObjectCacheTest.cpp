// The user's object cache folder: where it is, whose it must be, and what
// its pruning takes.
#include "compiler/target/ObjectCache.h"

#include "core/ContentDigest.h"
#include "core/MessageTexts.h"
#include "sys/Encoding.h"
#include "FileTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

fs::path CacheHome() { return fs::path(std::getenv("XDG_CACHE_HOME")); }

unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ObjectCache, IsTheUsersOwnFolderOrRefused) {
  std::shared_ptr<const TObjectCache> cache;
  ASSERT_EQ(PrepareObjectCache(cache), 0);
  ASSERT_TRUE(cache);
  const fs::path objects = CacheHome() / "orvanta" / "objects";
  EXPECT_EQ(std::string(cache->Shown()), objects.string() + "/");
  EXPECT_EQ(Mode(CacheHome() / "orvanta"), 0700u);
  EXPECT_EQ(Mode(objects), 0700u);

  // Readable by others only: closed to them, nothing could have been put in.
  fs::permissions(objects, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(PrepareObjectCache(cache), 0);
  EXPECT_EQ(Mode(objects), 0700u);

  // Another relative value is not the user's cache folder: the home's is.
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  ASSERT_EQ(PrepareObjectCache(cache), 0);
  EXPECT_EQ(std::string(cache->Shown()), std::string(std::getenv("HOME")) + "/.cache/orvanta/objects/");
  ::setenv("XDG_CACHE_HOME", objects.parent_path().parent_path().c_str(), 1);

  // A level of the cache, or a folder above it, that someone else could
  // replace: refused, named. `undo` puts the folders back as they were.
  const bool root = orvtest::Have(orvtest::TFacility::OtherUser);
  const fs::path home = CacheHome();
  struct Case {
    const char* name;
    fs::path named;
    std::function<void()> make, undo;
  };
  const auto mode = [](const fs::path& p, unsigned m) { return [p, m] { ::chmod(p.c_str(), m); }; };
  const auto owner = [](const fs::path& p, uid_t uid) { return [p, uid] { ASSERT_EQ(::lchown(p.c_str(), uid, uid), 0); }; };
  std::vector<Case> cases = {
      {"group-writable", objects, mode(objects, 0770), [] {}},
      {"a link", objects,
       [objects] {
         fs::remove_all(objects);
         fs::create_directories(objects.parent_path() / "elsewhere");
         fs::permissions(objects.parent_path() / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(objects.parent_path() / "elsewhere", objects);
       },
       [] {}},
      {"the cache home writable by all", home, mode(home, 0777), mode(home, 0700)},
      {"the folder above it writable by all", home.parent_path(), mode(home.parent_path(), 0777),
       mode(home.parent_path(), 0755)},
  };
  if (root) {
    cases.push_back({"the cache home another user's", home, owner(home, 65534), owner(home, 0)});
    cases.push_back({"orvanta another user's", objects.parent_path(), owner(objects.parent_path(), 65534),
                     owner(objects.parent_path(), 0)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(objects);
    ASSERT_EQ(PrepareObjectCache(cache), 0);
    c.make();
    std::shared_ptr<const TObjectCache> refused;
    EXPECT_EQ(PrepareObjectCache(refused), kMsgObjectCacheRefused);
    EXPECT_FALSE(refused);
    EXPECT_NE(std::string(GetMessageText(kMsgObjectCacheRefused)).find(c.named.string() + " "), std::string::npos)
        << GetMessageText(kMsgObjectCacheRefused);
    c.undo();
  }
  // A file where a level should be is said as what it is, not as another's.
  for (const fs::path& level : {home, objects.parent_path()}) {
    SCOPED_TRACE(level.string());
    fs::remove_all(level);
    std::ofstream(level) << "x";
    std::shared_ptr<const TObjectCache> refused;
    SetMessageLanguage(1);
    EXPECT_EQ(PrepareObjectCache(refused), kMsgObjectCacheUnusable);
    EXPECT_FALSE(refused);
    const std::string text = GetMessageText(kMsgObjectCacheUnusable);
    SetMessageLanguage(0);
    EXPECT_NE(text.find(level.string() + " cannot be used: it is not a folder"), std::string::npos)
        << AnsiToUtf8(text);
    fs::remove(level);
    fs::create_directories(level);
    fs::permissions(level, fs::perms::owner_all, fs::perm_options::replace);
  }
  // Writable by all but sticky, as the temporary folder is: nobody else can
  // take a name of the user's there.
  ::chmod(home.c_str(), 01777);
  EXPECT_EQ(PrepareObjectCache(cache), 0);
  ::chmod(home.c_str(), 0700);
}

// Written, read and taken through the folder as the build opened it: a
// folder put at its path afterwards, with an entry changed under the same
// key, is never seen, and a file of the entry's that is not the user's own
// makes no entry.
TEST(ObjectCache, EntriesComeFromTheFolderOpenedAndAreTheUsersOwn) {
  std::shared_ptr<const TObjectCache> cache;
  ASSERT_EQ(PrepareObjectCache(cache), 0);
  const fs::path objects = CacheHome() / "orvanta" / "objects", work = CacheHome() / "work";
  fs::create_directories(work);
  std::ofstream(work / "unit.o") << "object";
  std::ofstream(work / "unit.err") << "unit.c:1: warning";
  cache->Store("k", ".o", (work / "unit.o").string(), (work / "unit.err").string());
  std::string words;
  ASSERT_TRUE(cache->Check("k", ".o", &words));
  EXPECT_EQ(words, "unit.c:1: warning");

  fs::rename(objects, objects.parent_path() / "held");
  fs::create_directories(objects);
  fs::permissions(objects, fs::perms::owner_all);
  std::ofstream(objects / "k.o") << "OBJECT";
  std::ofstream(objects / "k.err") << "";
  std::ofstream(objects / "k.sum") << CacheEntrySum("OBJECT", "");
  ASSERT_TRUE(cache->Take("k", ".o", (work / "taken.o").string(), words));
  EXPECT_EQ(orvtest::ReadAll(work / "taken.o"), "object");
  cache->Store("n", ".o", (work / "unit.o").string(), (work / "unit.err").string());
  EXPECT_TRUE(fs::exists(objects.parent_path() / "held" / "n.o"));
  EXPECT_FALSE(fs::exists(objects / "n.o"));

  if (!orvtest::Have(orvtest::TFacility::OtherUser)) return;
  for (const char* file : {"k.o", "k.err", "k.sum"}) {
    SCOPED_TRACE(file);
    const fs::path path = objects.parent_path() / "held" / file;
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    EXPECT_FALSE(cache->Check("k", ".o"));
    EXPECT_FALSE(cache->Take("k", ".o", (work / "foreign.o").string(), words));
    ASSERT_EQ(::chown(path.c_str(), 0, 0), 0);
    EXPECT_TRUE(cache->Check("k", ".o"));
  }
  // Kept again, the entry is the user's own again.
  ASSERT_EQ(::chown((objects.parent_path() / "held" / "k.o").c_str(), 65534, 65534), 0);
  cache->Store("k", ".o", (work / "unit.o").string(), (work / "unit.err").string());
  EXPECT_TRUE(cache->Check("k", ".o"));
}

// A stored output is the build's own file under a second name, the user's
// alone, where the folders can share one; an output named through a link is
// copied, and the link's file is never made an entry. An output changed in
// place after all fails the entry's check: it is never taken as it was.
TEST(ObjectCache, AStoredOutputIsTheBuildsFileItselfOrACopy) {
  std::shared_ptr<const TObjectCache> cache;
  ASSERT_EQ(PrepareObjectCache(cache), 0);
  const fs::path objects = CacheHome() / "orvanta" / "objects", work = CacheHome() / "linked";
  fs::create_directories(work);
  std::ofstream(work / "unit.o") << "object";
  std::ofstream(work / "unit.err") << "";
  cache->Store("l", ".o", (work / "unit.o").string(), (work / "unit.err").string());
  struct stat built {}, kept {};
  ASSERT_EQ(::stat((work / "unit.o").c_str(), &built), 0);
  ASSERT_EQ(::lstat((objects / "l.o").c_str(), &kept), 0);
  EXPECT_EQ(kept.st_ino, built.st_ino);
  EXPECT_EQ(Mode(objects / "l.o"), 0600u);
  EXPECT_TRUE(cache->Check("l", ".o"));
  // Only the entry's files are left in the folder, also when the same file
  // is kept again under its key.
  cache->Store("l", ".o", (work / "unit.o").string(), (work / "unit.err").string());
  EXPECT_TRUE(cache->Check("l", ".o"));
  for (const auto& e : fs::directory_iterator(objects))
    EXPECT_EQ(e.path().filename().string().find(".link"), std::string::npos) << e.path();
  std::ofstream(work / "unit.o") << "OBJECT";
  std::string words;
  EXPECT_FALSE(cache->Take("l", ".o", (work / "taken.o").string(), words));

  std::ofstream(work / "real.o") << "linked object";
  fs::create_symlink(work / "real.o", work / "through.o");
  cache->Store("s", ".o", (work / "through.o").string(), (work / "unit.err").string());
  EXPECT_FALSE(fs::is_symlink(objects / "s.o"));
  ASSERT_TRUE(cache->Take("s", ".o", (work / "taken.o").string(), words));
  EXPECT_EQ(orvtest::ReadAll(work / "taken.o"), "linked object");
  struct stat real {};
  ASSERT_EQ(::stat((work / "real.o").c_str(), &real), 0);
  ASSERT_EQ(::lstat((objects / "s.o").c_str(), &kept), 0);
  EXPECT_NE(kept.st_ino, real.st_ino);
}

TEST(ObjectCache, PruningTakesTheLeastRecentlyUsedFirstAndNeverWhatIsInUse) {
  const fs::path cache = CacheHome() / "c";
  fs::create_directories(cache);
  // Entries of 1000 bytes a file, three files each, used at t = 100 * n.
  const auto entry = [&](const std::string& key, time_t used, bool summed = true) {
    for (const char* ext : {".o", ".err", ".sum"}) {
      if (!summed && std::string(ext) == ".sum") continue;
      const fs::path file = cache / (key + ext);
      std::ofstream(file) << std::string(1000, 'x');
      const struct utimbuf times = {used, used};
      ::utime(file.c_str(), &times);
    }
  };
  entry("old", 100);
  entry("older", 50);
  entry("short", 300, false);  // a crash left it without its check
  entry("recent", 400);
  entry("inuse", 10000);
  fs::create_directories(cache / "dir");
  fs::create_directories(CacheHome() / "outside");
  std::ofstream(CacheHome() / "outside" / "keep") << std::string(5000, 'k');
  fs::create_symlink(CacheHome() / "outside" / "keep", cache / "link.o");

  const auto keys = [&] {
    std::set<std::string> out;
    for (const auto& e : fs::directory_iterator(cache)) out.insert(e.path().stem().string());
    return out;
  };
  // Within the bound: nothing goes but the link, which is removed as a link.
  const TObjectCache held(::open(cache.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC), cache.string() + "/");
  held.Prune(100000, 5000);
  EXPECT_EQ(keys(), (std::set<std::string>{"dir", "inuse", "old", "older", "recent", "short"}));
  EXPECT_TRUE(fs::exists(CacheHome() / "outside" / "keep"));
  // 14000 bytes down to 7000: the oldest three go, by their checks' times.
  held.Prune(7000, 5000);
  EXPECT_EQ(keys(), (std::set<std::string>{"dir", "inuse", "recent"}));
  // A bound below what is in use leaves what is in use.
  held.Prune(0, 5000);
  EXPECT_EQ(keys(), (std::set<std::string>{"dir", "inuse"}));
}

// The units' keys are digests of a few words and the unit's text taken as
// pieces: the same as of the joined bytes, or every kept object of an older
// cache would be missed, and a piece's edge (an empty one, a zero byte) moves
// nothing.
TEST(ObjectCache, AKeysPiecesDigestAsTheirJoinedBytes) {
  const std::string big(100000, 'x');
  const std::string_view zero("\0", 1);
  EXPECT_EQ(ContentDigest({}), ContentDigest(""));
  EXPECT_EQ(ContentDigest({"", "", ""}), ContentDigest(""));
  EXPECT_EQ(ContentDigest({"shared", zero, "", zero, "app1_1.c", "\n", "int x;"}),
            ContentDigest(std::string("shared\0\0app1_1.c\nint x;", 23)));
  EXPECT_EQ(ContentDigest({big, "y", big}), ContentDigest(big + "y" + big));
  EXPECT_NE(ContentDigest({"ab", "c"}), ContentDigest({"a", "b", "d"}));
  // Taken as the bytes come, past the library's block size.
  TContentDigester digester;
  for (int i = 0; i < 3; ++i) digester.Add(big.substr(0, 1000 + i));
  EXPECT_EQ(digester.Finish(), ContentDigest(big.substr(0, 1000) + big.substr(0, 1001) + big.substr(0, 1002)));
}

TEST(ObjectCache, AnEntrysSumReadsBackAndNothingElseReads) {
  const TEntrySum sum{123, 0, 0x0123456789abcdefull};
  TEntrySum read;
  ASSERT_TRUE(ParseEntrySum(FormatEntrySum(sum), read));
  EXPECT_EQ(read, sum);
  for (const char* text : {"", "1 2", "1 2 0123456789abcdef\n", "01 2 0123456789abcdef", "1  2 0123456789abcdef",
                           "1 2 0123456789ABCDEF", "1 2 0123456789abcde", "-1 2 0123456789abcdef",
                           "99999999999999999999 2 0123456789abcdef", "1 2 0123456789abcdef0"}) {
    SCOPED_TRACE(text);
    TEntrySum untouched = sum;
    EXPECT_FALSE(ParseEntrySum(text, untouched));
    EXPECT_EQ(untouched, sum);
  }
  EXPECT_TRUE(ParseEntrySum("18446744073709551615 0 0000000000000000", read));
  EXPECT_EQ(read.outputLength, 18446744073709551615ull);
}

}  // namespace
