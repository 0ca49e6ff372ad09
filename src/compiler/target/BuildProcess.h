// One build of the project for its target device: the build run that checks
// device, firmware and project before it hands over to the target's own work,
// and the target build of the device generation the program builds for (C
// generation, compile and link, the application image and its code file).
// Everything runs on the GUI thread inside the compile command; progress posts
// let the window messages run, so the flag below keeps a second build out.
#pragma once

#include "compiler/target/ToolOutput.h"
#include "formats/LinkedImage.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class TDeviceRunInfo;
class TDeviceFirmwareSpec;
class TDevicesFamily;
class TDeviceModel;
class TAppDeviceCode;
struct AppImageHeader;
struct FirmwareSymbolTables;
class TStringList;
class TUnitCompiles;
struct TResourceParts;
class TObjectCache;

constexpr int kMsgCompileFailRegistered = 35135;
// A build cancelled by a close, or cut by the program's end (BuildCancelled):
// its one answer, with nothing else reported.
constexpr int kMsgBuildCancelled = 39400;
constexpr int kMsgBuildInternalFailure = 35105;
constexpr int kMsgErrorPanelCommand = 0x1000000D;
constexpr int kMsgSaveProjectCommand = 0x1000001E;

// Posts one progress action (a parameter text written by TAnsiMarshallWriter)
// to the compile-messages panel and lets pending window messages run, and the
// window paint (PaintWhileBusy).
void PostBuildProgress(const AnsiString& parameterText);
void PostBuildStep(int step, int textId);
void PostBuildPercent(int percent);
// Each of the build's four steps' share of the bar, as estimated.
void PostBuildShares(const std::vector<std::int32_t>& shares);
// What a build's parts take, in milliseconds, estimated from the POUs and
// units it has to make and the compiler's runs at once; a build's units
// estimated from its POUs before they are planned; the steps' shares.
struct TBuildTimes {
  std::int64_t info = 0, validation = 0, generation = 0, compiles = 0, link = 0, deviceCode = 0;
};
TBuildTimes EstimateBuildTimes(std::int64_t pous, std::int64_t units, int jobs);
std::int64_t EstimatedBuildUnits(std::int64_t pous);
std::vector<std::int32_t> BuildStepShares(const TBuildTimes& times);
// Sees every progress text before it is posted (tests); empty removes it.
void SetBuildProgressObserver(std::function<void(const AnsiString&)> observer);

// Registers a failure of the build (item 0, an error) with its text complete:
// the list fills a text's placeholders only when it is read, and by then the
// parameter that named the file or program is gone. A text without a
// placeholder of its own gets `subject` after it. A failure already told
// (kFailureReported, kMsgCompileFailRegistered) adds nothing.
void AddBuildFailureMessage(int messageId, const AnsiString& subject = AnsiString());
// A warning for each file the start laid out in the data folder whose
// user's copy is not the installation's (43640, naming both and how to
// take the installation's): every build says it, succeeded or not. A
// library the repository could not load is said as that (43882).
void SayChangedSeededFiles();
// Adds a compile error for each seeded copy the build must not take as it
// stands (SeededCopiesLeftBehind): an earlier version the user never
// changed that the update could not write, or a file the build reads that
// is missing and was not laid out again; of the firmware images only those
// of `firmwareFolder`, the build's. A shipped library the repository lacks
// is a warning. The number of errors added.
int RefuseSeededCopiesLeftBehind(const AnsiString& firmwareFolder, std::uint32_t itemId);

// Where an application lies behind the firmware: every value unsigned 32-bit.
struct AppPlacement {
  std::uint32_t appRamStart = 0;
  std::uint32_t appRamSize = 0;
  std::uint32_t firmwareEnd = 0;  // appAreaStart
  std::uint32_t areaEnd = 0;
  std::uint32_t appArea = 0;
  std::uint32_t appAreaSize = 0;
  int areaCount = 1;
};

struct FirmwareSpecRecord;

