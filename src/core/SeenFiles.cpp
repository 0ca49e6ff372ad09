#include "core/SeenFiles.h"

#include <cstdio>
#include <ctime>

#include "core/MessageBoxes.h"
#include "sys/FileUtils.h"

TFileIdentity TSeenRead::Done() const {
  // A write while the bytes were read leaves them of neither version: none
  // is noted, and a writer over the file asks nothing it would not have.
  const TFileIdentity after = TFileIdentity::Of(file_);
  if (!before_.known || !(before_ == after)) return {};
  NoteSeenVersion(file_, after);
  return after;
}

bool ReadSeenFile(const AnsiString& fileName, std::string& bytes, TFileIdentity& version) {
  version = TFileIdentity{};
  // Read again while a write comes between: the version must be the bytes'.
  for (int attempt = 0; attempt < 3 && !version.known; ++attempt) {
    const TSeenRead read(fileName);
    if (!ReadFileBytes(fileName, bytes)) return false;
    version = read.Done();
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
  if (!now.known || (numbered ? now == last : now.SameVersion(last))) return true;
  const std::pair<AnsiString, AnsiString> dates = VersionDates(now, last);
  return ShowMessageWith(question, {fileName, dates.first, dates.second}) == 0;
}

TFileIdentity NoteWritten(const AnsiString& fileName) {
  const TFileIdentity now = TFileIdentity::Of(fileName);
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
  char fraction[16];
  std::snprintf(fraction, sizeof fraction, ".%09ld", static_cast<long>(a.time.tv_nsec));
  first += fraction;
  std::snprintf(fraction, sizeof fraction, ".%09ld", static_cast<long>(b.time.tv_nsec));
  second += fraction;
  return {first, second};
}
