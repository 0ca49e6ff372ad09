// Folder scans, temporary folders, removal, the group file and compression.
#include "items/Checksums.h"
#include "items/GroupFiles.h"
#include "items/ZLibInterface.h"
#include "sys/AsOrdinaryUser.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <zlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

class GroupFilesTest : public ::testing::Test {
 protected:
  fs::path dir;
  // TMPDIR names `folder` until the test ends, then what it named before.
  void TemporaryFolderIs(const fs::path& folder) {
    if (!tmpdirKept_) {
      const char* was = std::getenv("TMPDIR");
      tmpdirWas_ = was ? was : "";
      tmpdirWasSet_ = was != nullptr;
      tmpdirKept_ = true;
    }
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  bool tmpdirKept_ = false, tmpdirWasSet_ = false;
  std::string tmpdirWas_;
  // The makes of a folder below TMPDIR: the working folder and the scratch.
  static std::vector<std::function<int()>> TemporaryFolderMakers() {
    return {[] {
              AnsiString work;
              return TGroupFiles::CreateTempFolder(work);
            },
            [] {
              AnsiString scratch;
              int hold = -1;
              return TGroupFiles::CreateScratch(scratch, hold);
            }};
  }
  void SetUp() override {
    dir = fs::temp_directory_path() / ("orv_group_" + std::to_string(::getpid()) + "_" +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override {
    if (tmpdirKept_) tmpdirWasSet_ ? (void)::setenv("TMPDIR", tmpdirWas_.c_str(), 1) : (void)::unsetenv("TMPDIR");
    fs::permissions(dir, fs::perms::owner_all, fs::perm_options::add);
    for (auto& e : fs::recursive_directory_iterator(dir))
      if (!e.is_symlink()) fs::permissions(e.path(), fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(dir);
  }
  AnsiString P(const std::string& rel) const { return (dir / rel).string(); }
  AnsiString Base() const { return dir.string() + "/"; }
  void Write(const std::string& rel, const std::string& data) {
    fs::create_directories((dir / rel).parent_path());
    std::ofstream(dir / rel, std::ios::binary) << data;
  }
  static std::string Read(const AnsiString& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  static std::vector<AnsiString> Lines(const TStrings& l) {
    std::vector<AnsiString> v;
    for (int i = 0; i < l.Count(); ++i) v.push_back(l.Strings(i));
    return v;
  }
  static std::vector<AnsiString> Sorted(std::vector<AnsiString> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
};

}  // namespace

TEST_F(GroupFilesTest, GroupFileLayoutMatchesTheFixture) {
  Write("a.txt", "123456789");
  TGroupFiles g;
  TStringList list;
  list.Add("a.txt");
  std::int32_t sum = -1;
  ASSERT_EQ(g.PackFiles(Base(), &list, "", P("g.grp"), sum, nullptr), 0);
  EXPECT_EQ(sum, 0x374B);
  EXPECT_EQ(list.Count(), 0);
  const std::string bytes = Read(P("g.grp"));
  ASSERT_EQ(bytes.size(), 102u + 296u + 9u);
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(bytes.substr(0, 20), "Pendrel - GroupFiles");
  EXPECT_EQ(std::string(32 - 20, '\0'), bytes.substr(20, 12));
  EXPECT_EQ(GetLe16(b + 32), 1101);
  EXPECT_EQ(GetLe16(b + 34), 102);
  EXPECT_EQ(GetLe16(b + 36), 1);
  EXPECT_EQ(bytes[38 + 4], '/');  // yyyy/mm/dd hh:nn:ss
  EXPECT_EQ(std::string(32, '\0'), bytes.substr(70, 32));  // no password
  EXPECT_EQ(GetLe32(b + 102), 9u);
  EXPECT_EQ(bytes.substr(106, 4), std::string("\x4B\x37\x00\x00", 4));
  EXPECT_EQ(bytes.substr(110, 6), std::string("a.txt\0", 6));
  EXPECT_EQ(bytes.substr(102 + 296), "123456789");
}

TEST_F(GroupFilesTest, PackRecordsAndPasswords) {
  Write("empty.bin", "");
  Write("prj/main.st", "main");
  Write("prj/other.st", "other");
  TGroupFiles g;
  TStringList list;
  for (const char* l : {"empty.bin", "sub\\", "prj/main.st", "prj/other.st"}) list.Add(l);
  TStringList renames;
  for (const char* l : {"MAIN.ST", "app.st", "extra"}) renames.Add(l);
  std::int32_t sum = 0;
  ASSERT_EQ(g.PackFiles(Base(), &list, "secret1234", P("g.grp"), sum, &renames), 0);
  const std::string bytes = Read(P("g.grp"));
  const auto* b = reinterpret_cast<const unsigned char*>(bytes.data());
  EXPECT_EQ(GetLe16(b + 36), 4);
  EXPECT_EQ(bytes.substr(70, 16), "c2VjcmV0MTIzNA==");
  std::size_t pos = 102;
  EXPECT_EQ(GetLe32(b + pos), 0u);  // empty file: size 0, CRC FFFF
  EXPECT_EQ(GetLe32(b + pos + 4), 0xFFFFu);
  pos += 296;
  EXPECT_EQ(GetLe32(b + pos + 4), 0u);  // folder: CRC 0
  EXPECT_EQ(bytes.substr(pos + 8, 5), std::string("sub\\\0", 5));
  pos += 296;
  EXPECT_EQ(bytes.substr(pos + 8, 11), std::string("prj\\app.st\0", 11));  // renamed
  pos += 296 + 4;
  EXPECT_EQ(bytes.substr(pos + 8, 13), std::string("prj\\other.st\0", 13));
  EXPECT_EQ(sum, static_cast<std::int32_t>(0xFFFFu + ModbusCrc16("main", 4) + ModbusCrc16("other", 5)));

  TStringList one;
  one.Add("empty.bin");
  EXPECT_EQ(g.PackFiles(Base(), &one, "12345678901", P("pw.grp"), sum, nullptr), 15483);
  EXPECT_FALSE(fs::exists(dir / "pw.grp"));
  TStringList none;
  Write("keep.grp", "old");
  EXPECT_EQ(g.PackFiles(Base(), &none, "", P("keep.grp"), sum, nullptr), 15487);
  EXPECT_EQ(Read(P("keep.grp")), "old");
}

TEST_F(GroupFilesTest, PackFailuresLeaveNoPartialGroup) {
  Write("a.txt", "a");
  Write("keep.grp", "old");
  TGroupFiles g;
  TStringList list;
  for (const char* l : {"a.txt", "missing.txt", "b.txt"}) list.Add(l);
  std::int32_t sum = 0;
  EXPECT_EQ(g.PackFiles(Base(), &list, "", P("keep.grp"), sum, nullptr), 15471);
  EXPECT_EQ(Lines(list), (std::vector<AnsiString>{"missing.txt", "b.txt"}));
  EXPECT_EQ(Read(P("keep.grp")), "old");

  // A source path over 255 characters.
  TStringList longList;
  longList.Add("a.txt");
  longList.Add(std::string(300, 'x'));
  EXPECT_EQ(g.PackFiles(Base(), &longList, "", P("long.grp"), sum, nullptr), 15479);
  EXPECT_EQ(longList.Count(), 1);
  EXPECT_FALSE(fs::exists(dir / "long.grp"));

  // A read-only source.
  Write("ro.txt", "r");
  fs::permissions(dir / "ro.txt", fs::perms::owner_read);
  TStringList ro;
  ro.Add("ro.txt");
  EXPECT_EQ(g.PackFiles(Base(), &ro, "", P("ro.grp"), sum, nullptr), 15470);   // for root as well
  for (const auto& e : fs::directory_iterator(dir))  // no temporary files left
    EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

TEST_F(GroupFilesTest, PackUnpackRoundTrip) {
  Write("prj/a.c", "int a;");
  Write("prj/src/b.c", std::string(70000, 'b'));
  Write("prj/empty", "");
  TGroupFiles g;
  TStringList list;
  for (const char* l : {"prj/", "prj/a.c", "prj/src/", "prj/src/b.c", "prj/empty"}) list.Add(l);
  std::int32_t packSum = 0, unpackSum = 0;
  ASSERT_EQ(g.PackFiles(Base(), &list, "", P("g.grp"), packSum, nullptr), 0);
  TStringList targets;
  ASSERT_EQ(g.UnpackFiles(P("g.grp"), P("out"), &targets, unpackSum, 0), 0);
  EXPECT_EQ(packSum, unpackSum);
  EXPECT_EQ(Read(P("out/prj/a.c")), "int a;");
  EXPECT_EQ(Read(P("out/prj/src/b.c")), std::string(70000, 'b'));
  EXPECT_TRUE(fs::exists(dir / "out/prj/empty"));
  ASSERT_EQ(targets.Count(), 5);
  EXPECT_EQ(targets.Strings(0), P("out") + "/prj/");

  // Stripping one level; an existing target is replaced.
  Write("out2/src/b.c", "old");
  TStringList stripped;
  ASSERT_EQ(g.UnpackFiles(P("g.grp"), P("out2/"), &stripped, unpackSum, 1), 0);
  EXPECT_EQ(Read(P("out2/src/b.c")), std::string(70000, 'b'));
  EXPECT_EQ(Read(P("out2/a.c")), "int a;");
  EXPECT_EQ(stripped.Count(), 4);  // prj\ became empty and was passed over
}

TEST_F(GroupFilesTest, UnpackRefusesBadInput) {
  Write("a.txt", "123456789");
  TGroupFiles g;
  TStringList list;
  list.Add("a.txt");
  std::int32_t sum = 0;
  ASSERT_EQ(g.PackFiles(Base(), &list, "", P("g.grp"), sum, nullptr), 0);
  const std::string good = Read(P("g.grp"));
  auto unpack = [&](const std::string& bytes, const char* dest = "out") {
    Write("t.grp", bytes);
    TStringList out;
    std::int32_t s = 0;
    return g.UnpackFiles(P("t.grp"), dest[0] ? P(dest) : AnsiString(), &out, s, 0);
  };
  std::string bad = good;
  bad[0] = 'p';
  EXPECT_EQ(unpack(bad), 15480);
  bad = good;
  bad[32] = static_cast<char>(0x4E);  // version 1102
  bad[33] = 0x04;
  EXPECT_EQ(unpack(bad), 15481);
  bad = good;
  bad[32] = static_cast<char>(0x4C);  // version 1100 is accepted
  bad[33] = 0x04;
  EXPECT_EQ(unpack(bad), 0);
  EXPECT_EQ(unpack(good.substr(0, 20)), 15473);
  EXPECT_EQ(unpack(good.substr(0, 150)), 15473);              // inside the record
  EXPECT_EQ(unpack(good.substr(0, good.size() - 3)), 15473);  // inside the contents
  bad = good;
  bad[34] = 20;  // header size below the fixed part
  EXPECT_EQ(unpack(bad), 15480);
  bad = good;
  bad[36] = static_cast<char>(0xFF);  // entry count larger than the file holds
  bad[37] = 0x00;
  EXPECT_EQ(unpack(bad), 15473);
  bad = good;
  PutLe32(reinterpret_cast<unsigned char*>(&bad[102]), 0x7FFFFFF0u);  // size far beyond the file
  EXPECT_EQ(unpack(bad), 15473);
  bad = good;
  PutLe32(reinterpret_cast<unsigned char*>(&bad[102]), 0xFFFFFFF0u);  // negative size
  EXPECT_EQ(unpack(bad), 15480);
  for (const char* name : {"..\\x.txt", "a\\..\\..\\x.txt", "c:\\x.txt", "\\etc\\x", "/etc/x", "a/../../x"}) {
    bad = good;
    std::memset(&bad[110], 0, 256);
    std::memcpy(&bad[110], name, std::strlen(name));
    EXPECT_EQ(unpack(bad), 15480) << name;
  }
  EXPECT_FALSE(fs::exists(dir / "x.txt"));
  EXPECT_EQ(unpack(good, ""), 15482);  // no destination: refused, not the root folder
  bad = good;
  std::memcpy(&bad[70], "c2VjcmV0", 8);
  EXPECT_EQ(unpack(bad), 15484);
  g.OnPasswordCheck = [](const char* pw) { return pw && std::string(pw) == "secret" ? 0 : 15484; };
  EXPECT_EQ(unpack(bad), 0);
  TStringList out;
  EXPECT_EQ(g.UnpackFiles(P("nothere.grp"), P("out"), &out, sum, 0), 15470);
}

TEST_F(GroupFilesTest, CompressionRoundTripsAndRefusesBadStreams) {
  TZLibInterface z;
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>((i * 31) ^ (i >> 7));
  Write("src.bin", data);
  ASSERT_EQ(z.CompressFile(P("src.bin"), P("c.z"), -1), 0);
  const std::string packed = Read(P("c.z"));
  EXPECT_EQ(static_cast<unsigned char>(packed[0]), 0x78);  // plain zlib header
  ASSERT_EQ(z.UncompressFile(P("c.z"), P("back.bin")), 0);
  EXPECT_EQ(Read(P("back.bin")), data);

  Write("empty", "");
  ASSERT_EQ(z.CompressFile(P("empty"), P("e.z"), 9), 0);
  ASSERT_EQ(z.UncompressFile(P("e.z"), P("e.out")), 0);
  EXPECT_EQ(Read(P("e.out")), "");

  EXPECT_EQ(z.CompressFile(P("src.bin"), P("bad.z"), 10), 15475);
  EXPECT_FALSE(fs::exists(dir / "bad.z"));
  EXPECT_EQ(z.CompressFile(P("missing"), P("m.z"), -1), 15471);
  EXPECT_EQ(z.CompressFile(P("src.bin"), P("nofolder/x.z"), -1), 15472);

  Write("plain.txt", "hello, not a stream");
  EXPECT_EQ(z.UncompressFile(P("plain.txt"), P("p.out")), 15476);
  EXPECT_EQ(z.UncompressFile(P("empty"), P("p.out")), 15476);
  Write("cut.z", packed.substr(0, packed.size() / 2));
  Write("p.out", "good");
  EXPECT_EQ(z.UncompressFile(P("cut.z"), P("p.out")), 15476);
  EXPECT_EQ(Read(P("p.out")), "good");  // a failed expansion leaves the old file alone
  Write("tail.z", packed + "trailing junk");
  EXPECT_EQ(z.UncompressFile(P("tail.z"), P("t.out")), 0);
  EXPECT_EQ(Read(P("t.out")), data);
  std::string corrupt = packed;
  corrupt[packed.size() / 2] ^= 0x55;
  Write("corrupt.z", corrupt);
  EXPECT_EQ(z.UncompressFile(P("corrupt.z"), P("c.out")), 15476);
  for (const auto& e : fs::directory_iterator(dir))
    EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

namespace {

// zlib stream of `size` bytes made by `fill`, deflated chunk by chunk so even a
// large expansion costs only its compressed size in memory.
std::string Deflate(std::uint64_t size, const std::function<void(unsigned char*, std::size_t, std::uint64_t)>& fill) {
  z_stream s{};
  deflateInit(&s, 9);
  std::string out;
  std::vector<unsigned char> in(1 << 16), buf(1 << 16);
  for (std::uint64_t done = 0;;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(in.size(), size - done));
    fill(in.data(), n, done);
    done += n;
    s.next_in = in.data();
    s.avail_in = static_cast<uInt>(n);
    const int flush = done == size ? Z_FINISH : Z_NO_FLUSH;
    do {
      s.next_out = buf.data();
      s.avail_out = static_cast<uInt>(buf.size());
      deflate(&s, flush);
      out.append(reinterpret_cast<char*>(buf.data()), buf.size() - s.avail_out);
    } while (s.avail_out == 0);
    if (flush == Z_FINISH) break;
  }
  deflateEnd(&s);
  return out;
}

void Zeros(unsigned char* p, std::size_t n, std::uint64_t) { std::memset(p, 0, n); }

struct LimitScope {
  explicit LimitScope(std::uint64_t bytes) { SetUncompressLimit(bytes); }
  ~LimitScope() { SetUncompressLimit(0); }
};

}  // namespace

TEST_F(GroupFilesTest, ExpansionStopsAtTheLimitAndTheRatio) {
  if (!std::getenv("ORV_UNCOMPRESS_LIMIT")) {
    EXPECT_EQ(UncompressLimit(), 2ull << 30);
  }
  TZLibInterface z;
  // 64 MB of zeros in about 64 KB: a thousand times its size and more.
  const std::string bomb = Deflate(64ull << 20, Zeros);
  ASSERT_LT(bomb.size(), 100000u);
  Write("bomb.z", bomb);
  Write("kept.bin", "old");
  EXPECT_EQ(z.UncompressFile(P("bomb.z"), P("out.bin")), 15476);   // the ratio alone refuses it
  EXPECT_EQ(z.UncompressFile(P("bomb.z"), P("kept.bin")), 15476);
  {
    LimitScope limit(1 << 20);
    EXPECT_EQ(z.UncompressFile(P("bomb.z"), P("out.bin")), 15476);
  }
  // The same zeros as CompressFile packs them come back whole: the writer
  // stores what would pass the ratio, and still packs the rest.
  Write("zeros.bin", std::string(64ull << 20, '\0'));
  ASSERT_EQ(z.CompressFile(P("zeros.bin"), P("zeros.z"), 9), 0);
  EXPECT_LT(fs::file_size(dir / "zeros.z"), (64ull << 20) / 50);
  ASSERT_EQ(z.UncompressFile(P("zeros.z"), P("zeros.out")), 0);
  EXPECT_EQ(Read(P("zeros.out")), Read(P("zeros.bin")));
  // Data that compresses little passes the ratio; the limit alone decides.
  std::mt19937 rng(3);
  std::string noise(3 << 20, '\0');
  for (char& c : noise) c = static_cast<char>(rng() & 0x0F);
  Write("noise.bin", noise);
  ASSERT_EQ(z.CompressFile(P("noise.bin"), P("noise.z"), -1), 0);
  {
    LimitScope limit(1 << 20);
    EXPECT_EQ(z.UncompressFile(P("noise.z"), P("out.bin")), 15476);
    SetUncompressLimit(3 << 20);   // exactly its size is allowed
    ASSERT_EQ(z.UncompressFile(P("noise.z"), P("noise.out")), 0);
    EXPECT_EQ(Read(P("noise.out")), noise);
  }
  EXPECT_FALSE(fs::exists(dir / "out.bin"));
  EXPECT_EQ(Read(P("kept.bin")), "old");
  for (const auto& e : fs::directory_iterator(dir))  // no partial output left
    EXPECT_EQ(e.path().filename().string().find('~'), std::string::npos) << e.path();
}

TEST_F(GroupFilesTest, LimitComesFromTheEnvironment) {
  // The variable is read once, so each value is tried in a fresh process.
  if (const char* expected = std::getenv("ORV_TEST_EXPECTED_LIMIT")) {
    EXPECT_EQ(UncompressLimit(), std::strtoull(expected, nullptr, 10));
    SetUncompressLimit(77);
    EXPECT_EQ(UncompressLimit(), 77u);   // the setting overrides it
    SetUncompressLimit(0);
    EXPECT_EQ(UncompressLimit(), std::strtoull(expected, nullptr, 10));
    return;
  }
  const std::uint64_t dflt = 2ull << 30;
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"12345", 12345},  {"3k", 3 << 10}, {"1M", 1 << 20}, {"5G", 5ull << 30}, {"", dflt},
      {"junk", dflt},    {"-1", dflt},    {"2X", dflt},    {"0", dflt},        {"1MB", dflt},
  };
  for (const auto& [value, limit] : cases)
    EXPECT_EQ(as_ordinary_user::RunCurrentTestWith(
                  {std::string("ORV_UNCOMPRESS_LIMIT=") + value, "ORV_TEST_EXPECTED_LIMIT=" + std::to_string(limit)},
                  false),
              "")
        << value;
}

TEST_F(GroupFilesTest, PackedGroupClaimingAHugeEntryLeavesNothingBehind) {
  fs::create_directories(dir / "tmp");
  TemporaryFolderIs(dir / "tmp");
  // One entry whose size field says 2.1 GB, followed by a run of zeros.
  auto group = [](std::uint64_t zeros) {
    GroupFileHeader h{};
    std::memcpy(static_cast<void*>(&h.Signature), kGroupSignature, std::strlen(kGroupSignature));
    PutLe16(h.Version, kGroupVersion);
    PutLe16(h.HeaderSize, kGroupHeaderSize);
    PutLe16(h.EntryCount, 1);
    GroupFileEntry e{};
    PutLe32(e.Size, 2100000000u);
    std::memcpy(static_cast<void*>(&e.Name), "big.bin", 7);
    std::string head(reinterpret_cast<const char*>(&h), sizeof h);
    head.append(reinterpret_cast<const char*>(&e), sizeof e);
    return Deflate(head.size() + zeros, [head](unsigned char* p, std::size_t n, std::uint64_t at) {
      std::memset(p, 0, n);
      if (at < head.size()) std::memcpy(p, head.data() + at, std::min<std::uint64_t>(n, head.size() - at));
    });
  };
  const std::string bomb = group(64ull << 20), liar = group(4096);
  ASSERT_LT(bomb.size() + liar.size(), 100000u);
  Write("bomb.z", bomb);
  Write("liar.z", liar);
  fs::create_directories(dir / "work");
  TZLibInterface z;
  std::int32_t sum = 0;
  {
    LimitScope limit(1 << 20);
    TStringList targets;
    EXPECT_EQ(z.UncompressGroup(P("bomb.z"), P("work"), &targets, sum, 0), 15476);
  }
  TStringList targets;
  EXPECT_EQ(z.UncompressGroup(P("bomb.z"), P("work"), &targets, sum, 0), 15476);
  // Small enough to expand, but the entry is not there to copy: refused before any memory is taken for it.
  EXPECT_EQ(z.UncompressGroup(P("liar.z"), P("work"), &targets, sum, 0), 15473);
  EXPECT_TRUE(fs::is_empty(dir / "work"));
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
}

TEST_F(GroupFilesTest, CompressedFoldersAndNoTemporaryLeft) {
  Write("lib/main.st", "main");
  Write("lib/sub/util.st", "util");
  Write("lib/.hidden/x", "x");
  // A temp folder of its own: tests running beside this one leave their own files in the shared one.
  fs::create_directories(dir / "tmp");
  TemporaryFolderIs(dir / "tmp");
  const auto tempsBefore = [] {
    std::set<std::string> s;
    for (const auto& e : fs::directory_iterator(fs::path(GetTempPath())))
      if (e.path().filename().string().rfind("BCL", 0) == 0 || e.path().filename().string().rfind("TAD", 0) == 0)
        s.insert(e.path().filename().string());
    return s;
  };
  const auto before = tempsBefore();
  TZLibInterface z;
  std::int32_t packSum = 0, unpackSum = 0;
  ASSERT_EQ(z.CompressFolder(P("lib"), "", P("lib.lib"), 10, packSum, nullptr), 0);
  ASSERT_EQ(z.UncompressFolder(P("lib.lib"), "", P("out"), unpackSum, 0), 0);
  EXPECT_EQ(packSum, unpackSum);
  EXPECT_EQ(Read(P("out/lib/sub/util.st")), "util");
  EXPECT_FALSE(fs::exists(dir / "out/lib/.hidden"));
  // With a trailing separator the folder packs relative to the same parent.
  std::int32_t slashSum = 0;
  ASSERT_EQ(z.CompressFolder(P("lib") + "/", "", P("lib2.lib"), 10, slashSum, nullptr), 0);
  ASSERT_EQ(z.UncompressFolder(P("lib2.lib"), "", P("out2"), unpackSum, 0), 0);
  EXPECT_EQ(slashSum, packSum);
  EXPECT_EQ(Read(P("out2/lib/main.st")), "main");

  TStringList files;
  files.Add("lib/main.st");
  ASSERT_EQ(z.CompressGroup(Base(), &files, "", P("g.z"), packSum, nullptr), 0);
  TStringList targets;
  ASSERT_EQ(z.UncompressGroup(P("g.z"), P("out3"), &targets, unpackSum, 0), 0);
  EXPECT_EQ(Read(P("out3/lib/main.st")), "main");

  TStringList emptyList;
  EXPECT_EQ(z.CompressGroup(Base(), &emptyList, "", P("none.z"), packSum, nullptr), 15487);
  Write("notz", "plain");
  EXPECT_EQ(z.UncompressGroup(P("notz"), P("out4"), &targets, unpackSum, 0), 15476);
  EXPECT_EQ(tempsBefore(), before);
}

TEST_F(GroupFilesTest, FolderScans) {
  Write("f/b.lsp", "x");
  Write("f/a.txt", "x");
  fs::create_directories(dir / "f/dir.lsp");
  Write("f/sub/c.c", "x");
  Write("f/sub/deep/d.c", "x");
  Write("f/.dot", "x");
  Write("f/x.C", "x");
  Write("f/y.cpp", "x");
  EXPECT_EQ(TGroupFiles::FindFolderFiles(P("f"), ".lsp"), P("f") + "/b.lsp");
  EXPECT_EQ(TGroupFiles::FindFolderFiles(P("f/"), ".lsp"), P("f") + "/b.lsp");
  EXPECT_EQ(TGroupFiles::FindFolderFiles(P("f/sub"), ".lsp"), "");
  EXPECT_EQ(TGroupFiles::FindFolderFiles(P("nothere"), ""), "");
  fs::remove(dir / "f/b.lsp");
  EXPECT_EQ(TGroupFiles::FindFolderFiles(P("f"), ".lsp"), "");  // only a folder has the extension

  TGroupFiles g;
  TStringList list;
  ASSERT_EQ(g.ListFolderTree(Base(), P("f"), &list, 0), 0);
  EXPECT_EQ(Sorted(Lines(list)), (std::vector<AnsiString>{"f/", "f/.dot", "f/a.txt", "f/x.C", "f/y.cpp"}));
  list.Clear();
  ASSERT_EQ(g.ListFolderTree(Base(), P("f"), &list, -1), 0);
  std::vector<AnsiString> all = Lines(list);
  EXPECT_EQ(all.front(), "f/");
  EXPECT_TRUE(std::count(all.begin(), all.end(), "f/sub/deep/d.c"));
  EXPECT_TRUE(std::count(all.begin(), all.end(), "f/dir.lsp/"));
  // Each folder's entry comes before its contents.
  auto at = [&](const char* s) { return std::find(all.begin(), all.end(), s) - all.begin(); };
  EXPECT_LT(at("f/sub/"), at("f/sub/c.c"));
  EXPECT_LT(at("f/sub/deep/"), at("f/sub/deep/d.c"));
  list.Clear();
  g.ExcludedFolderPrefix = "su";
  ASSERT_EQ(g.ListFolderTree(Base(), P("f"), &list, -1), 0);
  const std::vector<AnsiString> excluded = Lines(list);
  EXPECT_EQ(std::count(excluded.begin(), excluded.end(), "f/sub/"), 0);
  g.ExcludedFolderPrefix.clear();
  list.Clear();
  ASSERT_EQ(g.ListFolderTree(Base(), P("missing"), &list, 3), 0);
  EXPECT_EQ(Lines(list), std::vector<AnsiString>{"missing/"});
  list.Clear();
  ASSERT_EQ(g.ListFolderTree(P("f/"), P("f"), &list, 0), 0);
  EXPECT_EQ(list.Strings(0), "");
  list.Clear();
  ASSERT_EQ(g.ListFolderTree("", "", &list, -1), 0);  // never the whole file system
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(TGroupFiles::FindFolderFiles("", ""), "");
  list.Clear();
  EXPECT_EQ(g.ListFolderTree(Base(), std::string(258, 'a'), &list, 0), 15479);
  EXPECT_EQ(list.Count(), 0);

  TStringList c;
  ASSERT_EQ(TGroupFiles::ListFolderFilesByExt(".c", P("f/sub"), &c), 0);
  EXPECT_EQ(Lines(c), std::vector<AnsiString>{"c.c"});
  c.Clear();
  ASSERT_EQ(TGroupFiles::ListFolderFilesByExt(".c", P("f"), &c), 0);
  EXPECT_TRUE(c.Count() == 0);  // not .C, not .cpp
  ASSERT_EQ(TGroupFiles::ListFolderFilesByExt("", P("f"), &c), 0);
  EXPECT_EQ(Sorted(Lines(c)), (std::vector<AnsiString>{".dot", "a.txt", "x.C", "y.cpp"}));
  EXPECT_EQ(TGroupFiles::ListFolderFilesByExt("", std::string(258, 'a'), &c), 15479);
}

// A file or folder whose name the program's texts cannot hold is refused
// naming it by the scans a pack or a copy walks, never listed with '?' in
// its letters' places (Ωmega.txt as ?mega.txt, the file beside it) nor left
// out unsaid; a scan that does not take it lists the rest.
TEST_F(GroupFilesTest, AScanRefusesANameTheTextsCannotHold) {
  Write("f/\xce\xa9mega.txt", "omega");
  Write("f/?mega.txt", "other");
  Write("f/a.c", "x");
  TGroupFiles g;
  TStringList list;
  EXPECT_EQ(g.ListFolderTree(Base(), P("f"), &list, -1), 42351);
  TStringList c;
  EXPECT_EQ(TGroupFiles::ListFolderFilesByExt(".txt", P("f"), &c), 42351);
  c.Clear();
  ASSERT_EQ(TGroupFiles::ListFolderFilesByExt(".c", P("f"), &c), 0);
  EXPECT_EQ(Lines(c), std::vector<AnsiString>{"a.c"});
  EXPECT_EQ(TGroupFiles::FindFolderFiles(P("f"), ".txt"), P("f") + "/?mega.txt");
  fs::remove(dir / "f/\xce\xa9mega.txt");
  fs::create_directories(dir / "f/\xe6\x96\x87");
  list.Clear();
  EXPECT_EQ(g.ListFolderTree(Base(), P("f"), &list, -1), 42351);
  list.Clear();
  // Not entered, not refused.
  EXPECT_EQ(g.ListFolderTree(Base(), P("f"), &list, 0), 0);
}

TEST_F(GroupFilesTest, TemporaryFoldersAndRemoval) {
  AnsiString t1, t2;
  ASSERT_EQ(TGroupFiles::CreateTempFolder(t1), 0);
  ASSERT_EQ(TGroupFiles::CreateTempFolder(t2), 0);
  EXPECT_NE(t1, t2);
  EXPECT_EQ(t1.back(), '/');
  EXPECT_TRUE(DirectoryExists(t1));
  std::ofstream(t1 + "file.txt") << "x";
  fs::create_directories(std::string(t1) + "a/b");
  std::ofstream(t1 + "a/b/.hidden") << "x";
  ASSERT_EQ(TGroupFiles::DeleteFolderTree(t1), 0);
  ASSERT_EQ(TGroupFiles::DeleteFolderTree(t2.substr(0, t2.size() - 1)), 0);
  EXPECT_FALSE(fs::exists(std::string(t1)));
  // Nothing of either folder is left behind, reserving files included.
  const std::string stem = fs::path(std::string(t1.substr(0, t1.size() - 1))).filename().string();
  EXPECT_FALSE(fs::exists(fs::path(GetTempPath()) / (stem + ".tmp")));

  AnsiString f;
  ASSERT_EQ(TGroupFiles::CreateTempFileName("BCL", f), 0);
  EXPECT_TRUE(FileExists(f));
  EXPECT_EQ(fs::path(std::string(f)).filename().string().rfind("BCL", 0), 0u);
  ::unlink(f.c_str());

  EXPECT_EQ(TGroupFiles::DeleteFolderTree(P("missing")), 15486);
  EXPECT_EQ(TGroupFiles::DeleteFolderTree(""), 15486);
  EXPECT_EQ(TGroupFiles::DeleteFolderTree(std::string(258, 'a')), 15479);

  // A link inside the tree is removed; what it points to stays.
  Write("outside/keep.txt", "keep");
  Write("tree/x.txt", "x");
  fs::create_directory_symlink(dir / "outside", dir / "tree/link");
  ASSERT_EQ(TGroupFiles::DeleteFolderTree(P("tree")), 0);
  EXPECT_EQ(Read(P("outside/keep.txt")), "keep");

  // Hidden folders go with the rest.
  Write("dots/.cache/x", "x");
  Write("dots/y", "y");
  EXPECT_EQ(TGroupFiles::DeleteFolderTree(P("dots")), 0);
  EXPECT_FALSE(fs::exists(dir / "dots"));

  // A link in the folder's own place, named with a trailing separator as the
  // build names its folders, goes as a link: what it points to stays whole.
  Write("target/keep.txt", "keep");
  Write("target/sub/deeper.txt", "deeper");
  fs::create_directory_symlink(dir / "target", dir / "gtmp");
  ASSERT_EQ(TGroupFiles::DeleteFolderTree(P("gtmp") + "/"), 0);
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "gtmp")));
  EXPECT_EQ(Read(P("target/keep.txt")), "keep");
  EXPECT_EQ(Read(P("target/sub/deeper.txt")), "deeper");

  // Far deeper than any path the system takes whole.
  {
    const fs::path keep = fs::current_path();
    fs::create_directories(dir / "deep");
    fs::current_path(dir / "deep");
    const std::string level(200, 'd');
    for (int i = 0; i < 40; ++i) {
      fs::create_directory(level);
      fs::current_path(level);
    }
    std::ofstream("bottom.txt") << "x";
    fs::current_path(keep);
  }
  ASSERT_EQ(TGroupFiles::DeleteFolderTree(P("deep")), 0);
  EXPECT_FALSE(fs::exists(dir / "deep"));

  Write("clear/a", "a");
  Write("clear/sub/b", "b");
  ASSERT_EQ(TGroupFiles::ClearFolder(P("clear/")), 0);
  EXPECT_FALSE(fs::exists(dir / "clear/a"));
  EXPECT_TRUE(fs::exists(dir / "clear/sub/b"));
  EXPECT_EQ(TGroupFiles::ClearFolder(P("missing")), 15486);
  // A work folder reached through a link is cleared like the folder itself.
  Write("real/a", "a");
  Write("real/sub/b", "b");
  fs::create_directory_symlink(dir / "real", dir / "work");
  ASSERT_EQ(TGroupFiles::ClearFolder(P("work")), 0);
  EXPECT_FALSE(fs::exists(dir / "real/a"));
  EXPECT_TRUE(fs::exists(dir / "real/sub/b"));
  EXPECT_TRUE(fs::is_symlink(dir / "work"));

  Write("ro/a.txt", "a");
  fs::permissions(dir / "ro/a.txt", fs::perms::owner_read);
  EXPECT_EQ(TGroupFiles::DeleteFolderTree(P("ro")), 15485);
  EXPECT_TRUE(fs::exists(dir / "ro/a.txt"));
}

// A temporary folder on a disk that takes no more (a file-size limit stands
// in for a full one): the working and scratch folders are refused at once,
// the failure names the mark that could not be written, and no empty folder
// is left behind for each try.
TEST_F(GroupFilesTest, AFolderWhoseMarkCannotBeWrittenIsNamedAndGone) {
  const fs::path temp = dir / "full";
  fs::create_directories(temp);
  TemporaryFolderIs(temp);
  struct rlimit limit {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &limit), 0);
  const rlimit none{0, limit.rlim_max};
  void (*xfsz)(int) = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &none), 0);
  const std::vector<std::function<int()>> makers = TemporaryFolderMakers();
  std::vector<std::pair<int, TWriteFailure>> outcomes;
  for (const auto& make : makers) {
    const TWriteFailureWatch writes;
    const int result = make();
    outcomes.emplace_back(result, writes.Failure());
  }
  ::setrlimit(RLIMIT_FSIZE, &limit);
  std::signal(SIGXFSZ, xfsz);
  for (const auto& [result, failure] : outcomes) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(failure.Error, EFBIG) << failure.File;
    EXPECT_EQ(std::string(failure.File).rfind(temp.string() + "/", 0), 0u) << failure.File;
    EXPECT_EQ(fs::path(std::string(failure.File)).filename(), ".orvanta-made") << failure.File;
  }
  EXPECT_TRUE(fs::is_empty(temp));
}

