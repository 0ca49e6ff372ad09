// Compression of single files to zlib streams (RFC 1950, 16 KB chunks) and of
// file lists and folder trees through a group file.
#pragma once

#include "items/GroupFiles.h"

#include <cstdint>

class TZLibInterface : public TGroupFiles {
 public:
  TZLibInterface();
  ~TZLibInterface() override;

  // level -1 (zlib's default) or 0..9. The destination appears only when
  // complete. A source longer than UncompressLimit() is refused with 38598
  // (the destination as parameter 0), since the expansion would refuse it.
  virtual int CompressFile(const AnsiString& source, const AnsiString& destination, int level);
  // The destination appears only when the whole stream was expanded.
  virtual int UncompressFile(const AnsiString& source, const AnsiString& destination);
  // `level` as for CompressFile.
  virtual int CompressGroup(const AnsiString& baseFolder, TStrings* fileList, const AnsiString& password,
                            const AnsiString& destination, std::int32_t& crcSum, TStrings* renameList,
                            int level = -1);
  virtual int UncompressGroup(const AnsiString& source, const AnsiString& destFolder, TStrings* fileList,
                              std::int32_t& crcSum, int stripLevels);
  virtual int CompressFolder(const AnsiString& folder, const AnsiString& password, const AnsiString& destination,
                             int depth, std::int32_t& crcSum, TStrings* renameList);
  virtual int UncompressFolder(const AnsiString& source, const AnsiString& unused, const AnsiString& destFolder,
                               std::int32_t& crcSum, int stripLevels);
};

// zlib result code to message id (-2, -3, -4, -6 mapped; others unchanged).
int ZLibErrorToMessage(int code);

// How far a stream may expand. A small hostile file must not fill the disk, so
// UncompressFile stops with 15476 (invalid data) and leaves nothing behind as
// soon as the output would pass either
// - the limit: 2 GiB unless the environment variable ORV_UNCOMPRESS_LIMIT gives
//   another number of bytes (read once, at the first expansion; a K, M or G
//   suffix multiplies by 1024, 1024^2 or 1024^3; anything else unreadable is
//   ignored), or SetUncompressLimit sets one for the process (0 goes back to the
//   environment's or the default), or
// - 16 MiB plus 100 times the compressed bytes read so far. Deflate reaches
//   about 1032 times on a run of one byte, so a crafted stream is stopped after
//   at most a few more MiB than the floor rather than at a multiple of the
//   whole file. CompressFile keeps every stream it writes within this bound
//   (a stretch that would deflate beyond it is stored), so a text the user
//   pasted a thousand times over still opens.
constexpr std::uint64_t kDefaultUncompressLimit = std::uint64_t{2} << 30;
constexpr std::uint64_t kUncompressFloor = std::uint64_t{16} << 20;
constexpr std::uint64_t kMaxUncompressRatio = 100;
// What CompressFile answers for a source the limit would refuse.
constexpr int kPastExpansionLimit = 38598;
void SetUncompressLimit(std::uint64_t bytes);
std::uint64_t UncompressLimit();
