#include "core/UserPath.h"

#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/SysUtils.h"

#include <sys/stat.h>
#include <unistd.h>

std::vector<AnsiString> UnheldLettersParams(TTextRoad road, const AnsiString& shown, const AnsiString& command) {
  const MessageId named = road == TTextRoad::Argument ? 42311
                          : road == TTextRoad::Path   ? 42312
                          : road == TTextRoad::Dialog ? 42314
                                                      : 42313;
  return {MessageTextWith(named, {command}), shown};
}

TUserPath::TUserPath() : refusal_(kPathNamesNothing), params_{EscapedQuotedStr(AnsiString())} {}

TUserPath TUserPath::OfText(const AnsiString& given) {
  TUserPath path;
  path.Judge(given, AnsiToUtf8(given));
  return path;
}

namespace {

// The text the program's texts hold for `given`, or false with `refusal`
// and `params` the refusal that names it on `road`: a letter 1252 cannot
// hold, or bytes that are no UTF-8 (Utf8ToAnsi reports both).
bool HeldText(const std::string& given, TTextRoad road, AnsiString& held, MessageId& refusal,
              std::vector<AnsiString>& params) {
  bool lossy = false;
  held = Utf8ToAnsi(given, &lossy);
  if (!lossy) return true;
  refusal = kUnheldLetters;
  params = UnheldLettersParams(road, ShownOsText(given));
  return false;
}

bool Blank(char c) { return static_cast<unsigned char>(c) <= 0x20; }

}  // namespace

TUserPath TUserPath::OfUtf8(const std::string& given) {
  TUserPath path;
  AnsiString held;
  if (HeldText(given, TTextRoad::Path, held, path.refusal_, path.params_)) path.Judge(held, given);
  return path;
}

TUserPath TUserPath::OfChosen(const std::string& chosen) {
  TUserPath path;
  AnsiString held;
  if (!HeldText(chosen, TTextRoad::Dialog, held, path.refusal_, path.params_)) return path;
  if (chosen.find('\\') != std::string::npos) {
    path.refusal_ = kBackslashInChosenName;
    path.params_ = {held};
    return path;
  }
  path.Judge(held, chosen);
  return path;
}

TUserPath TUserPath::OfUtf8Followed(const std::string& given) {
  TUserPath path = OfUtf8(given);
  if (!path.Named()) return path;
  const std::size_t cut = path.osPath_.rfind('/');
  const std::string folder = cut == 0 ? std::string("/") : path.osPath_.substr(0, cut);
  THeldFolder::TWalk walk;
  const THeldFolder held(OsPathOrNothing(folder), walk);
  AnsiString planted = walk.Replaceable;
  struct stat st {};
  if (planted.empty() && ::lstat(path.osPath_.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && st.st_uid != ::geteuid() &&
      st.st_uid != 0)
    planted = path.path_;
  if (planted.empty()) return path;
  path.refusal_ = kPathOthersMayChange;
  path.params_ = {path.path_, planted};
  path.path_.clear();
  path.osPath_.clear();
  return path;
}

void TUserPath::Judge(const AnsiString& held, const std::string& os) {
  refusal_ = 0;
  params_.clear();
  // Made absolute, nothing would name the start folder, and each command
  // would fail with a text of its own that names no file.
  if (held.find_first_not_of(" \t\r\n") == AnsiString::npos) {
    refusal_ = kPathNamesNothing;
    params_ = {EscapedQuotedStr(held)};
    return;
  }
  if (const std::size_t zero = held.find('\0'); zero != AnsiString::npos) {
    refusal_ = kZeroInPath;
    params_ = {EscapedQuotedStr(held), EscapedQuotedStr(held.substr(0, zero))};
    return;
  }
  // Each name as given, between the separators the program reads ('/' and
  // '\\'); the start folder a relative path is taken from is the system's.
  for (std::size_t from = 0; from < held.size();) {
    std::size_t end = held.find_first_of("/\\", from);
    if (end == AnsiString::npos) end = held.size();
    if (end > from && (Blank(held[from]) || Blank(held[end - 1]))) {
      refusal_ = kBlankAtNameEnd;
      params_ = {EscapedQuotedStr(held), EscapedQuotedStr(held.substr(from, end - from))};
      return;
    }
    from = end + 1;
  }
  // Judged as given, from the start folder as the system sees it: the
  // expansion turns every backslash into a separator.
  if (const std::string named = BackslashNameOnDisk(os); !named.empty()) {
    refusal_ = kBackslashNameOnDisk;
    onDisk_ = FromOsPath(named);
    params_ = {held, onDisk_};
    return;
  }
  if (held[0] != '/' && held[0] != '\\') {
    bool lossy = false;
    GetCurrentDir(&lossy);
    if (lossy) {
      refusal_ = kStartFolderUnrepresentable;
      params_ = {ShownOsText(OsCurrentDir()), held};
      return;
    }
  }
  path_ = ExpandFileName(held);
  osPath_ = ToOsPath(path_);
}

AnsiString TUserPath::Said() const { return refusal_ == 0 ? AnsiString() : MessageTextWith(refusal_, params_); }

MessageId TUserPath::Report() const {
  for (std::size_t i = 0; i < params_.size(); ++i) SetMessageParam(static_cast<int>(i), params_[i]);
  return refusal_;
}