// The open-files table all but full: the walk to the temporary folder,
// which holds a descriptor for every level, is refused for it, and the
// failure says so, where a lone open of the folder tried after the walk had
// let its levels go found room and named an input/output error.
TEST_F(GroupFilesTest, AFullOpenFilesTableIsTheReasonATemporaryFolderIsRefused) {
  const fs::path temp = dir / "a" / "b" / "c";
  fs::create_directories(temp);
  TemporaryFolderIs(temp);
  const std::vector<std::function<int()>> makers = TemporaryFolderMakers();
  // A limit a little above what the process holds, so that filling it is quick.
  rlimit limit{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &limit), 0);
  const int lowest = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(lowest, 0);
  ::close(lowest);
  rlimit low = limit;
  low.rlim_cur = std::min<rlim_t>(limit.rlim_cur, static_cast<rlim_t>(lowest) + 64);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<std::pair<int, TWriteFailure>> outcomes;
  for (const auto& make : makers) {
    // Filled to the last descriptor, that one free: enough for one open,
    // not for a walk down the levels.
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    ASSERT_FALSE(taken.empty());
    ::close(taken.back());
    taken.pop_back();
    const TWriteFailureWatch writes;
    const int result = make();
    outcomes.emplace_back(result, writes.Failure());
    for (const int fd : taken) ::close(fd);
  }
  ::setrlimit(RLIMIT_NOFILE, &limit);
  for (const auto& [result, failure] : outcomes) {
    EXPECT_EQ(result, -1);
    EXPECT_EQ(failure.Error, EMFILE) << failure.File;
  }
  EXPECT_TRUE(fs::is_empty(temp));
}