// Places the application from the firmware's symbols (0xFFFFFFFF for a missing
// one). 0, 35147 (no application heap) or 35150 (no firmware end, or a
// placement that would wrap: sector 0, a firmware end at or past the area end,
// a program area of 256 bytes or less).
int ComputeAppPlacement(const FirmwareSpecRecord& spec, std::uint32_t sappHeap, std::uint32_t eappHeap,
                        std::uint32_t srelocate, std::uint32_t erelocate, std::uint32_t etext, AppPlacement& out);

// One kind of input a build reads beside the project's own items, as a
// text that changes when the input does.
struct TBuildInput {
  AnsiString kind;
  std::string text;
};
// The kind of where the project and its code file lie, with the program's
// own ways of building.
constexpr const char* kBuildInputLocation = "location";
// The kinds of input the image's identity reads beside the project: every
// kind but the location, in the build's order.
std::vector<AnsiString> BuildInputKinds();

class TCplProcess {
 public:
  explicit TCplProcess(TDeviceRunInfo* runInfo);
  virtual ~TCplProcess();
  TCplProcess(const TCplProcess&) = delete;
  TCplProcess& operator=(const TCplProcess&) = delete;

  virtual int PrepareTarget() { return 0; }
  // -1 in the base: only a target knows how to build.
  virtual int BuildTarget(int param);
  // 0, a message id or -1; see the build run's steps in the source.
  // kMsgBuildCancelled for a build cancelled or cut on its way.
  virtual int Run(int param);
  // Gives the bar's steps their shares of the wait, before the first step.
  virtual void PlanProgress() {}
  virtual int CheckPrerequisites() { return 0; }
  // 0 when a file of that name exists (links followed), else -1.
  virtual int CheckFileExists(const AnsiString& name);

  // Set while a build run is inside Run anywhere in the process.
  static bool IsBuildRunning();
  // The line that says a build was cut by the program's end is said once,
  // by whichever comes first: the build command whose run came back cut,
  // or the display's ending, which ends the process wherever that command
  // stands (its run may have returned, its line not yet said). A command
  // marks its whole span; Claim answers true once for it, or for a run
  // outside any command.
  static void MarkBuildCommand(bool underWay);
  static bool ClaimBuildCutLine();

  // Set by the build command: a build whose last build stands for it
  // (LastBuildStands) ends at once, said. A build run for itself makes
  // everything, as it always did.
  bool m_reuse_unchanged = false;

  // The target a build takes for its run information, found as RunSteps
  // finds it (the current device's family and model, the family's firmware
  // description, the firmware file in the installation's data folder), with
  // nothing said, registered or made: for what a build would read now.
  void TakeTargetQuietly();

  TDeviceFirmwareSpec* m_firmware_spec = nullptr;
  TDeviceRunInfo* m_run_info = nullptr;
  TDevicesFamily* m_family = nullptr;
  TDeviceModel* m_model = nullptr;
  AnsiString m_family_name;
  AnsiString m_core_firmware;
  AnsiString m_firmware_file;

 protected:
  // Whether the last build of this build's code file in the process's life
  // stands for this one: what it read reads the same, and what it left
  // stands as it left it. Then its report and words are this build's.
  // Forgotten by any build of the file that goes on to check and make, kept
  // by one that made it.
  virtual bool LastBuildStands() { return false; }
  virtual void ForgetLastBuild() {}
  virtual void KeepLastBuild() {}

 private:
  // The device's family and model and the family's firmware description.
  void TakeDeviceTarget();
  // The firmware file of the run information in `folder`.
  AnsiString FirmwareFileIn(AnsiString folder) const;
  int RunSteps(int param);
  // The checks of the project and the target's build, after the save.
  int CheckAndBuild(int param);
};

class TCplProcessN7 : public TCplProcess {
 public:
  explicit TCplProcessN7(TDeviceRunInfo* runInfo);
  ~TCplProcessN7() override;

  int PrepareTarget() override { return 0; }
  int BuildTarget(int param) override;
  void PlanProgress() override;
  // Gives the bar's steps and the third step's parts their estimated shares
  // of the wait, for a build of `pous` POUs in `units` units.
  void PlanBar(std::int64_t pous, std::int64_t units);

