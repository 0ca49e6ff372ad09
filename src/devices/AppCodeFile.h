// Where the application code file of the current resource lives: the open
// project's folder, "<resource><version>[<device>_F<firmware>].dbc" and a
// suffix ("K": the device snapshot that online inspection reads, so that the
// next build can overwrite the file itself meanwhile). A snapshot is the
// program's own scratch: it lies in the project's working folder, private
// and gone with it, and beside the project only without one.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinTypes.h"

#include <cstdint>

class TCustomXItem;

// The full path for `firmwareVersion`; empty without a current resource.
AnsiString BuildAppCodeFileName(std::uint32_t firmwareVersion, const AnsiString& suffix);
// The same for the firmware version of the device run information (read from
// the device, else the project's target firmware); empty when there is none.
AnsiString GetAppCodeFileName(const AnsiString& suffix);
// The file the last build wrote: for the run information there is (the
// device the build built for), else for the project's target firmware, as
// the build names it. Asks no device, so needs no server.
AnsiString GetBuiltAppCodeFileName(const AnsiString& suffix);
// Copies the application code file to its name + suffix. False when the file
// is missing or the copy fails; a failed copy leaves no snapshot of that name
// (an older one would describe another build).
// The snapshot is taken only of a file JudgeCodeFileToSend accepts.
bool BackupAppCodeFile(const AnsiString& suffix);

// What the build says of the code file, for what is later sent as the
// user's: before it writes `codeFile` (from then on a read of the name takes
// only the file the build put there), and when it ends.
void NoteBuildWritesCodeFile(const AnsiString& codeFile);
void NoteBuildOutcome(const AnsiString& codeFile, const AnsiString& resource, bool built);
// Whether the code file `fileName` may go to the device (or to a snapshot)
// as this user's: after a build of the open project that failed, nothing is
// (39566 naming the resource and the file); the file the last successful
// build wrote is, and a read of it takes only that very file; any other file
// is only when it is the user's own (a regular file of one name that no one
// else may write, reached without a link), and is then the one read. 0, or
// 39520 naming the file and why. A missing file is the reader's to name.
MessageId JudgeCodeFileToSend(const AnsiString& fileName);

// The one wording of a code file that is not there, with its remedy (39629
// naming the file): every reader and every download says it so.
MessageId MissingCodeFile(const AnsiString& fileName);

// The image a download has just sent, kept as the snapshot the on-line
// reads go by (suffix "K"), so that the catalogue is made of the bytes the
// device got even when the file at the name changed since. False when the
// snapshot could not be written (none is left then).
bool KeepSentImage(const TCustomXItem* image);
// The snapshot KeepSentImage wrote, once: the catalogue's next update reads
// it rather than the file at the name. Empty when there is none, or a build
// came since.
AnsiString TakeSentImage();
bool HasSentImage();