// Another program's start sweeps the scratch folders no run holds; one made
// a moment before its maker opened it was taken, and the pack or save that
// made it failed as though the temporary folder did not exist.
TEST_F(GroupFilesTest, AScratchFolderMadeBesideAnotherProgramsSweepIsNeverTaken) {
  const fs::path temp = dir / "temp";
  fs::create_directories(temp);
  ::chmod(temp.c_str(), 0700);
  TemporaryFolderIs(temp);
  std::atomic<bool> making{true};
  std::thread sweeper([&] {
    while (making) TGroupFiles::RemoveLeftScratch();
  });
  int failed = 0;
  std::string firstFailure;
  for (int i = 0; i < 3000; ++i) {
    AnsiString file;
    int hold = -1;
    if (TGroupFiles::CreateScratch(file, hold) != 0) {
      if (failed++ == 0) firstFailure = std::to_string(i) + ": " + ErrnoText(errno);
      continue;
    }
    TGroupFiles::ReleaseScratch(file, hold);
  }
  making = false;
  sweeper.join();
  EXPECT_EQ(failed, 0) << "the first at scratch folder " << firstFailure;
}

// The sweep of what ended packs left in the temporary folder: only where no
// other user may change that folder, and only folders a run of the program
// made (they carry its mark) and no run holds; scratch and working folders
// are made there only on the same terms.
TEST_F(GroupFilesTest, TheScratchSweepTakesOnlyTheProgramsOwnFoldersFromATemporaryFolderNobodyElseChanges) {
  struct Row {
    const char* what;
    unsigned mode;
    bool otherOwner;
    bool judged;  // swept and made in
  };
  std::vector<Row> rows = {{"the user's", 0700, false, true},
                           {"shared, sticky", 01777, false, true},
                           {"writable by all", 0777, false, false}};
  if (as_ordinary_user::UnusedUid() != 0) rows.push_back({"sticky, another user's", 01777, true, false});
  int round = 0;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const fs::path temp = dir / ("temp" + std::to_string(++round));
    fs::create_directories(temp);
    TemporaryFolderIs(temp);
    // What a killed run left, one a run still holds, and folders of the
    // user's under such a name: one with data, one moved there with a mark
    // copied from a scratch folder.
    AnsiString left, held, copied;
    int leftHold = -1, heldHold = -1, copiedHold = -1;
    ASSERT_EQ(TGroupFiles::CreateScratch(left, leftHold), 0);
    ASSERT_EQ(TGroupFiles::CreateScratch(held, heldHold), 0);
    ASSERT_EQ(TGroupFiles::CreateScratch(copied, copiedHold), 0);
    ::close(leftHold);
    Write(fs::relative(temp / "BCL0123456789AB/data", dir).string(), "the user's");
    const fs::path moved = temp / "BCLFEDCBA987654";
    fs::create_directories(moved);
    ::chmod(moved.c_str(), 0700);
    fs::copy_file(fs::path(std::string(copied)).parent_path() / ".orvanta-made", moved / ".orvanta-made");
    std::ofstream(moved / "data") << "the user's";
    TGroupFiles::ReleaseScratch(copied, copiedHold);
    ::chmod(temp.c_str(), row.mode);
    if (row.otherOwner) ::chown(temp.c_str(), as_ordinary_user::UnusedUid(), static_cast<gid_t>(-1));

    EXPECT_EQ(TGroupFiles::RemoveLeftScratch(), row.judged ? 1 : 0);
    EXPECT_NE(fs::exists(fs::path(std::string(left)).parent_path()), row.judged);
    EXPECT_TRUE(fs::exists(fs::path(std::string(held)).parent_path()));
    EXPECT_EQ(Read((temp / "BCL0123456789AB/data").string()), "the user's");
    EXPECT_TRUE(fs::exists(moved));
    // Nothing new is made where it could be swapped away; the refusal names the folder.
    AnsiString more, work;
    int moreHold = -1;
    const int made = TGroupFiles::CreateScratch(more, moreHold);
    EXPECT_EQ(made, row.judged ? 0 : kMsgFolderReplaceable);
    EXPECT_EQ(TGroupFiles::CreateTempFolder(work), row.judged ? 0 : kMsgFolderReplaceable);
    if (made == 0) TGroupFiles::ReleaseScratch(more, moreHold);
    if (!work.empty()) TGroupFiles::DeleteFolderTree(work);
    TGroupFiles::ReleaseScratch(held, heldHold);
    ::chown(temp.c_str(), ::geteuid(), static_cast<gid_t>(-1));
    ::chmod(temp.c_str(), 0700);
  }
}

