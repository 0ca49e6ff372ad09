// The application code image (item type 71000): the device code image of one
// build of the application, with the application's constants and I/O
// references that online inspection reads. Saved as the application code file
// that the load command downloads.
#pragma once

#include "devices/CustomDeviceCode.h"
#include "devices/IOVarInfo.h"

#include <cstdint>
#include <optional>
#include <vector>

struct AppCodeSymbols {
  TIOVarInfos ConstSymbols;
  TIOVarInfos IoRefSymbols;  // value: the byte offset in the raw I/O area
};

class TCustomAppDeviceCode : public TCustomDeviceCode {
 public:
  TCustomAppDeviceCode(const AnsiString& name, int typeId, int idClass);
  ~TCustomAppDeviceCode() override;

  void* GetDataBlock(int) override { return &Symbols; }
  bool IsOfType(int typeId) override;

  AppCodeSymbols Symbols;
  // The project file the build ran on ("prj_file"): the header's numbers
  // tell whether an image is the open project's, this names it when not.
  AnsiString BuiltFrom;
  // What the build was made from ("build_id", CalcBuildDigest as the build
  // took it); empty in files of builds that did not record it.
  AnsiString BuildDigest;
  // The build's record of what it read and what it wrote: the digest of
  // every input ("build_inputs", BuildInputsStand), what its compiles read
  // outside the build folder ("BUILD_OUTSIDE", empty when not known) and
  // the seal of both with the image it wrote ("build_seal", AppImageSeal).
  // Empty in files of builds that recorded none, or whose project changed
  // while they ran.
  AnsiString BuildInputs;
  AnsiString OutsideInputs;
  // Each part of the inputs on its own ("BUILD_PARTS", BuildPartLines):
  // not what the image is judged by, but what names the part that changed
  // when it is no longer the project's build.
  AnsiString BuildParts;
  AnsiString BuildSeal;
};

// A digest of everything the image holds that the device gets or the
// on-line reads go by: the header's numbers, every block's bytes and
// symbols, the constants and I/O references, the build's identity and
// project file (not the time it was written, nor the build's record of
// itself, which holds this digest). Two files with one digest are one image,
// whatever their names; 64 hexadecimal digits.
AnsiString AppImageContentDigest(const TCustomAppDeviceCode& image);
// The image's bytes (AppImageContentDigest) with the build's record of what
// it read, sealed by the user's own key (UserSeal): a digest of the bytes
// alone any file can carry, made again by anybody who edits one, with a
// record copied from the project's build; only a build of this user's
// writes a seal that holds.
AnsiString AppImageSeal(const TCustomAppDeviceCode& image);
// Whether the image carries a seal and it holds for its bytes and record.
bool ImageSealHolds(const TCustomAppDeviceCode& image);

// What Generate reads of the build: the target device and firmware, and the
// image with its 256-byte header (little-endian fields at fixed offsets).
struct TAppImageTarget {
  std::uint16_t deviceId = 0;
  std::uint16_t firmwareId = 0;
  std::uint32_t firmwareVersion = 0;  // the file name uses all 32 bits
  std::uint32_t vendor = 0;
  std::int32_t dualProgArea = 0;  // the firmware's two program areas
  // The build has it already: the sum walks every POU's and type's list.
  std::optional<std::int32_t> projectCrc;
  // Taken with the sum, before the units compile.
  std::optional<AnsiString> buildDigest;
  // The build's inputs and what its compiles read outside its folder
  // (TCustomAppDeviceCode's record): none for an image whose project
  // changed while it was built.
  std::optional<AnsiString> buildInputs;
  AnsiString outsideInputs;
  AnsiString buildParts;   // BuildPartLines of the same build
};

class TAppDeviceCode : public TCustomAppDeviceCode {
 public:
  TAppDeviceCode(const AnsiString& name, int typeId, int idClass);
  ~TAppDeviceCode() override;

  // The two tables as CONST_n and IOREF_n entries of "PrivateData" (mask 0x10).
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  // An item file of class 5.
  int SaveToFile(const AnsiString& fileName, bool packed) override;

  // ---- the build
  // Constants of the current resource's globals, then of each block's POU.
  int CollectConstSymbols();
  int CollectIoRefSymbols();
  // Fills the header and blocks from the linked image (`header` the image's
  // first 256 bytes), attaches the link map's symbol lists (lines "name =
  // 0xADDR size", as the build read them) and writes the application code
  // file (packed) and buildFolder + resource + "_DBC.xml"; 38982 and nothing
  // written when that name would lead out of the build folder.
  int Generate(const AnsiString& resourceName, const AnsiString& buildFolder, const TAppImageTarget& target,
               const std::uint8_t* header, const std::uint8_t* image, std::uint32_t imageSize,
               const std::vector<AnsiString>& functionSymbols, const std::vector<AnsiString>& objectSymbols);

  // ---- online inspection
  // Appends a copy of every constant, in table order.
  void GetConstSymbols(TIOVarInfos& out) const;
  // Appends the I/O references with their absolute addresses ("%u"); stops
  // with 35236 (offset not a number, or outside 0..65535) or 35237 (offset +
  // size over the area) after appending the offending entry.
  int GetIoRefSymbols(TIOVarInfos& out, std::uint32_t ioBase, std::uint16_t ioSize) const;
};

// The project CRC: the global list's declaration CRC + the POUs' (16-bit sum)
// + the data types' (16-bit sum), not reduced.
std::int32_t CalcProjectCrc();
// The sum itself: each of the two lists adds up in 16 bits, the three terms do not.
std::int32_t CombineProjectCrc(std::uint16_t globals, const std::vector<std::uint16_t>& pous,
                               const std::vector<std::uint16_t>& types);
// The identity of a build of the open project as it stands, without
// building: a digest of everything the build reads (every POU's declarations
// and bodies, the types and globals it reaches, the tasks, the I/O points
// and the device, the resource's and configuration's settings), 64
// hexadecimal digits. Two projects that build alike have one identity, and
// an unbuilt change of anything the build reads gives another.
AnsiString CalcBuildDigest();
