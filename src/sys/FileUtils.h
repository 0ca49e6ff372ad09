// Files, folders and path names under their run-time-library names.
//
// Paths are AnsiString (Windows-1252). Every function accepts both '\\' and '/'
// as separators and hands out '/' paths; the conversion to the OS's UTF-8 names
// happens inside, at the system-call boundary.
#pragma once

#include "sys/FilePlacing.h"
#include "sys/DateTime.h"
#include "sys/FileIdentity.h"
#include "sys/WinTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

struct stat;

constexpr char PathDelim = '/';
constexpr char DriveDelim = ':';
constexpr char PathSep = ':';

// File attributes as FindFirst reports and filters them. On Linux a name that
// starts with '.' is hidden, a file without write permission is read-only.
constexpr int faReadOnly = 0x00000001;
constexpr int faHidden = 0x00000002;
constexpr int faSysFile = 0x00000004;
constexpr int faVolumeID = 0x00000008;
constexpr int faDirectory = 0x00000010;
constexpr int faArchive = 0x00000020;
constexpr int faNormal = 0x00000080;
constexpr int faSymLink = 0x00000400;
constexpr int faAnyFile = 0x000001FF;

struct TSearchRecState;   // the open directory scan

struct TSearchRec {
  int Time = 0;            // DOS-packed local date/time, as the run-time library gives it
  std::int64_t Size = 0;
  int Attr = 0;
  AnsiString Name;         // the name only, without the folder
  int ExcludeAttr = 0;
  std::time_t UnixTime = 0;   // the same modification time as seconds since 1970
  std::shared_ptr<TSearchRecState> FindHandle;
};

// Windows error codes FindFirst/FindNext return (0 = found).
constexpr int ERROR_FILE_NOT_FOUND = 2;
constexpr int ERROR_PATH_NOT_FOUND = 3;
constexpr int ERROR_NO_MORE_FILES = 18;

// `path` is a folder and a pattern ("Logs\\*.txt"); '*' and '?' match
// case-insensitively as on Windows ("*.*" matches every name, "*." names without
// an extension). Normal files are always reported; hidden, system and directory
// entries only when their bit is in `attr`. "." and ".." are reported for
// faDirectory as Windows does. A name the program's texts cannot hold (a
// letter outside Windows-1252, a backslash) is passed over: with "?" in its
// place it would name another file, which the caller would then open.
int FindFirst(const AnsiString& path, int attr, TSearchRec& f);
int FindNext(TSearchRec& f);
void FindClose(TSearchRec& f);

// Case-insensitive Windows wildcard match of one name (no folders).
bool MatchesMask(const AnsiString& name, const AnsiString& mask);

// Below a held folder (TFolderHold) these checks, and the age, size and
// read-only checks further on, look at the name from the held descriptor and
// do not follow a link there: a link below a held folder is no folder, and a
// link at a file's name is what a later open through the hold refuses.
bool FileExists(const AnsiString& fileName);        // a file (not a folder)
// What stands at the name itself (lstat), a link there not followed; below a
// held folder from its descriptor.
bool EntryStatus(const AnsiString& path, struct stat& st);
bool DirectoryExists(const AnsiString& dir);
// Creates every missing level (0777 less the umask, and never writable by
// others: KeepMadeFolderOwn). Outside a held folder
// the levels are made as MakeFolderWalked makes them; a refusal is noted as
// a write failure of the folder (kOthersMayChangeError for one others may
// change).
bool ForceDirectories(const AnsiString& dir);
// One level, in its folder as walked (`mode` less the umask, kept the
// user's: KeepMadeFolderOwn).
bool CreateDir(const AnsiString& dir, unsigned mode = 0777);
bool RemoveDir(const AnsiString& dir);              // empty folders only
bool DeleteFile(const AnsiString& fileName);        // refuses a read-only file, as Windows does
class THeldFolder;
// DeleteFile of a plain name in a held folder, through its descriptor: a
// build clears hundreds of names in its folder, and each path was walked
// down to it again.
bool DeleteFileIn(const THeldFolder& folder, const AnsiString& name);
// Whether the held folder has no entry at all (false when it cannot be read):
// a folder a build made for its files holds none of their names yet.
bool HeldFolderIsEmpty(const THeldFolder& folder);
bool RenameFile(const AnsiString& oldName, const AnsiString& newName);
// Copies through TReplacingFile, so readers of dst never see a half-written file.
// Fails when dst exists and failIfExists is set, or when dst is read-only. An
// existing dst keeps its mode; a new one gets 0666 less the umask, written by the
// user alone as TReplacingFile makes it, read-only when the source is.
bool CopyFile(const AnsiString& src, const AnsiString& dst, bool failIfExists);
// The first copy of a file a start lays out (a device library, a run-time
// library file): made from `src` only where `dst` does not exist, never
// replacing one, from a temporary name of its own, so that two programs
// starting at once both succeed and neither reads half a file. A copy another
// process made first counts as done.
enum class TSeedOutcome { Seeded, AlreadyThere, Failed };
TSeedOutcome SeedFile(const AnsiString& src, const AnsiString& dst);
// Renames; across file systems copies and deletes the source. Fails if dst exists.
bool MoveFile(const AnsiString& src, const AnsiString& dst);

