// The generated texts of a target build: the global-defines header, the
// application header and the entry code that ends the application's C
// source, plus the first fill of the application image header. Each takes
// what it reads as arguments, so the build process only gathers them; none
// keeps state between calls.
//
// All of them compose their text in the build's C output (`list`, the
// TCompBlockList singleton during a build) and return 0 or a message id.
#pragma once

#include "sys/FilePlacing.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

class TCompBlock;
class TCompBlockList;
class TContentDigester;
class TCustomXItem;
class THeldFolder;
class TDevicesFamily;
class TErrorMsgsMan;
class THardwareDevice;
struct AppImageHeader;
struct DeviceRunData;

// Saves the C output as the generated build file `fileName` of `folder` (the
// build folder, ending with a separator): each entry followed by CR LF, the
// line feeds inside an entry left single. 0, 38982 with the path when the
// name would lead the file out of the folder (nothing written), 35155 (no
// text) or 35156. The generated headers and the application's C source are
// all saved so.
int SaveGeneratedText(TCompBlockList& list, const AnsiString& folder, const AnsiString& fileName);
// The same for entries in order, wherever they are kept; with `held`, the
// folder as the build holds it, written through its descriptor and placed
// as `placing` says; the bytes written go to `digest` when given, on
// either road.
int SaveGeneratedEntries(const std::vector<const AnsiString*>& entries, const AnsiString& folder,
                         const AnsiString& fileName, const THeldFolder* held = nullptr,
                         TFilePlacing placing = TFilePlacing::Replace, TContentDigester* digest = nullptr);

// The include guards of the two headers, macros of the generated code's own:
// no name of the project may be spelled as one.
AnsiString GlobalDefinesHeaderGuard();
AnsiString ApplicationHeaderGuard(const AnsiString& resourceName);

// "app_glb_defines.h" in `folder` (which ends with a separator): the address
// ranges of the exported globals and the family's flash block count for the
// FDB functions (1 without a family, the family default). The C output is
// empty afterwards whatever the result. 0, the exported-variables manager's
// failure (already a compile message; no file written) or the save's result.
int WriteGlobalDefinesHeader(const AnsiString& folder, const TDevicesFamily* family, TCompBlockList& list);

// "<resourceName>.h" in `folder`: the run-time include, the I/O defines of the
// current I/O mapping, the user data types, the POUs' structures, the global
// structure and the POUs' init and execution prototypes. The text stays
// with the list's declarations, which are its pieces, and leaves the C
// output empty. A failing I/O section is registered
// in `messages` (on the I/O mapping, or item 0 without one) and gives 35135;
// other writers' failures are returned as they are; nothing is saved then.
int WriteApplicationHeader(const AnsiString& folder, const AnsiString& resourceName, TCompBlockList& list,
                           TErrorMsgsMan& messages);

// The functions of the user data types that the application header declares,
// appended to the C output: the application's C defines them once. Only the
// types [first, end) of the build's list when given, so that the units of
// the C can share them out.
void WriteDataTypeFunctions(TCompBlockList& list, int first = 0, int end = -1);
// The count of the build's user data types.
int DataTypeCount();

// The entry code, appended to the C output in two calls (the second only when
// the first returned 0): the resource's init function "<RES>__init" over the
// current resource's global variables, then `resource__init` (exported
// variables, the resource and every program block initialised, one-cycle
// tasks run once); then the cyclic instances' first-cycle flags and
// `resource__`, the per-cycle scheduler. Programs are called by the upper-case
// name their prototype declares, on their data object spelled the same way
// ("MAIN(&__MAIN);").
// 35139 (no task or no tasks folder), 35140 (an instance's program is gone),
// 35141 (not a program), 35142 (a cyclic interval, in any of its units, that
// is no positive whole number of 10 ms ticks), 35143 (more than 7 minutes),
// or the global initialisation's failure (35020 without a global-variables
// item).
//
// In a build split into units, `parts` names what other units define: the
// globals start in the functions "<RES>__init_<first>", each named by the
// first global it starts (`globalsInits`, in turn, each WriteGlobalsInitPart's:
// a name no global's edit elsewhere changes), the programs in the functions
// `programsInits`, in turn; the resource's init function and resource__init
// call them instead of starting each global and each program themselves.
struct TResourceParts {
  std::vector<AnsiString> globalsInits;
  std::vector<AnsiString> programsInits;
};
int WriteResourceInit(TCustomXItem* resource, TCustomXItem* taskConfig, TCompBlockList& list,
                      const TResourceParts* parts = nullptr);
int WriteMainEntry(TCustomXItem* taskConfig, TCompBlockList& list);
// A part of the globals' start from the global whose member is
// `firstMember`, `statements` of the globals' list
// (TCompBlock::JoinInitStatements), appended to the C output.
void WriteGlobalsInitPart(TCustomXItem* resource, const AnsiString& firstMember, const AnsiString& statements,
                          TCompBlockList& list);
// A program's data object as a build defines it ("__IEC_Main_t __MAIN;"),
// and its init function's call in resource__init.
AnsiString ProgramInstance(TCompBlock* block);
AnsiString ProgramInitCall(TCompBlock* block);

// Zeroes `header` and fills its identity, device and module fields from the
// project's configuration, its current resource and hardware device, and the
// target's run information; `headerVersion` 2 once the model was found.
// 35177 (no configuration), 35178 (no device), 35179 (model unknown to the
// device library), 35160 (a slot's module unknown to the family: later
// entries stay zero), 35161 (slot 0 empty while a later slot is used).
// A build process member of this name calls it as ::InitImageHeader(...).
int InitImageHeader(AppImageHeader& header, const DeviceRunData& run, TCustomXItem* configuration,
                    TCustomXItem* resource, THardwareDevice* device);
