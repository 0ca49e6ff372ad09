// The names and texts a build puts into file names, C identifiers and the
// tools' command lines, and the one rule each of them must pass. A project or
// a device library is a file that may come from anyone: what it names is
// checked when it is loaded (a warning: the user can still open it and fix
// the name) and again when a build starts (a refusal, before anything is
// written).
//
// Project names follow the name rule of the property rows (CheckNameFormat:
// letters, digits and '_'; a program name also at most 31 characters, a POU's
// at most what its instances' type field holds, 63), which
// leaves no room for a path separator, "..", a quote, a blank or a leading
// '-'. The device library's compiler and linker options must each have one
// of a few known shapes and name no path outside the installation.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <cstdint>
#include <vector>

class TCustomXItem;
class TDeviceFirmwareSpec;
class TDevicesFamily;

// A name that breaks its rule, where it is and which rule it breaks.
struct TUnsafeName {
  std::uint32_t ItemId = 0;  // the item that holds it, 0 for none
  int MessageId = 0;         // the rule's message: 35107, 35108, 38980, 38981 or 39770
  AnsiString Where;          // the item (its type and name) and the field, as the user knows them
  AnsiString Name;           // as stored
};

// Every name set in the tree below `root` (root included) that breaks its
// rule: resources and their program names, POUs, data types and an
// enumeration's items, tasks and their program instances, libraries and their
// namespaces, devices and their family. Empty names are left to the checks
// that need them.
std::vector<TUnsafeName> FindUnsafeProjectNames(TCustomXItem* root);

// The longest name a POU may have (its instances' type field holds no more).
std::size_t PouNameLimit();

// The rule a rename of `item` to `name` breaks (MessageId 0 for none): a
// name the build would refuse is refused where it is typed.
TUnsafeName CheckNewItemName(TCustomXItem* item, const AnsiString& name);

// The device library's texts a build of `family` uses: the family's name and,
// with `spec`, the firmware's name, its linker script's name and its compiler
// and linker options. Either may be null.
std::vector<TUnsafeName> FindUnsafeFirmwareTexts(const TDevicesFamily* family, const TDeviceFirmwareSpec* spec);

// The same for every family and firmware description of the loaded library.
std::vector<TUnsafeName> FindUnsafeDeviceLibraryTexts();

// One line for the user: the rule's text, the name (control characters as
// escapes) and where it is.
AnsiString DescribeUnsafeName(const TUnsafeName& name);

// Each name as a warning on the info panel.
void ReportUnsafeNames(const std::vector<TUnsafeName>& names);

enum class TToolKind { Compiler, Linker };

// The options of a device library's CFLAGS (compiler) or LDFLAGS (linker), in
// order, as the tool line passes them: the words between blanks.
std::vector<AnsiString> SplitToolOptions(const AnsiString& options);

// 0 when every option has an allowed shape: for the compiler -m..., -f...
// without "plugin", -O..., -D..., -W... (but not -Wl, -Wa, -Wp, which pass
// options on to other tools), -g... and -std=...; for the linker -r, -s, -S,
// -x, -X, -O<n>, --gc-sections and --no-gc-sections; letters, digits and
// "_=+,.:-" only, and a path ('/') only when it is absolute and inside the
// program's folder. Else 38980 with the first refused option (quoted) as
// message parameter 0.
int CheckToolOptions(const AnsiString& options, TToolKind kind);

// 0 when `name` is a plain file name of one folder (letters, digits, '_', '-'
// and '.', not starting with '-' or '.', no ".."); else 38981 with the name
// (quoted) as message parameter 0.
int CheckLinkerScriptName(const AnsiString& name);