// Modification time (local), -1 when missing.
TDateTime FileAge(const AnsiString& fileName);
// Modification time as seconds since 1970, -1 when missing.
std::time_t FileAgeUnix(const AnsiString& fileName);
// Size in bytes, -1 when missing.
std::int64_t FileSizeByName(const AnsiString& fileName);

// The folder the user started the program in, which their relative paths
// name. Nothing in the program changes it (a tool gets its folder as its own
// when it starts), so there is no setter. *lossy reports a name the
// program's texts cannot hold (FromOsPath's).
AnsiString GetCurrentDir(bool* lossy = nullptr);
// The same folder as the OS names it (UTF-8), "" when it cannot be told.
std::string OsCurrentDir();

// Path names. The extraction helpers keep the trailing delimiter where the
// run-time library does (ExtractFilePath keeps it, ExtractFileDir drops it).
AnsiString ExtractFilePath(const AnsiString& fileName);
AnsiString ExtractFileDir(const AnsiString& fileName);
AnsiString ExtractFileName(const AnsiString& fileName);
AnsiString ExtractFileExt(const AnsiString& fileName);   // with the dot, "" when none
AnsiString ChangeFileExt(const AnsiString& fileName, const AnsiString& ext);
AnsiString IncludeTrailingPathDelimiter(const AnsiString& path);
AnsiString IncludeTrailingBackslash(const AnsiString& path);
AnsiString ExcludeTrailingPathDelimiter(const AnsiString& path);
AnsiString ExcludeTrailingBackslash(const AnsiString& path);
// Absolute, normalised ('.' and '..' resolved lexically), '/' separated.
AnsiString ExpandFileName(const AnsiString& fileName);
// '\\' -> '/' only; no encoding change.
AnsiString NormalizePathDelimiters(const AnsiString& path);

// The temporary folder ($TMPDIR or /tmp) with a trailing '/'.
AnsiString GetTempPath();
// Creates a new empty file "<folder>/<prefix><12 hex digits>.tmp" and returns its
// name ("" on failure); folder "" means GetTempPath(). Only the first three
// characters of the prefix are used, as on Windows. The file is private (0600)
// and its number random (48 bits from the kernel), so another local user can
// neither read it nor guess its name ahead; a name that exists is never reused.
AnsiString GetTempFileName(const AnsiString& folder, const AnsiString& prefix);
// The same for a folder "<folder>/<prefix><12 hex digits>" (no trailing '/'),
// private to its owner (0700).
AnsiString GetTempFolderName(const AnsiString& folder, const AnsiString& prefix);

// A write that failed, as the writers below tell it: the file (as the user
// knows it, never a temporary name beside it) and the system's reason. The
// writers answer only true or false or a generic message id, which says
// nothing a user can act on; this record lets the one place that reports a
// failure (core's NamedWriteFailure) name the file and the cause, so that a
// full disk reads as a full disk. The record is per thread, like errno, and
// the latest failure replaces an earlier one.
struct TWriteFailure {
  AnsiString File;
  int Error = 0;   // errno; 0 when nothing failed
  explicit operator bool() const { return Error != 0; }
};
// The reason noted for a write that was not made because a folder on the
// file's path, or a link on it, may be changed by another user (no errno
// says that): nothing below it was entered.
constexpr int kOthersMayChangeError = 1 << 20;
// The reason noted for a read that found, at the name of a file the program
// wrote while a TWrittenFilesKept lived, another file than the one written.
constexpr int kReplacedSinceWrittenError = 1 << 21;
// The reason noted for a file or folder that is to be the user's own and is
// another user's, or one that other users may write (or write into).
constexpr int kNotOwnFileError = 1 << 22;
// The reason noted for a file that is to be a regular file (or a device of
// the system's) and is a FIFO, a socket or another special file: it may never
// end, never answer, or hold the reader until another user lets it go.
constexpr int kNotRegularFileError = 1 << 23;
// The reason noted for a file of several names (a hard link) where it would
// be written: another user may have linked a file of the user's there.
constexpr int kSeveralNamesError = 1 << 24;
// The reason noted for code (a script's module) that lies in a folder other
// users may write names into: the next run there may find theirs.
constexpr int kSharedFolderError = 1 << 25;
// The reason noted for a replacing write whose file, still being written,
// was removed by another program before it could be put in place (the
// folder is there: ENOENT would say it is not).
constexpr int kRemovedWhileWrittenError = 1 << 26;
// While one lives, each file a replacing writer (TReplacingFile, CopyFile)
// puts at its name is remembered with that name and its folder, and a read of
// the name below a held folder (OpenReadFile, the input-file readers) takes
// only that very file: another one there fails the read with
// kReplacedSinceWrittenError. A command that writes a file and then opens it
// as its own (Save As, New) so never opens, in a folder whose entries others
// may rename (written into by all, without the sticky bit), a file that
// another user put in the place of the one written.
class TWrittenFilesKept {
 public:
  TWrittenFilesKept();
  ~TWrittenFilesKept();
  TWrittenFilesKept(const TWrittenFilesKept&) = delete;
  TWrittenFilesKept& operator=(const TWrittenFilesKept&) = delete;
};
// The same for one name beyond any TWrittenFilesKept's life: from the watch
// on, the file a replacing writer puts at `fileName` is remembered (with its
// owner), and a read of the name below a held folder takes only that file
// until the next write or the end of the watch. A file the program hands on
// later as its own (the code file a build wrote, which a download sends) is
// so never one another user put in its place.
void WatchWrittenFile(const AnsiString& fileName);
void UnwatchWrittenFile(const AnsiString& fileName);
// Whether a replacing writer put a file at the watched (or kept) name.
bool WasWrittenFile(const AnsiString& fileName);
// 0 when what stands at the name is the file written there (or none was
// written), kReplacedSinceWrittenError when it is another, else the errno.
int WrittenFileStands(const AnsiString& fileName);
// Watches `fileName` and takes the file that stands there now for the one
// written, when it is the user's own: a regular file of one name that no one
// else may write, reached without a link. 0, or why not (ELOOP for a link,
// kNotOwnFileError, kOthersMayChangeError for its folder, an errno).
int KeepOwnFileAsWritten(const AnsiString& fileName);
// Every writer of the program notes its failures here; error 0 counts as EIO
// (a write that stopped short without a reason).
void NoteWriteFailure(const AnsiString& fileName, int error);
TWriteFailure LastWriteFailure();
void ForgetWriteFailure();
// The failures of one operation (a save, a build step, a pack): the record is
// empty at the start, so nothing an earlier operation met is taken for this
// one's; at the end an operation around this one learns of the failure, and
// keeps its own when this one met none.
class TWriteFailureWatch {
 public:
  TWriteFailureWatch();
  ~TWriteFailureWatch();
  TWriteFailureWatch(const TWriteFailureWatch&) = delete;
  TWriteFailureWatch& operator=(const TWriteFailureWatch&) = delete;
  TWriteFailure Failure() const { return LastWriteFailure(); }