  // Generation, its error check, compile and link, and the code image's tables;
  // the shared writers are released whatever happens.
  virtual int GenerateAndCompile(int param, TAppDeviceCode* item, std::uint32_t& imageSize,
                                 std::vector<std::uint8_t>& imageBuffer, AppImageHeader& header);
  // The C files of the build in the working folder. 0 or a message id.
  virtual int GenerateC(int param);
  // Firmware symbols, placement, header, then compile, link and read back per
  // program area. 0 or 35135 (the failure registered).
  virtual int CompileAndLink(int param, AppImageHeader& header, std::uint32_t& imageSize,
                             std::vector<std::uint8_t>& imageBuffer);
  // Zeroes the header and fills identity, device and modules: 0 or a message id.
  virtual int InitImageHeader(AppImageHeader& header);

  // The generated texts, in the order GenerateC asks for them.
  virtual int WriteGlobalDefinesHeader(const AnsiString& buildFolder);
  virtual int WriteApplicationHeader(const AnsiString& buildFolder, const AnsiString& resourceName);
  // `parts`: what the units of a split build define (WriteResourceInit's).
  virtual int WriteResourceInit(const TResourceParts* parts = nullptr);
  virtual int WriteMainEntry();

  // The batch runner's progress callback: the share of the units compiled,
  // or of the time-out used.
  // The bar of the build's third step: the generation's share, then the
  // compiles', then the link's, as PlanBar estimated them.
  void PostGenerationPercent(int percent);
  void OnBatchProgress(int percent);
  void OnLinkProgress(int percent);
  void OnToolsProgress(int from, int to, int percent);

  // The project folder followed by "gtmp/".
  static AnsiString BuildFolder();
  // The user's object cache (PrepareObjectCache), opened once a build: the
  // compiled units kept from one build to the next, of this project and
  // every other. Null, with the refusal registered once as a warning, when
  // the folder is not the user's own: the build then compiles everything.
  std::shared_ptr<const TObjectCache> ObjectCache();

  // The compile units GenerateC saved, in the link's order, and the include
  // lines each of them starts with.
  std::vector<TUnitLines> m_units;
  AnsiString m_unit_includes;
  // The C bodies' pieces of the generated text (entries [from, to), their
  // first line and count) and what a unit of them alone starts with: a
  // build the ST refused still compiles them, so that one build lists the
  // faults of both (CheckCBodies).
  struct TextPiece {
    std::size_t from, to;
    int firstLine, lines;
  };
  std::vector<TextPiece> m_cbody_pieces;
  AnsiString m_cbody_preamble;
  // Compiles the C bodies alone, their faults listed as any compile's.
  void CheckCBodies();
  // The units the C is split into before they grow in number rather than in
  // size (1: one file, as a small project gets anyway), and the compiler runs
  // at once (0: as the preferences say).
  int m_max_units = 128;
  int m_jobs = 0;
  // The furthest the generation and the tools have moved this build's bar, and where the
  // generation and the compiles end on it, of the third step.
  int m_tools_percent = 0;
  int m_generated_percent = 70;
  int m_compiled_percent = 95;
  // The compile GenerateC began as its units were saved, which CompileStep
  // finishes.
  std::unique_ptr<TUnitCompiles> m_compiles;

  // The link map's lists of the area read back last: the map on disk when
  // the code file is written, which carries them.
  LinkMapSymbols m_map_symbols;
  // ObjectCache's answer, asked once a build.
  std::optional<std::shared_ptr<const TObjectCache>> m_object_cache;

