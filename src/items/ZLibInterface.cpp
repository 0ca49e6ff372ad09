#include "items/ZLibInterface.h"

#include "items/ItemsPlatform.h"
#include "items/TaskProgress.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <zlib.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

constexpr int kOpenInputFail = 15470;
constexpr int kFileNotFound = 15471;
constexpr int kCreateOutputFail = 15472;
constexpr int kReadInputFail = 15473;
constexpr int kWriteFail = 15474;
constexpr int kInvalidData = 15476;
constexpr std::size_t kChunk = 16384;

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

std::atomic<std::uint64_t> g_limitOverride{0};

std::uint64_t LimitFromEnvironment() {
  const char* text = std::getenv("ORV_UNCOMPRESS_LIMIT");
  if (!text || !*text) return kDefaultUncompressLimit;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text || value == 0 || text[0] == '-') return kDefaultUncompressLimit;
  unsigned shift = 0;
  switch (*end) {
    case '\0': break;
    case 'k': case 'K': shift = 10; ++end; break;
    case 'm': case 'M': shift = 20; ++end; break;
    case 'g': case 'G': shift = 30; ++end; break;
    default: return kDefaultUncompressLimit;
  }
  if (*end != '\0' || value > (~std::uint64_t{0} >> shift)) return kDefaultUncompressLimit;
  return static_cast<std::uint64_t>(value) << shift;
}

// The one way a destination is refused or lost: the read-only case is the
// caller's fault to report as "cannot create", anything after it as a write failure.
int ReplaceErrorToMessage(TReplaceError e) { return e == TReplaceError::Write ? kWriteFail : kCreateOutputFail; }

// A source to compress is opened for reading and update, as the packing
// does: a locked source is refused, and a read-only one from its mode, since
// root may open any file for update. A source to expand is only read: a
// packed project on a read-only disk or in a read-only folder still opens.
std::FILE* OpenSource(const AnsiString& source, int& result, bool forUpdate) {
  if (!FileExists(source)) {
    result = kFileNotFound;
    return nullptr;
  }
  // Below a held folder the source is read from it, never through a link.
  const int fd = forUpdate && FileIsReadOnly(source) ? -1 : OpenReadFile(source, forUpdate);
  std::FILE* f = fd >= 0 ? ::fdopen(fd, forUpdate ? "rb+" : "rb") : nullptr;
  if (!f && fd >= 0) ::close(fd);
  result = f ? 0 : kOpenInputFail;
  return f;
}

// Reports how much of a file a compression has read, once a chunk, when
// someone follows the operation.
class TReadProgress {
 public:
  explicit TReadProgress(std::FILE* f) {
    if (!TaskProgressFollowed()) return;
    const long at = std::ftell(f);
    if (std::fseek(f, 0, SEEK_END) == 0) size_ = std::ftell(f);
    std::fseek(f, at, SEEK_SET);
  }
  void Read(std::size_t bytes) {
    if (size_ <= 0) return;
    read_ += static_cast<long>(bytes);
    ReportProgress(static_cast<double>(read_) / static_cast<double>(size_));
  }

 private:
  long size_ = 0, read_ = 0;
};

// The one bound of expansion, kept by the writer and checked by the reader:
// `produced` bytes out of the first `read` bytes of a stream.
bool ExpansionWithinBound(std::uint64_t produced, std::uint64_t read) {
  return produced - std::min(produced, kUncompressFloor) <= read * kMaxUncompressRatio;
}

}  // namespace

int ZLibErrorToMessage(int code) {
  switch (code) {
    case Z_STREAM_ERROR: return 15475;
    case Z_DATA_ERROR: return 15476;
    case Z_MEM_ERROR: return 15477;
    case Z_VERSION_ERROR: return 15478;
    default: return code;
  }
}

void SetUncompressLimit(std::uint64_t bytes) { g_limitOverride.store(bytes); }

std::uint64_t UncompressLimit() {
  static const std::uint64_t fromEnvironment = LimitFromEnvironment();
  const std::uint64_t set = g_limitOverride.load();
  return set != 0 ? set : fromEnvironment;
}