 private:
  TWriteFailure outer_;
};
// The errno a test has the writers fail with for a file, 0 for none: a full
// or read-only disk where no small file system can be mounted. The variable
// ORV_TEST_WRITE_FAILURE names a control file of lines "<errno
// number>:<path prefix>", read at every write, so the test breaks and mends
// the disk while the program runs.
int InjectedWriteFailure(const std::string& osPath);

// Opens a file for appending, as logs are kept. Never through a link: a
// symbolic link at the name, a file of several names (a hard link into
// someone else's file), or one that is not the user's is replaced by a new
// file of the user's (newFileMode less the umask, written by the user alone as
// TReplacingFile makes one), as TReplacingFile replaces it, and what it led to
// is never written. A folder is refused; a pipe or a socket is replaced; a
// device (/dev/null, a terminal) is written as it stands, never emptied. `truncate` starts the file empty.
// The descriptor (O_APPEND, close-on-exec), or -1 with errno set and the
// failure noted.
int OpenAppendFile(const AnsiString& fileName, bool truncate, unsigned newFileMode = 0644);
// The one road of the files a script names to its openers (Lua's io.open,
// io.lines, io.input, io.output): the file is reached as a read of one's own
// file reaches it (its folder walked as THeldFolder walks it; a link at the
// name followed only when it is the user's or root's in a folder nobody else
// may change), opened once from its folder's descriptor without following a
// link and without waiting on it (O_NONBLOCK, cleared once judged), and what
// was opened is judged: a regular file or a device of the system's (root's:
// /dev/null), never a FIFO or a socket another user may have put there; and
// a file written (`flags` asks to write) is the user's or root's, of one
// name, emptied (O_TRUNC) only then. `flags`: open(2)'s access mode with
// O_CREAT, O_TRUNC, O_APPEND; a new file gets 0666 less the umask. The
// descriptor (close-on-exec), or -1 with errno: the system's, or ELOOP (a
// link not taken), kOthersMayChangeError, kNotRegularFileError,
// kNotOwnFileError, kSeveralNamesError.
int OpenNamedFile(const std::string& osPath, int flags);
// Removes the name as a script's os.remove does (a file, a link, an empty
// folder), through its folder as walked: a link itself, never what it
// leads to. Another user's entry is theirs to remove (kNotOwnFileError).
// False with errno set as OpenNamedFile sets it.
bool RemoveNamedFile(const std::string& osPath);
// Renames as a script's os.rename does, both names through their folders as
// walked, the entry itself moving (a link as a link). Another user's entry
// is not moved, and one at the new name is replaced only when it is the
// user's or root's (kNotOwnFileError); a name that stood free when judged
// is never taken from a file put there meanwhile (EEXIST). `atTarget`, when
// given, tells a refusal of what stands at the new name.
bool RenameNamedFile(const std::string& from, const std::string& to, bool* atTarget = nullptr);
// Writes the whole buffer to a descriptor, restarting after signals; false
// (errno set, the failure noted under `fileName`) when the file took less.
bool WriteAllTo(int fd, const void* data, std::size_t size, const AnsiString& fileName);

