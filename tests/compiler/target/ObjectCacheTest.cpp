// The user's object cache folder: where it is, whose it must be, and what
// its pruning takes.
#include "compiler/target/ObjectCache.h"

#include "core/MessageTexts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

namespace {

namespace fs = std::filesystem;

fs::path CacheHome() { return fs::path(std::getenv("XDG_CACHE_HOME")); }

unsigned Mode(const fs::path& p) {
  struct stat st {};
  ::lstat(p.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(ObjectCache, IsTheUsersOwnFolderOrRefused) {
  AnsiString folder;
  ASSERT_EQ(PrepareObjectCache(folder), 0);
  const fs::path objects = CacheHome() / "orvanta" / "objects";
  EXPECT_EQ(std::string(folder), objects.string() + "/");
  EXPECT_EQ(Mode(CacheHome() / "orvanta"), 0700u);
  EXPECT_EQ(Mode(objects), 0700u);

  // Readable by others only: closed to them, nothing could have been put in.
  fs::permissions(objects, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
  ASSERT_EQ(PrepareObjectCache(folder), 0);
  EXPECT_EQ(Mode(objects), 0700u);

  // Another relative value is not the user's cache folder: the home's is.
  ::setenv("XDG_CACHE_HOME", "relative/cache", 1);
  ASSERT_EQ(PrepareObjectCache(folder), 0);
  EXPECT_EQ(std::string(folder), std::string(std::getenv("HOME")) + "/.cache/orvanta/objects/");
  ::setenv("XDG_CACHE_HOME", objects.parent_path().parent_path().c_str(), 1);

  // Writable by others, or a link in the folder's place: refused, named.
  struct Case {
    const char* name;
    void (*make)(const fs::path& objects);
  };
  const Case cases[] = {
      {"group-writable", [](const fs::path& o) { fs::permissions(o, fs::perms::owner_all | fs::perms::group_all); }},
      {"a link", [](const fs::path& o) {
         fs::remove_all(o);
         fs::create_directories(o.parent_path() / "elsewhere");
         fs::permissions(o.parent_path() / "elsewhere", fs::perms::owner_all);
         fs::create_directory_symlink(o.parent_path() / "elsewhere", o);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(objects);
    ASSERT_EQ(PrepareObjectCache(folder), 0);
    c.make(objects);
    AnsiString refused = "unchanged";
    EXPECT_EQ(PrepareObjectCache(refused), kMsgObjectCacheRefused);
    EXPECT_EQ(std::string(refused), "unchanged");
    EXPECT_NE(std::string(GetMessageText(kMsgObjectCacheRefused)).find(objects.string()), std::string::npos);
  }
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
  PruneObjectCache((cache.string() + "/").c_str(), 100000, 5000);
  EXPECT_EQ(keys(), (std::set<std::string>{"dir", "inuse", "old", "older", "recent", "short"}));
  EXPECT_TRUE(fs::exists(CacheHome() / "outside" / "keep"));
  // 14000 bytes down to 7000: the oldest three go, by their checks' times.
  PruneObjectCache((cache.string() + "/").c_str(), 7000, 5000);
  EXPECT_EQ(keys(), (std::set<std::string>{"dir", "inuse", "recent"}));
  // A bound below what is in use leaves what is in use.
  PruneObjectCache((cache.string() + "/").c_str(), 0, 5000);
  EXPECT_EQ(keys(), (std::set<std::string>{"dir", "inuse"}));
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