// A group file whose entries carry exactly these stored names and contents
// (a name ending with a separator is a folder).
std::string RawGroup(const std::vector<std::pair<std::string, std::string>>& entries) {
  GroupFileHeader h{};
  std::memcpy(static_cast<void*>(&h.Signature), kGroupSignature, std::strlen(kGroupSignature));
  PutLe16(h.Version, kGroupVersion);
  PutLe16(h.HeaderSize, kGroupHeaderSize);
  PutLe16(h.EntryCount, static_cast<std::uint16_t>(entries.size()));
  std::string out(reinterpret_cast<const char*>(&h), sizeof h);
  for (const auto& [name, contents] : entries) {
    GroupFileEntry e{};
    PutLe32(e.Size, static_cast<std::uint32_t>(contents.size()));
    std::memcpy(static_cast<void*>(&e.Name), name.data(), name.size());
    out += std::string(reinterpret_cast<const char*>(&e), sizeof e) + contents;
  }
  return out;
}

// Build folders stay out of a group whichever way a list or a group spells
// them: each spelling is passed over and counted, packing and unpacking.
TEST_F(GroupFilesTest, BuildFoldersArePassedOverUnderEverySpelling) {
  Write("keep.txt", "kept");
  Write("gobj/x.o", "object");
  Write("gtmp/x.c", "int x;");
  for (const char* spelling : {"gobj/x.o", "./gobj/x.o", ".\\gtmp\\x.c", "GOBJ/x.o", "gobj//x.o", ".//gtmp\\\\x.c",
                               "./Gtmp/", "././gobj\\x.o"}) {
    SCOPED_TRACE(spelling);
    TGroupFiles g;
    g.PassedOverFolders = {"gobj", "gtmp"};
    TStringList list;
    list.Add("keep.txt");
    list.Add(spelling);
    std::int32_t sum = 0;
    ASSERT_EQ(g.PackFiles(Base(), &list, "", P("packed.grp"), sum, nullptr), 0);
    EXPECT_EQ(g.PassedOver, 1);
    TGroupFiles plain;
    TStringList packed;
    fs::remove_all(dir / "out");
    ASSERT_EQ(plain.UnpackFiles(P("packed.grp"), P("out"), &packed, sum, 0), 0);
    EXPECT_EQ(Lines(packed), (std::vector<AnsiString>{P("out") + "/keep.txt"}));

    // A renamed entry is judged by the name it would be stored under too.
    TGroupFiles renaming;
    renaming.PassedOverFolders = g.PassedOverFolders;
    TStringList one, renames;
    one.Add("keep.txt");
    renames.Add("keep.txt");
    renames.Add(spelling);
    EXPECT_EQ(renaming.PackFiles(Base(), &one, "", P("renamed.grp"), sum, &renames), 0);
    EXPECT_EQ(renaming.PassedOver, 1);

    Write("stored.grp", RawGroup({{spelling, "planted"}, {"keep.txt", "kept"}}));
    TGroupFiles unpacking;
    unpacking.PassedOverFolders = g.PassedOverFolders;
    TStringList written;
    fs::remove_all(dir / "out");
    ASSERT_EQ(unpacking.UnpackFiles(P("stored.grp"), P("out"), &written, sum, 0), 0);
    EXPECT_EQ(unpacking.PassedOver, 1);
    EXPECT_EQ(Lines(written), (std::vector<AnsiString>{P("out") + "/keep.txt"}));
    std::set<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir / "out")) out.insert(e.path().filename().string());
    EXPECT_EQ(out, (std::set<std::string>{"keep.txt"}));
  }
}