// 0 when new files can be made in the folder, else why not (EROFS for a
// read-only disk, EACCES for a folder the user may not write, ENOENT, ...);
// the test hook's failure for the folder counts too.
int FolderWriteError(const AnsiString& folder);
// Opens the entry `name` of the open folder `parent`, made (mode 0700) only
// when `make` and missing, when it is a folder of this user's own, not a
// link: another's would let its owner read or plant what is kept there. One
// of ours that others may enter is closed to 0700. Its descriptor
// (read-only, close-on-exec), or minus why not: ENOTDIR, EACCES for
// another's, or the errno of the failed call. `owner` and `mode`, where
// given, get what was found. A folder named by a path is opened level by
// level with OpenOwnFolders.
int OpenOwnPrivateFolderAt(int parent, const std::string& name, bool make, unsigned* owner = nullptr,
                           unsigned* mode = nullptr);
// Removes from `folder` the temporaries of replacing writes ("<stem>.XXXXXX~")
// whose writer has gone, for stems that begin with one of `stems`: a writer
// holds its temporary (flock) while it writes, so one nobody holds is what a
// killed program left. Only this user's plain files; the count removed.
int RemoveLeftReplacingTemps(const AnsiString& folder, const std::vector<AnsiString>& stems);

// True when the file exists and nobody may write it: no write bit in its mode,
// which is what Windows' read-only attribute becomes here. Decided from the mode
// rather than access(W_OK), which root always passes.
bool FileIsReadOnly(const AnsiString& fileName);

// What is made from a project is no more open than the project file: the
// classes of users (group, others) that may not read it get no bits on a
// file made from it, by the program or by a tool the program starts. A 0600
// project makes 0600 files and 0700 folders, a 0640 one 0640 and 0750 at
// most; a project that all may read makes what the umask gives, as before.
// The bits those classes lose for `projectMode`:
unsigned MadeFromModeMask(unsigned projectMode);
// While one lives the process's umask carries the bits of MadeFromModeMask
// (every new file and folder lacks them, a tool's too), and the replacing
// writer and the appends drop them from the bits they keep of a file in
// place. One lives while a project is open, for that project's file, and
// around a command that makes files from a project file it is given (an
// unpack). Scopes nest: the bits of every live one are dropped.
class TMadeFrom {
 public:
  explicit TMadeFrom(unsigned projectMode);
  ~TMadeFrom();
  TMadeFrom(const TMadeFrom&) = delete;
  TMadeFrom& operator=(const TMadeFrom&) = delete;

 private:
  unsigned mask_;
};
// The bits the live scopes drop, 0 when none lives.
unsigned MadeFromMask();

// Why a replacement did not happen.
enum class TReplaceError {
  None,
  ReadOnlyTarget,   // the target exists and is read-only: it stays as it was
  Create,           // the temporary file could not be created or put in place
  Write,            // writing the temporary file failed
};

// The one way a file is replaced: the new contents go to a temporary file beside
// the target, which takes the target's place in one rename only when complete,
// so readers and a crash never see half a file. A read-only target is refused
// (a rename alone would replace it). The new file keeps the target's permission
// bits (never its set-id bits), and when running as root also its owner and
// group, so a private project stays private; a new target gets `newFileMode`
// (0666 unless set) less the umask, as open(2) would give it, but never write
// for others, nor for a group unless it is the user's own with nobody else in
// it (the rule of KeepMadeFolderOwn), whatever the umask leaves. A link in the
// target's place (symbolic, or a file of several names) is replaced as a new
// target would be made: the file it leads to is neither written nor copied from. The temporary file of a target that exists is 0600
// until Commit; that of a new target has the new file's mode from the start,
// which then tells nothing the new file will not.
// Destroying the object without Commit removes the temporary file.
class THeldFolder;

class TReplacingFile {
 public:
  explicit TReplacingFile(const AnsiString& target, unsigned newFileMode = 0666);
  // `name` (a plain name) in the folder held by its descriptor: every step
  // goes through the descriptor, whatever its path comes to name meanwhile.
  // `folderName`, the folder as the caller named it when it was held, names
  // the file in messages; without it the system is asked where the
  // descriptor leads, a look-up a writer of many files there need not repeat.
  TReplacingFile(const THeldFolder& folder, const AnsiString& name, unsigned newFileMode = 0666,
                 const AnsiString& folderName = AnsiString(), TFilePlacing placing = TFilePlacing::Replace);
  ~TReplacingFile();
  TReplacingFile(const TReplacingFile&) = delete;
  TReplacingFile& operator=(const TReplacingFile&) = delete;

  // The temporary file for writing (binary, seekable); null when it could not be
  // created, and Error() says why. Made on first asking: a writer that only
  // calls Write writes with one system call a piece, without stdio's buffer
  // or its look at the file.
  std::FILE* Stream();
  bool IsOpen() const { return fd_ >= 0; }
  bool Write(const void* data, std::size_t size);
  // A new target gets these permission bits less the umask (write the user's
  // alone, as above); the temporary file goes back to 0600 if it was made with
  // other bits.
  void SetNewFileMode(unsigned mode);
  // Puts the temporary file in the target's place; durable flushes it to the
  // disk first; replace false fails when the target exists by then. False (and
  // the temporary file gone) on any failure.
  bool Commit(bool durable = false, bool replace = true);
  // Drops the temporary file; the target stays untouched. A file made at
  // the name itself (TFilePlacing::NewInOwnFolder) goes with it; a device
  // named as the target stays.
  void Discard();
  TReplaceError Error() const { return error_; }
  // The system's reason for the failure (errno), 0 when none; the failure is
  // also noted for NamedWriteFailure under the target's name.
  int OsError() const { return osError_; }