TZLibInterface::TZLibInterface() = default;
TZLibInterface::~TZLibInterface() = default;

int TZLibInterface::CompressFile(const AnsiString& source, const AnsiString& destination, int level) {
  int result = 0;
  FilePtr in(OpenSource(source, result, true));
  if (!in) return result;
  // Nor would the expansion take a stream longer than its limit: refused
  // before the destination is touched.
  struct stat st {};
  if (::fstat(::fileno(in.get()), &st) == 0 && static_cast<std::uint64_t>(st.st_size) > UncompressLimit()) {
    items_platform::SetMessageParam0(destination);
    return kPastExpansionLimit;
  }
  TReplacingFile out(destination);
  if (!out.Stream()) return ReplaceErrorToMessage(out.Error());
  z_stream strm{};
  const int init = deflateInit(&strm, level);
  if (init != Z_OK) return ZLibErrorToMessage(init);
  std::unique_ptr<unsigned char[]> inBuf(new unsigned char[kChunk]), outBuf(new unsigned char[kChunk]);
  TReadProgress progress(in.get());
  int flush = Z_NO_FLUSH;
  int current = level;
  // What this writes the expansion reads back: a text that deflates beyond
  // the reader's bound (a block pasted many times over, a long run of one
  // character) would be refused as a bomb at the next open. Such a stretch
  // is stored as it stands until the stream's own size makes room again.
  const auto setLevel = [&](int wanted) {
    if (wanted == current) return true;
    int r = Z_OK;
    do {
      strm.avail_in = 0;
      strm.avail_out = kChunk;
      strm.next_out = outBuf.get();
      r = deflateParams(&strm, wanted, Z_DEFAULT_STRATEGY);
      if (!out.Write(outBuf.get(), kChunk - strm.avail_out)) return false;
    } while (r == Z_BUF_ERROR);
    if (r == Z_OK) current = wanted;
    return true;
  };
  do {
    const std::size_t got = std::fread(inBuf.get(), 1, kChunk, in.get());
    progress.Read(got);
    if (std::ferror(in.get())) {
      result = kReadInputFail;
      break;
    }
    flush = std::feof(in.get()) ? Z_FINISH : Z_NO_FLUSH;
    // Judged on what is out so far, which is all a reader has seen when it
    // expands this chunk.
    if (!setLevel(ExpansionWithinBound(strm.total_in + got, strm.total_out) ? level : 0)) {
      result = kWriteFail;
      break;
    }
    strm.avail_in = static_cast<uInt>(got);
    strm.next_in = inBuf.get();
    do {
      strm.avail_out = kChunk;
      strm.next_out = outBuf.get();
      deflate(&strm, flush);
      const std::size_t have = kChunk - strm.avail_out;
      if (!out.Write(outBuf.get(), have)) {
        result = kWriteFail;
        break;
      }
    } while (strm.avail_out == 0);
  } while (result == 0 && flush != Z_FINISH);
  deflateEnd(&strm);
  if (result == 0 && !out.Commit()) result = ReplaceErrorToMessage(out.Error());
  return result;
}

