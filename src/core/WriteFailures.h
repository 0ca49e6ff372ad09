// The one place a failed write becomes what the user reads: the writers of
// sys note which file failed and the system's reason (TWriteFailure), and
// the save, build, pack, unpack and start paths pass their result through
// here, so that "no space left on the device" and the file's name reach the
// box or the console line instead of a bare "Fail to write output file".
#pragma once

#include "core/MessageTexts.h"
#include "core/UserPath.h"

#include <cstdint>

struct TWriteFailure;
class TWriteFailureWatch;
enum class TInputFailure;

// The message saying the file could not be written and why.
constexpr MessageId kWriteFailureNamed = 39200;

// The system's reason for an errno value in the message language: the texts
// of the string table for what a user meets when writing (a full disk, a
// read-only file system, no permission, ...), the C library's text for the
// others.
AnsiString OsErrorText(int error);
// Why a road that opens on a script's or a client's behalf (`road`: as the
// script calls it, "io.open"; empty: any of them) was refused at the
// program's reserve of descriptors (kNoDescriptorLeftError), with the limit
// and the reserve.
AnsiString NoDescriptorText(const AnsiString& road);

// Why a named input file was not read (ReadOsInputFile), as a clause in the
// message language; `limit` is the bound the reader was given.
AnsiString InputFailureReason(TInputFailure failure, int osError, std::uint64_t limit);
AnsiString InputFailureReason(TInputFailure failure, int osError);  // a file of no kind (kInputFileLimit)

// A file that could not be opened, named, with the reason (a clause such as
// InputFailureReason gives): "The file <file> cannot be opened: <reason>".
constexpr MessageId kFileNotOpenedNamed = 39520;
constexpr MessageId kEmptyFileReason = 39521;   // "it is empty", a reason of kFileNotOpenedNamed
MessageId FileNotOpened(const AnsiString& file, const AnsiString& reason);
// `result` of opening `file` as the user should read it: a failure whose
// text names no file ("Invalid or incomplete data") becomes
// kFileNotOpenedNamed with that text as the reason; any other stays.
MessageId NamedOpenFailure(MessageId result, const AnsiString& file);

// A path a user or a script gave is judged by TUserPath.

// "Fail to create specified path" (15482) with the folder a command could not
// make or hold and the reason (an errno, or kOthersMayChangeError): the
// system's text as it stands, the two after it.
constexpr MessageId kPathNotMadeNamed = 39591;
MessageId PathNotMade(const AnsiString& folder, int error);
// "Fail initializing application folders" (15361) the same way.
constexpr MessageId kFoldersNotInitialisedNamed = 39592;

// kWriteFailureNamed with the failure's file and reason as its parameters.
MessageId WriteFailureMessage(const TWriteFailure& failure);

// `result` as the user should read it: a result that says only that some
// write failed (15216, 15472, 15474, 15482, 35156, 38686) or nothing at all (-1) becomes
// kWriteFailureNamed for the failure this thread noted, when it noted one
// (15482 kPathNotMadeNamed). Any other result stays as it is.
MessageId NamedWriteFailure(MessageId result);

// The answer of a command whose work is writing a file, with the watch over
// its writes (read here, once the work that gave `result` is done): any failure it
// ends with after a write failed is that write's, named, whatever its own
// words for it ("Library export failed", "CSV file write error"); a cancel,
// a success and a failure with no write failure behind it stay as they are.
MessageId NamedWriteFailure(MessageId result, const TWriteFailureWatch& writes);