 private:
  static constexpr int kCurrentFolder = -100;  // AT_FDCWD, without its header here
  // `held`: the hold the folder was given by, whose judgement of the files
  // made there each new one takes.
  void Open(const THeldFolder* held = nullptr);
  // The file made at the name itself; false when the name stands, and the
  // file is then to be replaced as any other.
  bool OpenInPlace(const THeldFolder& held);
  // The device at the name, opened to be written as it stands.
  // False when what stands at the name is no device any more: the name is
  // to be looked at again.
  bool OpenDevice();
  // Closes the file (its stream, if made); close's answer, errno set.
  int CloseFile();
  bool Fail(TReplaceError e, int error);
  int dir_ = kCurrentFolder;   // the folder the names are relative to
  std::string name_;     // OS names
  std::string shown_;    // the target's whole name, for messages
  std::string temp_;
  int fd_ = -1;                       // the file being written
  std::FILE* file_ = nullptr;         // over fd_, once Stream() was asked for
  bool writeFailed_ = false;          // a Write that fell short, for Commit
  TReplaceError error_ = TReplaceError::None;
  int osError_ = 0;
  unsigned newMode_ = 0666;
  int createdMode_ = -1;   // the new-file mode the temporary file was given; -1: 0600
  bool inPlace_ = false;   // the file being written is at the name itself
  // The name is a device (/dev/null, a terminal): written as it stands,
  // never replaced, its mode left as the system set it.
  bool device_ = false;
};

// Replaces the file's contents with one buffer through TReplacingFile; a new
// file gets newFileMode less the umask, written by the user alone.
TReplaceError ReplaceFileContents(const AnsiString& fileName, const void* data, std::size_t size,
                                  bool durable = false, unsigned newFileMode = 0666);

// Why a named input file was not read.
enum class TInputFailure {
  None,
  Missing,     // no such file (or a folder on its path is none)
  Folder,      // a folder
  NotRegular,  // a device, a FIFO, a socket: it may never end or never answer
  Unreadable,  // it cannot be opened or read (the system's reason in osError)
  TooLarge,    // longer than the limit, or still going past it while read
};
// The most the one reader takes of a file, by its kind. Each kind below is a
// few kilobytes when it is what its reader expects; one far larger is a wrong
// name or a sparse or endless file, and is refused by its size before a byte
// is read, instead of filling memory while it is read and parsed. A file of
// no kind of its own (a project, a library, an image, a document) may be large.
constexpr std::uint64_t kInputFileLimit = std::uint64_t{1} << 30;
constexpr std::uint64_t kBatchFileLimit = std::uint64_t{4} << 20;     // a build's batch file
constexpr std::uint64_t kScriptFileLimit = std::uint64_t{16} << 20;   // a Lua script
constexpr std::uint64_t kDeviceFileLimit = std::uint64_t{1} << 20;    // the server's device list (key=value lines)
constexpr std::uint64_t kAuthFileLimit = std::uint64_t{64} << 10;     // the server's "user password" lines
constexpr std::uint64_t kMarkerFileLimit = std::uint64_t{64} << 10;   // a project's open marker, a recovery note
constexpr std::uint64_t kSettingsFileLimit = std::uint64_t{1} << 20;  // a small settings or list file of the session
constexpr std::uint64_t kToolOutputLimit = std::uint64_t{64} << 20;   // what a compiler or linker wrote to its error file
constexpr std::uint64_t kContextFileLimit = std::uint64_t{16} << 20;   // the environment's context (preferences, lists)
constexpr std::uint64_t kDeviceCodeLimit = std::uint64_t{64} << 20;     // an application or firmware image
constexpr std::uint64_t kDeviceLibraryLimit = std::uint64_t{64} << 20;  // a file of the device library
constexpr std::uint64_t kRegistryFileLimit = std::uint64_t{8} << 20;  // a registry hive (keys of a few installations)
constexpr std::uint64_t kLegacyTextLimit = std::uint64_t{16} << 20;   // the earlier tool's project text (key=value lines)
constexpr std::uint64_t kCompileNoteLimit = std::uint64_t{4} << 20;   // what a compile noted: the files it read, its frames
constexpr std::uint64_t kLinkMapLimit = std::uint64_t{64} << 20;      // the linker's map of an image

// The one reader of the files a user names (a project, a script, a batch, a
// map, a device file, ...): the whole of a regular file into `data`, at most
// `limit` bytes. Anything else is refused without waiting on it (opened
// non-blocking, judged by the descriptor it opened), so a folder, /dev/zero,
// a FIFO nobody writes or /proc/self/mem ends with a reason instead of an
// exception, a hang or memory filled. `osError` is the errno of Missing and
// Unreadable, else 0.
TInputFailure ReadOsInputFile(const std::string& osPath, std::string& data, int& osError,
                              std::uint64_t limit = kInputFileLimit);
