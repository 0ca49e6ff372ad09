// The project's exported variables during a build: the global variables at
// direct addresses in the coil and holding-register spaces, and the variables
// of the device's I/O mapping.
#pragma once

#include "devices/IOVarInfo.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <unordered_set>

class TVarsMan;
class TVarRecord;

// Reads `length` bytes of the device's memory at `address`; the online
// inspection installs the real one. 0 or a message id.
class IGlobalRamReader {
 public:
  virtual ~IGlobalRamReader() = default;
  virtual int Read(std::uint32_t address, std::uint8_t* out, std::uint8_t length) = 0;
};
// Installs the reader (not owned); null restores the default, which answers
// 35230 (no device access).
void SetGlobalRamReader(IGlobalRamReader* reader);

struct ExportedAddressRange {
  std::uint32_t Min = 0;
  std::uint32_t Max = 0;
};

class TExportedVarsMan {
 public:
  static TExportedVarsMan* Instance();
  static void FreeInstance();

  // One record per BOOL, WORD, DWORD or LWORD variable of the current I/O
  // mapping, in mapping order; other types are skipped. 0, or 35167 without a
  // mapping (the list then empty).
  int GetIOVarInfos(TIOVarInfos& infos);

  // The lowest and one-past-highest address of each space over the resource's
  // addressed global variables. 0 or the failure, reported as one compile message.
  int CollectExportedVars();
  // Collects, then writes the eight range defines to the C output.
  int WriteGlobalDefines();

  // Reorders the global list (coils, then registers, by address) and inserts
  // BYTE padding variables so that each variable sits at its address's
  // distance from the start of its area. 0, a parser code, or 35135 after
  // reporting 35278/35279/35280/38422.
  int LayoutAddressSpaces(TVarsMan& vars);
  int RemoveDummyVars(TVarsMan& vars);
  int SortAreaVars(TVarsMan& vars, int sizeClass, int& position);
  int LayoutArea(TVarsMan& vars, int sizeClass, int& dummyCount, int& firstAddress, int& limit, int& position,
                 int count);
  int AddDummyVar(TVarsMan& vars, const AnsiString& baseName, int position, int byteCount);

  // The I/O section of the application header: one accessor per mapped
  // variable (IoPointCName), answering its place in __p_raw_io_data. 0, 35167
  // or 35277.
  static int WriteIOHeader();

  // Copies the application's __glob_ram block from the device: 35228 when
  // the symbol cache lacks it, 35229 when it is not 32 bytes, else the read's
  // result.
  int ReadGlobalRam();

  ExportedAddressRange Ranges[4];
  std::uint8_t GlobalRamImage[32] = {};

 private:
  // The upper-cased names of the list while a layout runs, so that each
  // padding variable's name check is not a walk over the whole list.
  std::unordered_set<AnsiString>* takenNames_ = nullptr;
  // The item of the global list, for compile messages; 0 without one.
  static std::int32_t GlobalsItemId();
};
