// The steps that turn the generated C file into a linked image with the ARM
// cross tools: compile (with our run-time library), complete the linker
// script from its template, link. Each tool runs through a generated batch
// file in the build folder (the folder of the C file), which is the tool's
// current folder: the compiler's runs start in it, and the link makes it the
// program's current folder while it runs, the program's folder afterwards.
#pragma once

#include "compiler/target/ToolOutput.h"
#include "sys/FilePlacing.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct FirmwareSpecRecord;
class TContentDigester;
class TObjectCache;

// The options every compile of generated C takes beside the firmware's: IEC
// stores wrap on overflow (-fwrapv), and what would read or write memory
// other than the program means (a pointer of another type, an integer taken
// for an address or an address for an integer, a call of an undeclared
// function) is an error of the C, never a warning: each is a fault of the
// ST compiler's check, which passes only C the compiler accepts. Reals are
// computed as written, whatever rounding a fold would assume
// (-frounding-math). Each unit's frames are written beside its object
// ("<stem>.su", -fstack-usage).
const std::vector<AnsiString>& GeneratedCOptions();

// Gets the share of the time-out used, in percent, every 250 ms while a tool runs.
using TToolProgress = std::function<void(int)>;

constexpr int kToolTimeoutSeconds = 60;
// The time the build gives each of its tools' runs: kToolTimeoutSeconds,
// unless set otherwise (a test's runner that hangs need not be waited for a
// minute); 0 sets it back.
void SetToolTimeoutSeconds(int seconds);
int ToolTimeoutSeconds();

// Writes `batchName` into `buildFolder` (the tool line: the tool and each
// argument quoted by QuotedBatchArgument, so that no argument can become more
// than one or change what the line runs, its error output into `errorName`;
// the exit code into "result.txt"; the marker's deletion), runs it and reads
// `errorName` into the compile messages: after every run, or with
// `errorsOnlyOnFailure` only after a failed one. 0, 35162 (time-out; the tool
// has been ended), 35017, 35018, SaveBatchFile's refusal, or
// ParseToolOutput's failure, which wins. A tool that could not be started
// gives 35017 naming it at once: its error file, which it never created, is
// not read. `mainCFile` is the C file whose lines the messages point into.
int RunToolBatch(const AnsiString& buildFolder, const AnsiString& tool, const std::vector<AnsiString>& arguments,
                 const AnsiString& batchName, const AnsiString& errorName, bool errorsOnlyOnFailure,
                 const AnsiString& mainCFile, const TToolProgress& progress = {},
                 int timeoutSeconds = kToolTimeoutSeconds);

// Copies the application data folder's "cdef/" into `buildFolder` and
// compiles each unit (a C file of the folder, by bare name) and orvanta_lib.c
// into "<stem>.o" beside it with the options of CFLAGS and -fwrapv, one tool
// run per file, at most `jobs` at once; the messages of every run are read in
// the order of the files, mapped back through the units' lines. With a
// `cache` the objects are kept there under the hash of their file, the
// folder's headers, the tool and its line, with the tool's words and a check
// of both: a file met again is not compiled but its object taken
// (TObjectCache::Take), when the check holds, and its words read again.
// 0, the application data folder's error, 15479, 38980 (CFLAGS refused by
// CheckToolOptions, the option as parameter 0, nothing written), or the
// first failing run's RunToolBatch result. With more than one unit and
// `sharedIncludes`, the include lines every unit starts with, those are
// written as "<first unit's stem>_pch.h", precompiled once (and kept in the
// cache like an object) and loaded by each unit's run; a header that does not
// precompile leaves the units to parse their includes themselves.
// With `outside`, the compiles' InputsOutsideFolder after a whole run, none
// when it is not known.
// With `library` Left, the units alone are compiled: a check of their C
// that links nothing needs no object of the run-time library.
enum class TLibraryCompile { Compiled, Left };
int CompileCUnits(const AnsiString& buildFolder, const std::vector<TUnitLines>& units, const FirmwareSpecRecord& spec,
                  int jobs, std::shared_ptr<const TObjectCache> cache, const TToolProgress& progress = {},
                  const AnsiString& sharedIncludes = AnsiString(), std::optional<std::string>* outside = nullptr,
                  TLibraryCompile library = TLibraryCompile::Compiled);

