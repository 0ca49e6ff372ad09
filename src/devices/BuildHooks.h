// What the application image asks of the C generation and of the target build.
// The build registers its real operations here; until then each answers with
// the default noted beside it, and tests install fakes. An empty function
// restores the default.
//
// The build's list of C-generation blocks is CompBlockList() of
// project/CompBlock.h (none while no build runs: no local constants).
#pragma once

#include "devices/IOVarInfo.h"
#include "sys/WinTypes.h"

#include <functional>
#include <vector>

class TCustomXItem;
class TStringList;

// The POUs and the user data types that the current application uses, the
// build's own selection; the items stay the project's. 0 or a message id.
// Default: every POU (type test 11600) and every user data type (10410) under
// the current resource and the project's libraries, depth first.
using TCollectAppPousAndTypesHook =
    std::function<int(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types)>;
void SetCollectAppPousAndTypesHook(TCollectAppPousAndTypesHook hook);
int CollectAppPousAndTypes(std::vector<TCustomXItem*>& pous, std::vector<TCustomXItem*>& types);

// The I/O references of the current I/O mapping (BOOL, WORD, DWORD, LWORD
// variables: name, type name, decimal byte offset), appended in list order.
// Default: 35167 and nothing appended.
using TIOVarInfosHook = std::function<int(TIOVarInfos& infos)>;
void SetIOVarInfosHook(TIOVarInfosHook hook);
int GetIOVarInfos(TIOVarInfos& infos);

// Runs the symbol-map tool on a link map and fills the function and the object
// symbol lists ("name = 0xADDR size" lines, ascending by name). 0 or the run's
// error. Default: the target build's run of orv-symmap
// (compiler/target/symbols/SymbolFiles.h); tests install a fake.
using TExtractMapSymbolsHook =
    std::function<int(const AnsiString& mapFile, TStringList& functions, TStringList& objects)>;
void SetExtractMapSymbolsHook(TExtractMapSymbolsHook hook);
int ExtractMapSymbols(const AnsiString& mapFile, TStringList& functions, TStringList& objects);

// Whether a build that recorded `inputs` (the digest of everything it read:
// the project as it stands, the device and its firmware, the device
// library's description and options, the installed tools and run-time
// library) and `outside` (what its compiles read outside the build folder,
// empty when not known) would read the same now: only then is the image it
// wrote the project's build as it stands.
// Default: false. The target build installs the one that reads them again.
using TBuildInputsStandHook = std::function<bool(const AnsiString& inputs, const AnsiString& outside)>;
void SetBuildInputsStandHook(TBuildInputsStandHook hook);
bool BuildInputsStand(const AnsiString& inputs, const AnsiString& outside);

// Each part of what a build of the open project reads now, one line a part
// (AddBuildPart), for the image's record: which part changed is then told by
// name. The target build installs it; default: none.
using TBuildPartsNowHook = std::function<AnsiString()>;
void SetBuildPartsNowHook(TBuildPartsNowHook hook);
AnsiString BuildPartsNow();
// The first file of a build's `outside` lines that no longer reads as it
// did, "" when every one does. The target build installs it.
using TChangedOutsideInputHook = std::function<AnsiString(const AnsiString& outside)>;
void SetChangedOutsideInputHook(TChangedOutsideInputHook hook);
AnsiString ChangedOutsideInput(const AnsiString& outside);

// The kinds of part a build records, each named by the file (or the
// device) it is; the builder and the key it sealed with are who made it.
constexpr const char* kPartProject = "project";
constexpr const char* kPartDevice = "device";
constexpr const char* kPartOptions = "options";
constexpr const char* kPartDeviceLibrary = "device library";
constexpr const char* kPartTool = "tool";
constexpr const char* kPartRuntimeLibrary = "run-time library";
constexpr const char* kPartLinkerTemplate = "linker template";
constexpr const char* kPartFirmwareImage = "firmware image";
constexpr const char* kPartBuilder = "builder";
constexpr const char* kPartSealKey = "seal key";
// Adds the line of a part: its kind, a digest of `text` and the name it is told by.
void AddBuildPart(AnsiString& lines, const char* kind, const AnsiString& name, const std::string& text);
