#include "core/SeenFiles.h"

#include <cstdio>
#include <ctime>

#include "core/ContentDigest.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "sys/FileUtils.h"

namespace {

// The newer version's date where the time was set back to the older's.
constexpr MessageId kTimeSetBack = 43903;

}  // namespace

std::string BytesDigest(std::string_view bytes) {
  const TDigest digest = ContentDigest(bytes);
  return std::string(reinterpret_cast<const char*>(digest.data()), digest.size());
}

std::string DigestNoteText(const TFileIdentity& version) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (const char c : version.digest) {
    text += digits[static_cast<unsigned char>(c) >> 4];
    text += digits[static_cast<unsigned char>(c) & 15];
  }
  return text;
}

void ReadDigestNoteText(const std::string& text, TFileIdentity& version) {
  const auto value = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
  if (text.empty() || text.size() % 2 != 0) return;
  std::string digest;
  for (std::size_t i = 0; i < text.size(); i += 2) {
    if (value(text[i]) < 0 || value(text[i + 1]) < 0) return;
    digest += static_cast<char>(value(text[i]) * 16 + value(text[i + 1]));
  }
  version.digest = std::move(digest);
}

namespace {

// Whether the bytes at `fileName` are those of `digest`, for a version whose
// stamp is the noted one's. Bytes that cannot be read now (the open-files
// table full, a read refused) leave the stamp to decide: a question then
// would name one date twice, of a file nobody else wrote.
bool SameBytes(const AnsiString& fileName, const std::string& digest) {
  if (digest.empty()) return true;
  const std::string now = VersionWithDigest(fileName).digest;
  return now.empty() || now == digest;
}

}  // namespace

bool StillTheNotedVersion(const AnsiString& fileName, const TFileIdentity& now, const TFileIdentity& noted) {
  if (!now.SameVersion(noted)) return false;
  return SameBytes(fileName, noted.digest);
}

TFileIdentity VersionWithDigest(const AnsiString& fileName) {
  TFileIdentity before = TFileIdentity::Of(fileName);
  if (!before.known) return before;
  std::string bytes;
  if (!ReadFileBytes(fileName, bytes)) return before;
  const TFileIdentity after = TFileIdentity::Of(fileName);
  if (!(before == after)) return after;
  before.digest = BytesDigest(bytes);
  return before;
}

TFileIdentity TSeenRead::Done() const {
  // A write while the bytes were read leaves them of neither version: none
  // is noted, and a writer over the file asks nothing it would not have.
  TFileIdentity after = VersionWithDigest(file_);
  if (!before_.known || !(before_ == after)) return {};
  NoteSeenVersion(file_, after);
  return after;
}

bool ReadSeenFile(const AnsiString& fileName, std::string& bytes, TFileIdentity& version) {
  version = TFileIdentity{};
  // Read again while a write comes between: the version must be the bytes'.
  for (int attempt = 0; attempt < 3 && !version.known; ++attempt) {
    const TFileIdentity before = TFileIdentity::Of(fileName);
    if (!ReadFileBytes(fileName, bytes)) return false;
    TFileIdentity after = TFileIdentity::Of(fileName);
    if (!before.known || !(before == after)) continue;
    after.digest = BytesDigest(bytes);
    NoteSeenVersion(fileName, after);
    version = after;
  }
  return true;
}

bool MayWriteOver(const AnsiString& fileName, const TFileIdentity& seen, MessageId question) {
  const TFileIdentity last = seen.known ? seen : SeenVersion(fileName);
  if (!last.known) return true;
  const TFileIdentity now = TFileIdentity::Of(fileName);
  // A version from a note (a kept text's) knows no device or inode: its
  // size and time of change tell it.
  const bool numbered = last.device != 0 || last.inode != 0;
  const bool sameStamp = numbered ? now == last : now.SameVersion(last);
  if (!now.known) return true;
  // The same size and time, and so by its stamp the same version: the bytes
  // tell a write that set the old time back.
  if (sameStamp && SameBytes(fileName, last.digest)) return true;
  const std::pair<AnsiString, AnsiString> dates = VersionDates(now, last);
  return ShowMessageWith(question, {fileName, dates.first, dates.second}) == 0;
}

TFileIdentity NoteWritten(const AnsiString& fileName) {
  const TFileIdentity now = VersionWithDigest(fileName);
  NoteSeenVersion(fileName, now);
  return now;
}

AnsiString VersionDate(const TFileIdentity& version) {
  std::tm local{};
  const std::time_t seconds = version.time.tv_sec;
  char text[32] = "?";
  if (version.known && ::localtime_r(&seconds, &local)) std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

std::pair<AnsiString, AnsiString> VersionDates(const TFileIdentity& a, const TFileIdentity& b) {
  AnsiString first = VersionDate(a), second = VersionDate(b);
  if (first != second || !a.known || !b.known) return {first, second};
  // One time to the nanosecond, and still two versions: the writer set the
  // time back, and only the bytes tell. Said so, or the question would show
  // one date twice as though nothing had changed.
  if (a.time.tv_sec == b.time.tv_sec && a.time.tv_nsec == b.time.tv_nsec)
    return {MessageTextWith(kTimeSetBack, {first}), second};
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09ld", static_cast<long>(a.time.tv_nsec));
  first += fraction;
  std::snprintf(fraction, sizeof fraction, ".%09ld", static_cast<long>(b.time.tv_nsec));
  second += fraction;
  return {first, second};
}