// ReadOsInputFile into a block of the file's size (new[], `size` bytes, none
// for an empty file), for bytes handed on as they are (a reply's data): no
// second copy out of a string, and no zero-filling first.
TInputFailure ReadOsInputBlock(const std::string& osPath, std::unique_ptr<std::uint8_t[]>& data, std::size_t& size,
                               int& osError, std::uint64_t limit = kInputFileLimit);
// ReadOsInputFile for a file a tool the program runs has read, to tell whether
// it still reads the same: the tool followed every link on the way, held
// folder or not, so this reader does too.
TInputFailure ReadToolInputFile(const std::string& osPath, std::string& data, int& osError,
                                std::uint64_t limit = kInputFileLimit);
// ReadOsInputFile for a file a program takes as its own by the path a user
// named (a password list, a device list): its folder is walked as THeldFolder
// walks it, so no level in a folder others may change and no link another
// user may have put on the way is taken (osError kOthersMayChangeError); a
// link at the file is taken as one on the way is, else refused (ELOOP); and
// a file that is not the user's or root's, or that others may write, is
// refused (kNotOwnFileError). Below a held folder, through the hold, where
// no link is followed.
TInputFailure ReadOwnInputFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit);
// ReadOwnInputFile for code a script runs (a module, a dofile's file), as a
// build's tools are trusted: the folder holding the file must be one nobody
// else may write into, too (osError kSharedFolderError), or the next run
// there may find another user's in its place.
TInputFailure ReadOwnCodeFile(const std::string& osPath, std::string& data, int& osError, std::uint64_t limit);
// The judgement of ReadOsInputFile without the reading: None for a regular
// file that opens for reading.
TInputFailure InspectOsInputFile(const std::string& osPath, int& osError, std::uint64_t limit = kInputFileLimit);
// The reason in English, as a clause: "is a folder", "cannot be read: Permission denied", ...
std::string InputFailureText(TInputFailure failure, int osError, std::uint64_t limit = kInputFileLimit);

// A line on stderr, after the program's name, said once a process: the
// same refusal at every check would drown the log (a registry hive it cannot
// read, a log it replaced, a presence file not its own), but another file
// refused is news.
void SayOnce(const std::string& line);

// The whole file into `data`; false when ReadOsInputFile refuses it. A
// regular file is read at its size in one go (a large one through a string
// stream or small blocks took several times as long).
bool ReadFileBytes(const AnsiString& fileName, std::string& data, std::uint64_t limit = kInputFileLimit);
// The same with the reason of a refusal (ReadOsInputFile's).
TInputFailure ReadFileBytes(const AnsiString& fileName, std::string& data, int& osError,
                            std::uint64_t limit = kInputFileLimit);

// The running program's file (from /proc/self/exe) and its folder (with a trailing '/').
AnsiString ProgramPath();
AnsiString ProgramDir();
// The same file as the OS names it (UTF-8), "" when it cannot be told.
std::string OsProgramPath();

// A path the OS gave (a tool's argument, the program's own file, a folder a
// variable names) as the program's texts hold it: the one conversion at the
// edge. A name Windows-1252 has no bytes for, bytes that are no UTF-8, or a
// backslash in a name (the program's paths take it for a separator) would be
// reached as another file: refused by an exception whose text says `what`
// (the option or role, "" for none), the path as the OS gave it and why. A
// tool's main (RunToolMain) says it in one line and ends with its failure status.
AnsiString HeldOsPath(const std::string& os, const std::string& what = {});
// A path the system gives back for one of the program's own (made absolute
// from the start folder, cut at a level, a folder mkdtemp made) as the
// program's text, or "" when those texts cannot hold it (a start folder
// named outside Windows-1252), which every walk and open refuses as naming
// nothing: with "?" in such a letter's place it would reach another folder.
AnsiString OsPathOrNothing(const std::string& os);
// The clause of that refusal, for a line of one's own: "" when `os` can be held.
std::string UnheldPathReason(const std::string& os);
// The part of a path up to a name that holds a backslash, when that name
// exists so (lstat: a link counts), the backslashes before it read as
// separators: the program, which takes a backslash for a separator, would
// reach another file. "" otherwise.
std::string BackslashNameOnDisk(const std::string& os);
AnsiString GetModuleFileName();

// A fresh folder under the temporary folder, removed with its contents when the
// object goes.
class TTempFolder {
 public:
  explicit TTempFolder(const AnsiString& prefix = "orv");
  ~TTempFolder();
  TTempFolder(const TTempFolder&) = delete;
  TTempFolder& operator=(const TTempFolder&) = delete;
  const AnsiString& Path() const { return path_; }   // without a trailing '/'
  AnsiString File(const AnsiString& name) const { return path_ + "/" + name; }

 private:
  AnsiString path_;
};

// Removes a file or a folder tree; true when nothing is left. Folders locked
// against their owner are opened up and read-only files go too.
bool RemoveTree(const AnsiString& path);

// The program's one folder removal. Every step goes through the descriptor of
// the folder it is in (openat, unlinkat, links never followed), so a link met
// anywhere, the folder's own name included, is removed as a link and what it
// points to stays; the walk never leaves the tree and no path grows with its
// depth.
enum class TRemoveScope {
  Tree,        // the folder and everything in it; read-only files stop it
  OwnFiles,    // the files directly inside (a link to the folder is followed)
  Everything,  // as Tree, and read-only files and locked folders go too
};
struct TRemoveOutcome {
  enum Stop { Done, NoFolder, FileStayed, FolderStayed } stop = Done;
  AnsiString at;  // the path where it stopped
};
TRemoveOutcome RemoveFolder(const AnsiString& path, TRemoveScope scope);

