// File-system utilities of the kernel: folder scans, temporary files and
// folders, folder removal, and the group file that packs several files and
// folders into one.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <vector>

class TStrings;

// Layout of a group file: a 102-byte header, then per entry a 296-byte record,
// a file's record followed by its contents. All integers little-endian.
constexpr int kGroupHeaderSize = 102;
constexpr int kGroupEntrySize = 296;
constexpr int kGroupVersion = 1101;
constexpr const char* kGroupSignature = "Pendrel - GroupFiles";

// The stored records, byte for byte; integers are read and written with the
// little-endian helpers, texts are zero-padded.
struct GroupFileHeader {
  unsigned char Signature[32];
  unsigned char Version[2];      // int16
  unsigned char HeaderSize[2];   // int16: bytes before the first entry
  unsigned char EntryCount[2];   // int16
  unsigned char CreationTime[32];
  unsigned char Password[32];    // Base64 of the password, or zeros
};
static_assert(sizeof(GroupFileHeader) == kGroupHeaderSize);

struct GroupFileEntry {
  unsigned char Size[4];  // int32: content bytes after the record, 0 for a folder
  unsigned char Crc[4];   // uint32: ModbusCrc16 of the contents, 0 for a folder
  unsigned char Name[256];
  unsigned char Time[32];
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
  // limit), relative to root, folders ending with a backslash.
  virtual int ListFolderTree(const AnsiString& root, const AnsiString& folder, TStrings* list, int depth);

  // Full path of the first file of the folder whose name ends with `extension`; "" when none.
  static AnsiString FindFolderFiles(const AnsiString& folder, const AnsiString& extension);
  // Appends the bare names of the folder's files whose extension equals the
  // filter (all files for an empty filter).
  static int ListFolderFilesByExt(const AnsiString& filter, const AnsiString& folder, TStrings* list);

  // A new empty file (0600) in the temporary folder named the first three
  // characters of prefix + 12 random hex digits + ".tmp". 0 or -1.
  static int CreateTempFileName(const AnsiString& prefix, AnsiString& name);
  // A new empty folder (0700) in the temporary folder named "TAD" + 12 random hex
  // digits, with a trailing separator. 0 or -1.
  static int CreateTempFolder(AnsiString& folder);
  // Removes a folder with its contents (links are removed, never followed).
  static int DeleteFolderTree(const AnsiString& path);
  // Removes the files directly inside a folder.
  static int ClearFolder(const AnsiString& path);
};
