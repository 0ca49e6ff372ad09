#include "core/WriteFailures.h"

#include "core/SharedDialogs.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/OpenFilesReserve.h"
#include "sys/SysUtils.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace {

// The reasons of the string table, by errno. Keep in step with the texts
// 39201 to 39212, 39383, 39461, 39467, 39565, 42332, 42334 and 43790 of
// resources/strings/messages.tsv.
struct TReasonText {
  int error;
  MessageId text;
};
constexpr TReasonText kReasonTexts[] = {
    {ENOSPC, 39201}, {EROFS, 39202},  {EACCES, 39203},  {EPERM, 39204},
    {EDQUOT, 39205}, {EIO, 39206},    {EFBIG, 39207},   {ENOENT, 39208},
    {ENOTDIR, 39209}, {EISDIR, 39210}, {ENAMETOOLONG, 39211}, {EEXIST, 39212},
    {kOthersMayChangeError, 39461}, {kReplacedSinceWrittenError, 39467}, {kNotOwnFileError, 39565},
    {kNotRegularFileError, 39383}, {kSeveralNamesError, 42332}, {kSharedFolderError, 42334},
    {kRemovedWhileWrittenError, 43790},
};

// The results that say no more than that a write failed: the generic ones,
// a folder an unpack could not make (15482), a source file of the build
// (35156) and a copy before packing (38686).
constexpr MessageId kUnnamedWriteFailures[] = {-1, 15216, 15472, 15474, 15482, 35156, 38686};

// The results of an open that say what is wrong with the file but not which
// file: damaged or incomplete data, no memory for it, another version's.
constexpr MessageId kUnnamedOpenFailures[] = {15476, 15477, 15478, 15481};
constexpr MessageId kFileNotFoundUnnamed = 15471;
constexpr MessageId kFileNotFoundNamed = 15202;

constexpr MessageId kCreatePathFail = 15482;

constexpr MessageId kNoDescriptorFree = 43830;
constexpr MessageId kSystemTableFull = 43831;
constexpr MessageId kNoDescriptorFor = 43832;
constexpr MessageId kScriptOrClient = 43833;

}  // namespace

AnsiString NoDescriptorText(const AnsiString& road) {
  return MessageTextWith(kNoDescriptorFor, {std::to_string(OpenFilesLimit()),
                                            road.empty() ? GetMessageText(kScriptOrClient) : road,
                                            std::to_string(OwnDescriptorReserve())});
}

AnsiString OsErrorText(int error) {
  // The limit is the one a user raises (ulimit -n), so it is named; the
  // C library's "Too many open files" says neither which nor how many.
  if (error == EMFILE) return MessageTextWith(kNoDescriptorFree, {std::to_string(OpenFilesLimit())});
  if (error == ENFILE) return GetMessageText(kSystemTableFull);
  if (error == kNoDescriptorLeftError) return NoDescriptorText({});
  for (const TReasonText& r : kReasonTexts)
    if (r.error == error) return GetMessageText(r.text);
  AnsiString text = ErrnoText(error);
  // As a clause of the sentence it ends: no capital, no full stop.
  if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = static_cast<char>(text[0] - 'A' + 'a');
  while (!text.empty() && (text.back() == '.' || text.back() == ' ')) text.pop_back();
  return text;
}

AnsiString InputFailureReason(TInputFailure failure, int osError, std::uint64_t limit) {
  switch (failure) {
    case TInputFailure::Missing: return GetMessageText(osError == ENOTDIR ? 39209 : 39388);
    case TInputFailure::Folder: return GetMessageText(39382);
    case TInputFailure::NotRegular: return GetMessageText(39383);
    case TInputFailure::TooLarge: return MessageTextWith(39384, {std::to_string(limit)});
    case TInputFailure::Unreadable:
      if (osError == EACCES) return GetMessageText(39385);
      // The reader does not follow a link where others could have planted one.
      if (osError == ELOOP) return GetMessageText(39560);
      return OsErrorText(osError);
    case TInputFailure::None: break;
  }
  return {};
}

AnsiString InputFailureReason(TInputFailure failure, int osError) {
  return InputFailureReason(failure, osError, kInputFileLimit);
}

MessageId FileNotOpened(const AnsiString& file, const AnsiString& reason) {
  SetMessageParam(0, ExpandFileName(file));
  SetMessageParam(1, reason);
  return kFileNotOpenedNamed;
}

MessageId NamedOpenFailure(MessageId result, const AnsiString& file) {
  // "File not found" names none: the named form says which.
  if (result == kFileNotFoundUnnamed && !file.empty()) {
    SetMessageParam(0, ExpandFileName(file));
    return kFileNotFoundNamed;
  }
  bool unnamed = false;
  for (const MessageId id : kUnnamedOpenFailures) unnamed = unnamed || id == result;
  if (!unnamed || file.empty()) return result;
  // The text is taken before the parameters it does not use are replaced.
  const AnsiString reason = GetMessageText(result);
  return FileNotOpened(file, reason);
}

MessageId PathNotMade(const AnsiString& folder, int error) {
  SetMessageParam(0, ExcludeTrailingPathDelimiter(NormalizePathDelimiters(folder)));
  SetMessageParam(1, OsErrorText(error));
  return kPathNotMadeNamed;
}

MessageId WriteFailureMessage(const TWriteFailure& failure) {
  SetMessageParam(0, failure.File);
  SetMessageParam(1, OsErrorText(failure.Error));
  return kWriteFailureNamed;
}

MessageId NamedWriteFailure(MessageId result) {
  if (result == kWriteFailureNamed) return result;
  bool unnamed = false;
  for (const MessageId id : kUnnamedWriteFailures) unnamed = unnamed || id == result;
  const TWriteFailure failure = LastWriteFailure();
  if (!unnamed || !failure) return result;
  if (result == kCreatePathFail) return PathNotMade(failure.File, failure.Error);
  return WriteFailureMessage(failure);
}

MessageId NamedWriteFailure(MessageId result, const TWriteFailureWatch& writes) {
  if (result == 0 || result == kWriteFailureNamed || result == kDialogCancelled ||
      result == kFailureReported) return result;
  const TWriteFailure met = writes.Failure();
  if (met && result == kCreatePathFail) return PathNotMade(met.File, met.Error);
  return met ? WriteFailureMessage(met) : NamedWriteFailure(result);
}