// Whether others may put another folder in this one's place, or names in it:
// its owner may, unless that is the user or root; anyone who may write into
// it may, unless the sticky bit keeps each to their own names; a group may,
// unless it is the user's own, and so may a user or group the folder's
// access list lets write. `st` is the open `folder`'s.
bool OthersMayReplace(int folder, const struct stat& st);
// Whether anyone but the user (and root) may write the open file, or write
// names into the open folder, the sticky bit or not: a folder a program
// keeps its own files in, or a file it takes as its own, must be so closed,
// since what another user puts there would be taken for the user's.
bool OthersMayWriteInto(int entry, const struct stat& st);
// Takes from a folder the program has just made, `name` of the open folder
// `parent`, the write the umask left to others (or to a group shared with
// them): the program's own walks refuse a folder others may change, and one
// made so under a umask of 000 was refused at the next start.
void KeepMadeFolderOwn(int parent, const char* name);

// RemoveFolder for the entry `name` (one plain name) of a held folder,
// reached through its descriptor; `shown` is its path for the outcome.
TRemoveOutcome RemoveFolderBelow(const THeldFolder& parent, const AnsiString& name, const AnsiString& shown,
                                 TRemoveScope scope);

// A fresh folder "<prefix><12 hex digits>" (the first three characters of
// the prefix, as GetTempFolderName), 0700, made in the held folder: its
// descriptor (opened without following a link) and its name, or -1.
int MakeUniqueFolderAt(const THeldFolder& in, const AnsiString& prefix, AnsiString& name);
// The folders the program makes for its own scratch work carry a mark that
// only the maker writes, inside the folder as it is made; a sweep of what
// ended runs left removes nothing else. A folder of the user's that another
// user renamed to such a name has no mark (its owner never wrote one, and
// nobody else can write into it), and a mark is bound to the folder it was
// made in, so a copied tree carries none that counts.
// False with errno set when the mark could not be written; a write the disk
// refused is noted under the mark's path in `shown`, the folder's path.
bool MarkProgramFolder(int folder, const AnsiString& shown);
// The open folder is the user's own (owner, mode 0700) and carries its mark.
bool IsMarkedProgramFolder(int folder);
// Whether a name in such a folder is its mark, which is no content of it.
bool IsProgramFolderMark(const AnsiString& name);

