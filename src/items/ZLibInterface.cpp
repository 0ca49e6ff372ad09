#include "items/ZLibInterface.h"

#include "items/ItemsPlatform.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <zlib.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <memory>
#include <random>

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

// Output written beside the destination and renamed over it once complete.
class TPendingOutput {
 public:
  explicit TPendingOutput(const AnsiString& destination) : target_(items_platform::OsPath(destination)) {
    static thread_local std::mt19937 rng{std::random_device{}()};
    for (int attempt = 0; attempt < 100; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".%06x~", static_cast<unsigned>(rng() & 0xFFFFFF));
      const std::string temp = target_ + suffix;
      const int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) {
        if (errno == EEXIST) continue;
        return;
      }
      file_ = ::fdopen(fd, "wb+");
      if (!file_) {
        ::close(fd);
        ::unlink(temp.c_str());
        return;
      }
      temp_ = temp;
      return;
    }
  }
  ~TPendingOutput() {
    if (file_) std::fclose(file_);
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  std::FILE* get() const { return file_; }
  bool Commit() {
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    if (!closed || ::rename(temp_.c_str(), target_.c_str()) != 0) return false;
    temp_.clear();
    return true;
  }

 private:
  std::string target_;
  std::string temp_;
  std::FILE* file_ = nullptr;
};

std::FILE* OpenSource(const AnsiString& source, int& result) {
  if (!FileExists(source)) {
    result = kFileNotFound;
    return nullptr;
  }
  // Read and update, as the packing does: a read-only or locked source is refused.
  std::FILE* f = std::fopen(items_platform::OsPath(source).c_str(), "rb+");
  result = f ? 0 : kOpenInputFail;
  return f;
}

void RemoveQuietly(const AnsiString& name) {
  if (!name.empty()) ::unlink(items_platform::OsPath(name).c_str());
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

TZLibInterface::TZLibInterface() = default;
TZLibInterface::~TZLibInterface() = default;

int TZLibInterface::CompressFile(const AnsiString& source, const AnsiString& destination, int level) {
  int result = 0;
  FilePtr in(OpenSource(source, result));
  if (!in) return result;
  TPendingOutput out(destination);
  if (!out.get()) return kCreateOutputFail;
  z_stream strm{};
  const int init = deflateInit(&strm, level);
  if (init != Z_OK) return ZLibErrorToMessage(init);
  std::unique_ptr<unsigned char[]> inBuf(new unsigned char[kChunk]), outBuf(new unsigned char[kChunk]);
  int flush = Z_NO_FLUSH;
  do {
    const std::size_t got = std::fread(inBuf.get(), 1, kChunk, in.get());
    if (std::ferror(in.get())) {
      result = kReadInputFail;
      break;
    }
    flush = std::feof(in.get()) ? Z_FINISH : Z_NO_FLUSH;
    strm.avail_in = static_cast<uInt>(got);
    strm.next_in = inBuf.get();
    do {
      strm.avail_out = kChunk;
      strm.next_out = outBuf.get();
      deflate(&strm, flush);
      const std::size_t have = kChunk - strm.avail_out;
      if (have > 0 && std::fwrite(outBuf.get(), 1, have, out.get()) != have) {
        result = kWriteFail;
        break;
      }
    } while (strm.avail_out == 0);
  } while (result == 0 && flush != Z_FINISH);
  deflateEnd(&strm);
  if (result == 0 && !out.Commit()) result = kWriteFail;
  return result;
}

int TZLibInterface::UncompressFile(const AnsiString& source, const AnsiString& destination) {
  int result = 0;
  FilePtr in(OpenSource(source, result));
  if (!in) return result;
  TPendingOutput out(destination);
  if (!out.get()) return kCreateOutputFail;
  z_stream strm{};
  const int init = inflateInit(&strm);
  if (init != Z_OK) return ZLibErrorToMessage(init);
  std::unique_ptr<unsigned char[]> inBuf(new unsigned char[kChunk]), outBuf(new unsigned char[kChunk]);
  int ret = Z_OK;
  while (result == 0 && ret != Z_STREAM_END) {
    strm.avail_in = static_cast<uInt>(std::fread(inBuf.get(), 1, kChunk, in.get()));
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
      if (have > 0 && std::fwrite(outBuf.get(), 1, have, out.get()) != have) {
        result = kWriteFail;
        break;
      }
    } while (strm.avail_out == 0 && ret != Z_STREAM_END);
  }
  inflateEnd(&strm);
  if (result == 0 && ret != Z_STREAM_END) result = kInvalidData;  // the source ended before its stream
  if (result == 0 && !out.Commit()) result = kWriteFail;
  return result;
}

int TZLibInterface::CompressGroup(const AnsiString& baseFolder, TStrings* fileList, const AnsiString& password,
                                  const AnsiString& destination, std::int32_t& crcSum, TStrings* renameList) {
  AnsiString temp;
  CreateTempFileName("BCL", temp);
  int result = temp.empty() ? kCreateOutputFail
                            : PackFiles(baseFolder, fileList, password, temp, crcSum, renameList);
  if (result == 0) result = CompressFile(temp, destination, -1);
  RemoveQuietly(temp);
  return result;
}

int TZLibInterface::UncompressGroup(const AnsiString& source, const AnsiString& destFolder, TStrings* fileList,
                                    std::int32_t& crcSum, int stripLevels) {
  AnsiString temp;
  CreateTempFileName("BCL", temp);
  int result = temp.empty() ? kCreateOutputFail : UncompressFile(source, temp);
  if (result == 0) result = UnpackFiles(temp, destFolder, fileList, crcSum, stripLevels);
  RemoveQuietly(temp);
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