TEST_F(GroupFilesTest, DamagedGroupsNeverEscapeTheDestination) {
  Write("src/a.txt", "alpha");
  Write("src/sub/b.txt", std::string(3000, 'b'));
  TGroupFiles g;
  TStringList list;
  for (const char* l : {"src/", "src/a.txt", "src/sub/", "src/sub/b.txt"}) list.Add(l);
  std::int32_t sum = 0;
  ASSERT_EQ(g.PackFiles(Base(), &list, "", P("g.grp"), sum, nullptr), 0);
  const std::string good = Read(P("g.grp"));
  std::mt19937 rng(7);
  const std::set<int> expected{0, 15470, 15472, 15473, 15474, 15480, 15481, 15482, 15484, kMsgEntryThroughLink};
  for (int round = 0; round < 300; ++round) {
    std::string bad = good;
    const int flips = 1 + static_cast<int>(rng() % 4);
    for (int f = 0; f < flips; ++f) bad[rng() % bad.size()] = static_cast<char>(rng());
    if (rng() % 4 == 0) bad.resize(rng() % bad.size());
    Write("bad.grp", bad);
    TStringList out;
    const int r = g.UnpackFiles(P("bad.grp"), P("dest"), &out, sum, 0);
    EXPECT_TRUE(expected.count(r)) << r;
    for (int i = 0; i < out.Count(); ++i) EXPECT_EQ(out.Strings(i).rfind(P("dest"), 0), 0u);
  }
  // Nothing was created beside the destination.
  std::set<std::string> top;
  for (const auto& e : fs::directory_iterator(dir)) top.insert(e.path().filename().string());
  EXPECT_EQ(top, (std::set<std::string>{"bad.grp", "dest", "g.grp", "src"}));
}