// A folder held open by its descriptor, for work below it that must never
// leave it. Each level under it is opened from the one above with
// openat(O_NOFOLLOW | O_DIRECTORY), so a link or a file met at a level stops
// the walk there, whatever another user plants or swaps at a path meanwhile.
class THeldFolder {
 public:
  THeldFolder() = default;
  // The folder is walked as named, from the root (or the current folder)
  // one level at a time, each opened from the one above without following a
  // link, so nothing swapped in on the way is entered. A level in a folder
  // others may change (OthersMayReplace) is refused: they could put a folder
  // of their choice in its place. A link on the way is taken only when it is
  // the user's or root's in a folder nobody else may change (a link another
  // user planted in a shared folder is refused), and its target is walked by
  // the same rule. `replaceable` then names the folder or the link another
  // user may change; it stays empty for any other failure. `resolved` gets
  // the OS path the walk reached, its links taken.
  explicit THeldFolder(const AnsiString& path);
  THeldFolder(const AnsiString& path, AnsiString& replaceable);
  THeldFolder(const AnsiString& path, AnsiString& replaceable, std::string& resolved);
  // How a walk went, for a refusal that names the level and the reason.
  struct TWalk {
    AnsiString Replaceable;  // as above
    std::string Resolved;    // as above
    AnsiString StoppedAt;    // the level that could not be taken ("" when held or replaceable)
    int Error = 0;           // why: an errno, kOthersMayChangeError; 0 when held
  };
  THeldFolder(const AnsiString& path, TWalk& walk);
  // Takes over an open folder's descriptor.
  explicit THeldFolder(int descriptor) : fd_(descriptor) {}
  ~THeldFolder();
  THeldFolder(THeldFolder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
  THeldFolder& operator=(THeldFolder&& other) noexcept;
  THeldFolder(const THeldFolder&) = delete;
  THeldFolder& operator=(const THeldFolder&) = delete;

  bool IsOpen() const { return fd_ >= 0; }
  int Descriptor() const { return fd_; }

  // Why a walk stopped.
  enum class TStop {
    None,
    Missing,     // a level does not exist (and was not to be made)
    NotAFolder,  // a level is a link, a file or anything but a folder, or no plain name
    Failed,      // a level could not be opened or made
  };
  // The folder of `levels` (one plain name each) below this one; each missing
  // level is made with 0777 less the umask when `make`. Closed when the walk
  // stopped, and `stop` says why.
  THeldFolder Below(const std::vector<AnsiString>& levels, bool make, TStop& stop) const;

  // Whether a file the replacing writer makes here takes a group of the
  // user's alone, as it judged the folder when its mode and group were
  // `mode` and `group`: -1 while not judged so. Kept only for a folder of the
  // user's own, whose mode, group and access lists nobody else may change; a
  // build makes hundreds of files in one, and each judged it again (the
  // folder, its lists, the group's members). The user may still change them
  // between two files (a folder shared with a group, then taken back): the
  // judgement holds for the mode and group it was made under. The made file
  // is still looked at as it came out.
  int NewFilesGroupJudged(unsigned mode, std::uint32_t group) const {
    const std::uint64_t kept = newFilesGroupJudged_.load(std::memory_order_relaxed);
    if (!(kept & kJudged) || kept != (JudgedKey(mode, group) | kJudged | (kept & kOwn))) return -1;
    return (kept & kOwn) ? 1 : 0;
  }
  void KeepNewFilesGroupJudged(unsigned mode, std::uint32_t group, bool own) const {
    newFilesGroupJudged_.store(JudgedKey(mode, group) | kJudged | (own ? kOwn : 0), std::memory_order_relaxed);
  }

 private:
  static constexpr std::uint64_t kJudged = std::uint64_t{1} << 63, kOwn = std::uint64_t{1} << 62;
  static std::uint64_t JudgedKey(unsigned mode, std::uint32_t group) {
    return (std::uint64_t{mode & 07777u} << 32) | group;
  }
  int fd_ = -1;
  mutable std::atomic<std::uint64_t> newFilesGroupJudged_{0};
};

// The folders `levels` (plain names) below `base`, where the user keeps
// what is theirs alone: `base` is walked as named (THeldFolder) and must
// itself be a folder others may not change, and each level is the user's
// own folder, not a link, made 0700 when missing and `make`, closed to 0700
// when others may enter it. A folder another user made first, in a shared
// place, is refused: its maker could read or plant what is kept there.
struct TOwnFolders {
  THeldFolder folder;  // the last level, open when every level was the user's
  AnsiString refused;  // the folder (or link) refused, "" when held
  int error = 0;       // why: an errno (EACCES: another's; ENOTDIR: no folder), or kOthersMayChangeError
  unsigned owner = 0, mode = 0;  // what the refused level was found to be; mode 0: it could not be looked at
};
TOwnFolders OpenOwnFolders(const AnsiString& base, const std::vector<AnsiString>& levels, bool make);

// While one lives, the folder it names is held (THeldFolder) and every path
// below it that this file's functions are given (reads, replacing writes,
// appends, copies, renames, deletions, new folders, listings) is reached from
// the held descriptor, level by level, never through a link: the folder a
// command or an open project works in is opened once, and whatever another
// user later renames or plants at its path is never entered. Holds nest; the
// deepest folder holding a path serves it.
class TFolderHold {
 public:
  explicit TFolderHold(const AnsiString& folder);
  ~TFolderHold();
  TFolderHold(const TFolderHold&) = delete;
  TFolderHold& operator=(const TFolderHold&) = delete;
  bool IsOpen() const;
  const THeldFolder& Folder() const;
  // The folder on the way that others may change, which refused the hold;
  // "" when it was held or failed for another reason.
  const AnsiString& Replaceable() const { return walk_.Replaceable; }
  // A hold that failed for another reason: the level the walk could not
  // take and the errno why (0 when held).
  const AnsiString& StoppedAt() const { return walk_.StoppedAt; }
  int Error() const { return walk_.Error; }

 private:
  struct TEntry;
  std::unique_ptr<TEntry> entry_;
  THeldFolder::TWalk walk_;
};

// The folder `path` walked as named (THeldFolder), each missing level made
// (`mode` less the umask) in the level above it as walked and held, never
// by a path, which would follow whatever another user linked in on the way.
// A level is made only in a folder others may not change: there they could
// rename it away and put a folder of theirs in its place, and a walk would
// refuse the folder made. The folder held; else closed, with `walk` saying
// where and why (the folder others may change in Replaceable).
THeldFolder MakeFolderWalked(const AnsiString& path, unsigned mode, THeldFolder::TWalk& walk);

// A file read from where it lies: below a held folder through its descriptor
// without following a link, elsewhere as named. The descriptor (read-only,
// close-on-exec) or -1 with errno set. `forUpdate` opens it for reading and
// writing, as a reader does that must not take a file a writer holds.
int OpenReadFile(const AnsiString& fileName, bool forUpdate = false);

// TReplacingFile for a name in a held folder: the temporary file is made
// there with openat(O_CREAT | O_EXCL | O_NOFOLLOW) and renamed over the name
// with renameat, so the file lands in that folder whatever happens to its
// path meanwhile. Modes, owners, read-only targets and links at the name are
// treated as TReplacingFile treats them. With TFilePlacing::NewInOwnFolder a
// name nothing stands at gets the file itself, made there exclusively.
// The descriptor-relative form under the name its users know.
class TReplacingFileAt : public TReplacingFile {
 public:
  TReplacingFileAt(const THeldFolder& folder, const AnsiString& name, unsigned newFileMode = 0666,
                   const AnsiString& folderName = AnsiString(), TFilePlacing placing = TFilePlacing::Replace)
      : TReplacingFile(folder, name, newFileMode, folderName, placing) {}
};
