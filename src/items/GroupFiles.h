// File-system utilities of the kernel: folder scans, temporary files and
// folders, folder removal, and the group file that packs several files and
// folders into one.
#pragma once

#include "items/FixedText.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TStrings;
class THeldFolder;
class TFolderHold;
class TReplacingFileAt;

constexpr int kMsgEntryThroughLink = 39280;
// A folder on the way to one a command would work in that other users may
// change: whatever is read or written below it could be theirs.
constexpr int kMsgFolderReplaceable = 39286;

// 0 when the hold is open; 39286 naming the folder others may change
// (parameter 0), else `otherwise`.
int FolderHoldResult(const TFolderHold& hold, int otherwise);

// A stored entry's name as the levels it lies at below the destination:
// split at either separator, with empty and "." levels dropped, so that
// "./gobj//x", ".\gobj\x" and "gobj/x" are one name. Pack and unpack
// both see names only through it.
struct TEntryName {
  std::vector<AnsiString> levels;
  bool folder = false;  // the stored name ended with a separator
  // The levels joined by `separator`, a folder's with one at its end.
  AnsiString Joined(char separator) const;
  // How many of the levels are folders: all of a folder's, all but the last of a file's.
  std::size_t FolderLevels() const { return folder || levels.empty() ? levels.size() : levels.size() - 1; }
  // Whether the first level is one of `folders`, in any case.
  bool IsUnder(const std::vector<AnsiString>& folders) const;
};
// False for a name that would leave the destination: a level "..", a drive
// or a leading separator.
bool ParseEntryName(const AnsiString& stored, TEntryName& name);

// The folder an unpack writes into, held by its descriptor (THeldFolder):
// every entry is written below it level by level, never through a link or
// a file at a folder's level, and no entry lands outside it by any path.
class TUnpackFolder {
 public:
  // The folder as named, made first when missing.
  explicit TUnpackFolder(const AnsiString& folder);
  // 0 when open; 39286 naming the folder others may change, else 15482.
  int OpenResult() const;
  ~TUnpackFolder();
  TUnpackFolder(const TUnpackFolder&) = delete;
  TUnpackFolder& operator=(const TUnpackFolder&) = delete;
  bool IsOpen() const;
  // The entry's path as callers list and show it.
  AnsiString PathOf(const TEntryName& name) const;
  // 0 when the entry can be written: its folder levels are folders or missing.
  // 39280 with the entry's path as parameter 0 when one is a link or no folder.
  int Check(const TEntryName& name) const;
  // Whether a file or a link stands at the entry's name (never followed).
  bool HasFile(const TEntryName& name) const;
  // Makes a folder entry's levels: 0, 39280 as Check, or 15482.
  int MakeFolder(const TEntryName& name) const;
  // A replacing file at a file entry's place, its folders made: null with
  // 39280 as Check, 15482 or 15472 in `result`.
  std::unique_ptr<TReplacingFileAt> CreateFile(const TEntryName& name, int& result) const;

 private:
  // The folder of the entry's first `count` levels; null with the refusal in `result`.
  std::unique_ptr<THeldFolder> Levels(const TEntryName& name, std::size_t count, bool make, int& result) const;
  AnsiString path_;  // with its separator
  std::unique_ptr<THeldFolder> root_;
  // Why the destination was not held: the folder others may change, else
  // the level that could not be taken and the errno.
  AnsiString replaceable_, stoppedAt_;
  int error_ = 0;
};

// Layout of a group file: a 102-byte header, then per entry a 296-byte record,
// a file's record followed by its contents. All integers little-endian.
constexpr int kGroupHeaderSize = 102;
constexpr int kGroupEntrySize = 296;
constexpr int kGroupVersion = 1101;
constexpr const char* kGroupSignature = "Pendrel - GroupFiles";

// The stored records, byte for byte; integers are read and written with the
// little-endian helpers, texts are zero-padded.
// Its texts are another installation's to read as they stand: Windows-1252,
// zero-filled, and one that does not fit is refused, never cut.
struct GroupFileHeader {
  TPeerText<32> Signature;
  unsigned char Version[2];      // int16
  unsigned char HeaderSize[2];   // int16: bytes before the first entry
  unsigned char EntryCount[2];   // int16
  TPeerText<32> CreationTime;
  TPeerText<32> Password;        // Base64 of the password, or zeros
};
static_assert(sizeof(GroupFileHeader) == kGroupHeaderSize);