// Below a held folder each member is read from the folder that was held,
// one open for its size, age and bytes: a link planted at a member's name, a
// pipe, or the folder's path swapped for a link after the hold never bring
// another file's bytes into the group.
TEST_F(GroupFilesTest, MembersAreReadFromTheHeldFolderAndNeverThroughALink) {
  Write("proj/a.txt", "held-a");
  Write("other/a.txt", "other-a");
  Write("secret.txt", "SECRET");
  fs::create_symlink(dir / "secret.txt", dir / "proj/link.txt");
  ASSERT_EQ(::mkfifo((dir / "proj/pipe").c_str(), 0600), 0);
  TGroupFiles g;
  std::int32_t sum = 0;
  const TFolderHold hold(P("proj"));
  ASSERT_TRUE(hold.IsOpen());
  for (const char* member : {"link.txt", "pipe"}) {
    SCOPED_TRACE(member);
    TStringList list;
    list.Add(member);
    EXPECT_EQ(g.PackFiles(P("proj") + "/", &list, "", P("refused.grp"), sum, nullptr), 15470);
    EXPECT_FALSE(fs::exists(dir / "refused.grp"));
  }
  fs::rename(dir / "proj", dir / "moved");
  fs::create_directory_symlink(dir / "other", dir / "proj");
  TStringList list;
  list.Add("a.txt");
  ASSERT_EQ(g.PackFiles(P("proj") + "/", &list, "", P("out.grp"), sum, nullptr), 0);
  const std::string group = Read(P("out.grp"));
  EXPECT_NE(group.find("held-a"), std::string::npos);
  EXPECT_EQ(group.find("other-a"), std::string::npos);
}
