// Compression of single files to zlib streams (RFC 1950, 16 KB chunks) and of
// file lists and folder trees through a group file.
#pragma once

#include "items/GroupFiles.h"

class TZLibInterface : public TGroupFiles {
 public:
  TZLibInterface();
  ~TZLibInterface() override;

  // level -1 (zlib's default) or 0..9. The destination appears only when complete.
  virtual int CompressFile(const AnsiString& source, const AnsiString& destination, int level);
  // The destination appears only when the whole stream was expanded.
  virtual int UncompressFile(const AnsiString& source, const AnsiString& destination);
  virtual int CompressGroup(const AnsiString& baseFolder, TStrings* fileList, const AnsiString& password,
                            const AnsiString& destination, std::int32_t& crcSum, TStrings* renameList);
  virtual int UncompressGroup(const AnsiString& source, const AnsiString& destFolder, TStrings* fileList,
                              std::int32_t& crcSum, int stripLevels);
  virtual int CompressFolder(const AnsiString& folder, const AnsiString& password, const AnsiString& destination,
                             int depth, std::int32_t& crcSum, TStrings* renameList);
  virtual int UncompressFolder(const AnsiString& source, const AnsiString& unused, const AnsiString& destFolder,
                               std::int32_t& crcSum, int stripLevels);
};

// zlib result code to message id (-2, -3, -4, -6 mapped; others unchanged).
int ZLibErrorToMessage(int code);