struct GroupFileEntry {
  unsigned char Size[4];  // int32: content bytes after the record, 0 for a folder
  unsigned char Crc[4];   // uint32: ModbusCrc16 of the contents, 0 for a folder
  TPeerText<256> Name;
  TPeerText<32> Time;
};
static_assert(sizeof(GroupFileEntry) == kGroupEntrySize);

class TGroupFiles {
 public:
  TGroupFiles();
  virtual ~TGroupFiles();

  // Called with the decoded password of a group that carries one; 0 lets the
  // unpacking go on, a message id ends it.
  std::function<int(const char* password)> OnPasswordCheck;
  // Subfolders whose names begin with it are neither listed nor entered.
  AnsiString ExcludedFolderPrefix;
  // Top-level folders (any case) whose entries are neither packed nor
  // written when unpacking, but passed over and counted in PassedOver.
  std::vector<AnsiString> PassedOverFolders;
  int PassedOver = 0;

  // Packs the listed names (relative to baseFolder; a name ending with a
  // separator is a folder) into groupFileName, removing each packed line from
  // the list. The group file appears only when complete. crcSum receives the
  // sum of the files' CRCs. renameList: pairs of lines (file name, stored name).
  virtual int PackFiles(const AnsiString& baseFolder, TStrings* fileList, const AnsiString& password,
                        const AnsiString& groupFileName, std::int32_t& crcSum, TStrings* renameList);
  // Writes the stored files and folders under destFolder, appending each target
  // path to fileList; stripLevels leading folder levels are removed from names.
  virtual int UnpackFiles(const AnsiString& groupFileName, const AnsiString& destFolder, TStrings* fileList,
                          std::int32_t& crcSum, int stripLevels);
  // Appends the folder's entry and its tree down to `depth` levels (negative: no
  // limit), relative to root, folders ending with a backslash. A file or
  // folder whose name the program's texts cannot hold is refused naming it
  // (42351), as by ListFolderFilesByExt.
  virtual int ListFolderTree(const AnsiString& root, const AnsiString& folder, TStrings* list, int depth);

  // Full path of the first file of the folder whose name ends with `extension`
  // and the program's texts hold; "" when none.
  static AnsiString FindFolderFiles(const AnsiString& folder, const AnsiString& extension);
  // Appends the bare names of the folder's files whose extension equals the
  // filter (all files for an empty filter).
  static int ListFolderFilesByExt(const AnsiString& filter, const AnsiString& folder, TStrings* list);

  // A new empty file (0600) in the temporary folder named the first three
  // characters of prefix + 12 random hex digits + ".tmp". 0 or -1.
  static int CreateTempFileName(const AnsiString& prefix, AnsiString& name);
  // A new folder (0700) in the temporary folder named "TAD" + 12 random hex
  // digits, with a trailing separator, empty but for the program's mark
  // (MarkProgramFolder). 0, 39286 naming a temporary folder that others may
  // change (writable by them without the sticky bit, or another user's), or -1.
  static int CreateTempFolder(AnsiString& folder);
  // The scratch file of a pack or an unpack, in a marked folder of its own in
  // the temporary folder ("BCL" + 12 random hex digits) that the run holds
  // (flock, `hold`) until ReleaseScratch removes both: a scratch folder
  // nobody holds is what a killed run left. 0, 39286 as CreateTempFolder, or -1.
  static int CreateScratch(AnsiString& file, int& hold);
  static void ReleaseScratch(const AnsiString& file, int hold);
  // Removes the scratch folders killed runs left: only when the temporary
  // folder is one others may not change, and only folders that carry the
  // program's mark (so the user's own) and that no run holds, through the
  // temporary folder's descriptor. The count removed.
  static int RemoveLeftScratch();
  // Removes a folder with its contents (links are removed, never followed).
  static int DeleteFolderTree(const AnsiString& path);
  // Removes the files directly inside a folder.
  static int ClearFolder(const AnsiString& path);
};

// A scratch folder of CreateScratch's kind for a whole staging tree, removed
// with its contents when the object goes: one a killed run left goes at the
// next open with the other scratch folders.
class TScratchFolder {
 public:
  TScratchFolder();
  ~TScratchFolder();
  TScratchFolder(const TScratchFolder&) = delete;
  TScratchFolder& operator=(const TScratchFolder&) = delete;
  const AnsiString& Path() const { return path_; }  // without a trailing separator; empty when none was made

 private:
  AnsiString path_;
  int hold_ = -1;
};