// CompileCUnits begun before the units are all written: each unit joins once
// its file is saved and, when no kept object serves it, compiles while the
// others are still being made. Begin answers what CompileCUnits answers before
// any unit, Add and Finish the rest; the runs still going when it is dropped
// are ended. The units' headers must be in the build folder before Begin:
// SharedInputsUnchanged tells whether they still are as Begin hashed them.
class TUnitCompiles {
 public:
  // `unitFiles`: the units' bare names, in the link's order.
  // `placing` NewInOwnFolder: the build folder was made empty for this
  // build moments before, and nothing but these compiles writes their
  // batches, error files and lists of what they read there; each is then
  // made at its name, and none is looked for to be cleared first.
  TUnitCompiles(const AnsiString& buildFolder, const std::vector<AnsiString>& unitFiles,
                const FirmwareSpecRecord& spec, int jobs, std::shared_ptr<const TObjectCache> cache,
                const TToolProgress& progress = {}, const AnsiString& sharedIncludes = AnsiString(),
                TFilePlacing placing = TFilePlacing::Replace, TLibraryCompile library = TLibraryCompile::Compiled);
  ~TUnitCompiles();
  TUnitCompiles(const TUnitCompiles&) = delete;
  TUnitCompiles& operator=(const TUnitCompiles&) = delete;

  int Begin();
  // Starts in `key` the object key of unit `index`, for the unit's text to
  // be digested as it is saved and handed to Add (the key is the same as
  // one taken of the saved file); false when no key is taken (no object cache).
  bool BeginKey(std::size_t index, TContentDigester& key);
  // Unit `index` has been saved; `key`, begun by BeginKey, has its text.
  int Add(std::size_t index, TContentDigester* key = nullptr);
  // Waits for every run and reads the words as CompileCUnits does, in the
  // units' order, each as soon as it and those before it are in.
  int Finish(const std::vector<TUnitLines>& units);
  bool SharedInputsUnchanged() const;
  // After Finish: what the compiles read outside the build folder, each
  // file with its digest (or that it was looked for and missing); false when some compile's list is not known (no
  // cache, or a list that could not be told whole).
  bool InputsOutsideFolder(std::string& lines) const;

 private:
  int FinishRuns(const std::vector<TUnitLines>& units);
  struct State;
  std::unique_ptr<State> state_;
};

// Whether every file of InputsOutsideFolder's lines reads as it did.
bool CompileInputsStand(const AnsiString& buildFolder, const std::string& lines);
// The first file of those lines that does not, "" when every one does.
AnsiString ChangedCompileInput(const AnsiString& buildFolder, const std::string& lines);

// What a build reads of the installation beside the project, each part as
// a text that changes when the part does: the compiler and the linker
// (path, size and time of the programs themselves), the run-time library's
// files and the linker script's template (each by name and content).
struct TInstalledInputs {
  std::string tools, runtimeLibrary, linkerTemplate;
  // The same file by file, each with the file it names: what tells which
  // one changed.
  std::vector<std::pair<AnsiString, std::string>> toolFiles, libraryFiles;
  AnsiString templateFile;
};
TInstalledInputs InstalledBuildInputs(const FirmwareSpecRecord& spec);

// The objects CompileCUnits made for `units`, in the link's order: the units'
// in theirs, then the library's.
std::vector<AnsiString> UnitObjects(const std::vector<TUnitLines>& units);

// Fills the four memory placeholders of the template `ld_fname` in the
// program folder and saves it under that name in the build folder (CR LF
// lines). 0, the application data folder's error, 35151 (a placeholder
// missing, nothing written), 38981 (an ld_fname naming anything but a file
// of the folder), 35003 (the template cannot be read) or 15216 (the script
// cannot be written), each of the last two with the path as parameter 0.
int CompleteLinkerScript(const AnsiString& cFile, std::uint32_t romStart, std::uint32_t romSize,
                         std::uint32_t ramStart, std::uint32_t ramSize, const FirmwareSpecRecord& spec);

// Links `objects` (bare names in the C file's folder, in their order, which
// fixes the image) with the completed script into "<stem>.elf" and
// "<stem>.map". 0, the application data folder's error, 38980 (LDFLAGS
// refused), 38981 (ld_fname refused) or RunToolBatch's result; "linker.err"
// is read only after a failed link.
int LinkImage(const AnsiString& cFile, const std::vector<AnsiString>& objects, const FirmwareSpecRecord& spec,
              const TToolProgress& progress = {});

// What the compile and link steps read besides the generated C, checked
// before any tool runs so that a damaged installation is named rather than
// reported by the compiler: the application data folder's "cdef/" with the
// run-time library source, and the linker-script template `ld_fname` in the
// program folder. 0, the application data folder's error, 38981 (ld_fname
// refused) or 35003 with the missing folder or file as parameter 0.
int CheckToolInputs(const FirmwareSpecRecord& spec);