int TZLibInterface::UncompressFile(const AnsiString& source, const AnsiString& destination) {
  int result = 0;
  FilePtr in(OpenSource(source, result, false));
  if (!in) return result;
  TReplacingFile out(destination);
  if (!out.Stream()) return ReplaceErrorToMessage(out.Error());
  const std::uint64_t cap = UncompressLimit();
  std::uint64_t produced = 0;
  z_stream strm{};
  const int init = inflateInit(&strm);
  if (init != Z_OK) return ZLibErrorToMessage(init);
  std::unique_ptr<unsigned char[]> inBuf(new unsigned char[kChunk]), outBuf(new unsigned char[kChunk]);
  TReadProgress progress(in.get());
  int ret = Z_OK;
  while (result == 0 && ret != Z_STREAM_END) {
    strm.avail_in = static_cast<uInt>(std::fread(inBuf.get(), 1, kChunk, in.get()));
    progress.Read(strm.avail_in);
    if (std::ferror(in.get())) {
      result = kReadInputFail;
      break;
    }
    if (strm.avail_in == 0) break;
    strm.next_in = inBuf.get();
    do {
      strm.avail_out = kChunk;
      strm.next_out = outBuf.get();
      ret = inflate(&strm, Z_NO_FLUSH);
      if (ret == Z_NEED_DICT) ret = Z_DATA_ERROR;
      if (ret == Z_DATA_ERROR || ret == Z_MEM_ERROR || ret == Z_STREAM_ERROR) {
        result = ZLibErrorToMessage(ret == Z_STREAM_ERROR ? Z_DATA_ERROR : ret);
        break;
      }
      const std::size_t have = kChunk - strm.avail_out;
      produced += have;
      // Measured against what was read so far, not the file's size: a bomb is
      // stopped near the floor wherever in the file it lies.
      if (produced > cap || !ExpansionWithinBound(produced, strm.total_in)) {
        result = kInvalidData;   // a bomb, not a project: the partial output goes with `out`
        break;
      }
      if (!out.Write(outBuf.get(), have)) {
        result = kWriteFail;
        break;
      }
    } while (strm.avail_out == 0 && ret != Z_STREAM_END);
  }
  inflateEnd(&strm);
  if (result == 0 && ret != Z_STREAM_END) result = kInvalidData;  // the source ended before its stream
  if (result == 0 && !out.Commit()) result = ReplaceErrorToMessage(out.Error());
  return result;
}

int TZLibInterface::CompressGroup(const AnsiString& baseFolder, TStrings* fileList, const AnsiString& password,
                                  const AnsiString& destination, std::int32_t& crcSum, TStrings* renameList,
                                  int level) {
  AnsiString temp;
  int hold = -1;
  const int made = CreateScratch(temp, hold);
  int result = made > 0 ? made : kCreateOutputFail;
  if (!temp.empty()) {
    const TProgressShare packing(0, 0.15);
    result = PackFiles(baseFolder, fileList, password, temp, crcSum, renameList);
  }
  if (result == 0) {
    const TProgressShare compressing(0.15, 1);
    result = CompressFile(temp, destination, level);
  }
  ReleaseScratch(temp, hold);
  return result;
}

int TZLibInterface::UncompressGroup(const AnsiString& source, const AnsiString& destFolder, TStrings* fileList,
                                    std::int32_t& crcSum, int stripLevels) {
  AnsiString temp;
  int hold = -1;
  const int made = CreateScratch(temp, hold);
  int result = made > 0 ? made : kCreateOutputFail;
  if (!temp.empty()) {
    const TProgressShare expanding(0, 0.7);
    result = UncompressFile(source, temp);
  }
  if (result == 0) {
    const TProgressShare unpacking(0.7, 1);
    result = UnpackFiles(temp, destFolder, fileList, crcSum, stripLevels);
  }
  ReleaseScratch(temp, hold);
  return result;
}

int TZLibInterface::CompressFolder(const AnsiString& folder, const AnsiString& password,
                                   const AnsiString& destination, int depth, std::int32_t& crcSum,
                                   TStrings* renameList) {
  TStringList list;
  AnsiString base = folder;
  if (!base.empty()) base.pop_back();
  const std::size_t cut = base.find_last_of("\\/");
  base = cut == AnsiString::npos ? AnsiString() : base.substr(0, cut + 1);
  int result = ListFolderTree(base, folder, &list, depth);
  if (result == 0) result = CompressGroup(base, &list, password, destination, crcSum, renameList);
  return result;
}

int TZLibInterface::UncompressFolder(const AnsiString& source, const AnsiString& unused, const AnsiString& destFolder,
                                     std::int32_t& crcSum, int stripLevels) {
  TStringList list;
  return UncompressGroup(source, destFolder, &list, crcSum, stripLevels);
}