  // The project's sum the build reports, kept for the code file it writes.
  std::optional<std::int32_t> m_project_crc;
  std::optional<AnsiString> m_build_digest;
  // What the compiles read outside the build folder (InputsOutsideFolder),
  // none when not known; and what the build reads beside the project, as it
  // stood when the build began.
  std::optional<std::string> m_outside_inputs;
  std::optional<std::string> m_settings;
  // Its first characters are this opening's of the project; the rest lasts across openings.
  std::size_t m_opening_size = 0;
  // The build's inputs beside the project's own identity: the project's
  // file and open, the device, its firmware and modules, the firmware's
  // description and image, the installed tools and run-time library, the
  // units asked for.
  std::string BuildSettingsText();
  // Its part that lasts across openings (from m_opening_size on), input by
  // input; and that part without where the project lies, which the image's
  // identity reads (IdentityInputsText; m_identity_inputs as the build's
  // start took it).
  // With `parts`, the same part by part for the image's record
  // (AddBuildPart's lines), the project's identity among them.
  std::vector<TBuildInput> BuildInputs(AnsiString* parts = nullptr);
  std::string IdentityInputsText();
  std::optional<std::string> m_identity_inputs;
  // The project's identity when the target's build began, after the save
  // and the check: the image it writes is recorded as the project's build
  // only when the identity reads so at its end too (a change typed while it
  // ran is not in it).
  std::optional<AnsiString> m_start_identity;
  // The digest of what the build read, for the image it writes: none when
  // the project did not read the same from the start to now.
  std::optional<AnsiString> ImageInputs() const;
  // The parts of what a build of the open project reads now, with who
  // builds it and by which key (BuildPartsNow's answer).
  AnsiString BuildPartLines();

  bool LastBuildStands() override;
  void ForgetLastBuild() override;
  void KeepLastBuild() override;
  // After the open project was written to its file.
  static void ProjectFileWritten();

 protected:
  // The outside steps of CompileAndLink, each 0 or a message id; a test puts
  // fakes in their place.
  virtual int LoadFirmwareSymbols(TStringList& functions, TStringList& objects);
  virtual int CompileStep(const AnsiString& cFile);
  // The compiler runs at once: m_jobs, else as the preferences say.
  int BuildJobs() const;
  // The most the object cache holds, in bytes, as the preferences say.
  std::uint64_t ObjectCacheBound() const;
  // The saved units, or `cFile` alone as one unit when none were saved.
  std::vector<TUnitLines> CompileUnits(const AnsiString& cFile) const;
  virtual int LinkerScriptStep(const AnsiString& cFile, std::uint32_t romStart, std::uint32_t romSize,
                               std::uint32_t ramStart, std::uint32_t ramSize);
  virtual int LinkStep(const AnsiString& cFile);
  // Relocates the linked area to `codeStart`, completes `header` and keeps
  // the map's lists in m_map_symbols.
  virtual int ReadBackStep(const AnsiString& cFile, std::uint32_t codeStart, std::uint32_t ramStart,
                           const FirmwareSymbolTables* firmware, AppImageHeader& header,
                           std::vector<std::uint8_t>& image, std::int32_t& dataUse);
  // Saves the application code file from the image (the device-code step).
  virtual int GenerateDeviceCode(TAppDeviceCode* item, const AnsiString& resourceName, std::uint32_t imageSize,
                                 const std::vector<std::uint8_t>& imageBuffer, const AppImageHeader& header,
                                 const AnsiString& buildFolder);
};

// Whether a build that recorded `inputs` (the digest of everything it read)
// and `outside` (what its compiles read outside the build folder, empty when
// not known) would read the same now, for the run information a build takes
// (the device's, else the target firmware's): BuildInputsStand's answer.
bool BuildInputsStandNow(const AnsiString& inputs, const AnsiString& outside);
class TCustomAppDeviceCode;
// Gives `image` the record a build of the project as it stands writes into
// the image it makes: for a test that makes the image itself.
void RecordAsCurrentBuild(TCustomAppDeviceCode& image);
// BuildPartsNow for the open project, through the build's own run information.
AnsiString BuildPartsNowForOpenProject();

// Validation of the open project: saves it when modified, opens the
// compile-messages panel and lets every item check itself. 0, 35159 when
// the list holds errors, or the save's result (-1 when none came in time).
int ValidateProject();
// The save ValidateProject begins with: 0 when the project is saved or
// read-only, else the save's result (-1 when none came in time).
int SaveProjectBeforeCheck();

// The build and the validation as their commands run them, after the
// progress run's start: -1 without a message while a build runs; 35135 when
// no run information could be found (the reason on record); 35105 after its
// box when the work threw; otherwise the build's (the validation's) result.
// The compile-message list is left as the work filled it: the command hands
// it to its page and frees it.
int RunCompileCommand();
int RunValidateCommand();
