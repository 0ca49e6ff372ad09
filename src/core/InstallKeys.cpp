#include "core/InstallKeys.h"

#include "core/AppPaths.h"
#include "core/HeadlessEcho.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "sys/Registry.h"
#include "sys/ShellFolders.h"
#include "sys/FileUtils.h"
#include "sys/StringList.h"

#include <cerrno>
#include <string>
#include <vector>

namespace {

const char* const kSoftware = "Software\\";

int ListSubkeys(const AnsiString& keyPath, TStrings* list) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  if (!reg.OpenKeyReadOnly(keyPath)) return 15351;
  reg.GetKeyNames(list);
  reg.CloseKey();
  return 0;
}

constexpr int kVersionCaption = 28263;
constexpr int kInstallationCaption = 28264;
constexpr int kPackageMissing = 15011;
constexpr int kNoRegisteredEntry = 15352;
constexpr int kChoiceTurnedDown = 15010;
constexpr MessageId kLastInstallationTaken = 39471;
constexpr MessageId kGoneInstallationsPassedOver = 39650;

// Whether the key's registered program is there. What a missing one sets
// for a message is set again by whatever reports one later.
bool RegisteredProgramThere(const AnsiString& keyPath) {
  try {
    return CheckRegisteredApplication(HKEY_LOCAL_MACHINE, keyPath) == 0;
  } catch (const ERegistryException&) {
    return false;
  }
}

// The program a key names, for a line about it: empty when it names none.
AnsiString RegisteredProgram(const AnsiString& keyPath) {
  try {
    return ReadRegistryString(HKEY_LOCAL_MACHINE, keyPath, "Path");
  } catch (const ERegistryException&) {
    return {};
  }
}

// The entries of `list` for which `keep` holds, unless that leaves none: a
// level whose programs are all gone is offered whole, and the key taken from
// it then says which file is missing.
void KeepWhileAny(TStrings& list, const std::function<bool(const AnsiString&)>& keep) {
  std::vector<AnsiString> kept;
  for (int i = 0; i < list.Count(); ++i)
    if (keep(list.Strings(i))) kept.push_back(list.Strings(i));
  if (kept.empty() || static_cast<int>(kept.size()) == list.Count()) return;
  list.Clear();
  for (const AnsiString& entry : kept) list.Add(entry);
}

// One level: its only entry, the chooser's pick among several, or the last.
// `takenUnasked` is set when the last was taken among several.
int PickEntry(int captionId, const AnsiString& package, const TStrings& entries, const TRegistryEntryChooser& choose,
              AnsiString& picked, bool& takenUnasked) {
  if (entries.Count() == 0) return kNoRegisteredEntry;
  int index = entries.Count() - 1;
  if (entries.Count() > 1) {
    if (choose) {
      index = choose(captionId, package, entries);
      if (index < 0 || index >= entries.Count()) return kChoiceTurnedDown;
    } else {
      takenUnasked = true;
    }
  }
  picked = entries.Strings(index);
  return 0;
}

// One registered installation, as the levels list it.
struct TRegisteredEntry {
  AnsiString Version, Installation, Key;
  bool There = false;
  AnsiString Name() const { return Version + "\\" + Installation; }
};

}  // namespace

AnsiString FindInstallationKey(const AnsiString& company, const AnsiString& package, const AnsiString& subName,
                               int& error, const TRegistryEntryChooser& choose, const AnsiString& saidGone) {
  error = 0;
  if (RegistryKeyExists(HKEY_LOCAL_MACHINE, kSoftware + company + "\\" + package) != 0) {
    SetMessageParam(0, package, false);
    error = kPackageMissing;
    return {};
  }
  TStringList versions;
  error = ListRegistrySubkeys(company, package, &versions);
  if (error != 0) return {};
  // Each program is looked for once: the levels and the line taken from them
  // agree on which are there.
  std::vector<TRegisteredEntry> registered;
  for (int v = 0; v < versions.Count(); ++v) {
    TStringList of;
    if (ListRegistrySubkeysOf(company, package, versions.Strings(v), &of) != 0) continue;
    for (int i = 0; i < of.Count(); ++i) {
      TRegisteredEntry entry{versions.Strings(v), of.Strings(i),
                             MakeRegistryKey(company, package, versions.Strings(v), of.Strings(i), subName)};
      entry.There = RegisteredProgramThere(entry.Key);
      registered.push_back(entry);
    }
  }
  auto there = [&](const AnsiString& version, const AnsiString& installation) {
    for (const TRegisteredEntry& entry : registered)
      if (entry.Version == version && entry.Installation == installation) return entry.There;
    return false;
  };
  KeepWhileAny(versions, [&](const AnsiString& version) {
    for (const TRegisteredEntry& entry : registered)
      if (entry.Version == version && entry.There) return true;
    return false;
  });
  AnsiString version, installation;
  bool unasked = false;
  error = PickEntry(kVersionCaption, package, versions, choose, version, unasked);
  TStringList installations;
  if (error == 0) error = ListRegistrySubkeysOf(company, package, version, &installations);
  if (error == 0) {
    KeepWhileAny(installations, [&](const AnsiString& entry) { return there(version, entry); });
    error = PickEntry(kInstallationCaption, package, installations, choose, installation, unasked);
  }
  if (error != 0) return {};
  const AnsiString key = MakeRegistryKey(company, package, version, installation, subName);
  // Taken among several whose programs are all gone, the key is no choice
  // to tell of: the failure to start it names its missing file instead.
  // Taken by itself past one whose program went away, it is: the user
  // registered that one, and would otherwise not learn why this one runs.
  if (!choose && there(version, installation)) {
    AnsiString all, present, gone;
    for (const TRegisteredEntry& entry : registered) {
      all += (all.empty() ? "" : ", ") + entry.Name();
      if (entry.There) present += (present.empty() ? "" : ", ") + entry.Name();
      if (entry.There || entry.Key == saidGone) continue;
      const AnsiString program = RegisteredProgram(entry.Key);
      gone += (gone.empty() ? "" : ", ") + entry.Name() + (program.empty() ? AnsiString() : " (" + program + ")");
    }
    const AnsiString taken = version + "\\" + installation;
    if (!gone.empty())
      EchoHeadless(MessageTextWith(kGoneInstallationsPassedOver, {package, all, gone, taken}));
    else if (unasked)
      EchoHeadless(MessageTextWith(kLastInstallationTaken, {package, present, taken}));
  }
  error = RegistryKeyExists(HKEY_LOCAL_MACHINE, key);
  return key;
}

AnsiString RegistryBaseKey(const AnsiString& company) { return kSoftware + company; }

AnsiString JoinVersionKeyParts(const AnsiString& company, const AnsiString& pack, std::int32_t major,
                               std::int32_t minor, const AnsiString& installation, const AnsiString& product) {
  return company + "\\" + pack + "\\" + std::to_string(major) + "." + std::to_string(minor) + "\\" + installation +
         "\\" + product;
}

AnsiString MakeVersionRegistryKey(const AnsiString& company, const AnsiString& pack, std::int32_t major,
                                  std::int32_t minor, const AnsiString& installation, const AnsiString& product) {
  return kSoftware + JoinVersionKeyParts(company, pack, major, minor, installation, product);
}

AnsiString JoinRegistryKeyParts(const AnsiString& company, const AnsiString& pack, const AnsiString& version,
                                const AnsiString& installation, const AnsiString& product) {
  return company + "\\" + pack + "\\" + version + "\\" + installation + "\\" + product;
}

AnsiString MakeRegistryKey(const AnsiString& company, const AnsiString& pack, const AnsiString& version,
                           const AnsiString& installation, const AnsiString& product) {
  return kSoftware + JoinRegistryKeyParts(company, pack, version, installation, product);
}

AnsiString ReadRegistryString(HKEY root, const AnsiString& keyPath, const AnsiString& valueName) {
  TRegistry reg;
  reg.RootKey = root;
  if (!reg.OpenKeyReadOnly(keyPath)) return AnsiString();
  // The object closes the key also when the read throws.
  AnsiString text = reg.ReadString(valueName);
  reg.CloseKey();
  return text;
}

int RegistryKeyExists(HKEY root, const AnsiString& keyPath) {
  TRegistry reg;
  reg.RootKey = root;
  if (!reg.OpenKeyReadOnly(keyPath)) return -1;
  reg.CloseKey();
  return 0;
}

int CheckRegisteredApplication(HKEY root, const AnsiString& keyPath) {
  const AnsiString path = ReadRegistryString(root, keyPath, "Path");
  if (path.empty()) return 15352;
  if (!FileExists(path)) {
    SetMessageParam(0, ExtractFileName(path), false);
    return 15358;
  }
  return 0;
}

int ListRegistrySubkeys(const AnsiString& company, const AnsiString& pack, TStrings* list) {
  return ListSubkeys(kSoftware + company + "\\" + pack, list);
}

int ListRegistrySubkeysOf(const AnsiString& company, const AnsiString& pack, const AnsiString& version,
                          TStrings* list) {
  return ListSubkeys(kSoftware + company + "\\" + pack + "\\" + version, list);
}

int WriteRegistryPathUser(const AnsiString& keyPath, const AnsiString& user, const AnsiString& path) {
  const TWriteFailureWatch writes;
  errno = 0;
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  int result = 15359;
  if (reg.OpenKey(keyPath, true)) {
    try {
      reg.WriteString("Path", path);
      reg.WriteString("User", user);
      result = 0;
    } catch (const ERegistryException&) {
      // A "Path" written before the failure stays.
    }
    reg.CloseKey();
  }
  if (result != 0) {
    // The message's quotes hold what could not be written, and why.
    const int osError = errno;
    const TWriteFailure failed = writes.Failure();
    AnsiString where = failed ? failed.File : RegistryFolder() + "HKEY_LOCAL_MACHINE";
    where += ": " + OsErrorText(failed ? failed.Error : (osError != 0 ? osError : EACCES));
    SetMessageParam(0, "HKEY_LOCAL_MACHINE\\" + keyPath + " (" + where + ")");
  }
  return result;
}

int DeleteRegistryKeyUpTo(const AnsiString& stopKeyPath, const AnsiString& keyPath) {
  TRegistry reg;
  reg.RootKey = HKEY_LOCAL_MACHINE;
  AnsiString current = keyPath;
  for (;;) {
    if (!reg.OpenKey(current, false)) return 15358;
    const bool hasSubKeys = reg.HasSubKeys();
    reg.CloseKey();
    if (hasSubKeys) return 0;
    if (!reg.DeleteKey(current)) return 15358;
    if (current == stopKeyPath) return 0;
    const auto pos = current.find_last_of('\\');
    if (pos == AnsiString::npos) return 15360;
    current.erase(pos);
  }
}

AnsiString OwnRegistrationKey() {
  return MakeVersionRegistryKey(GetMessageText(63000), GetMessageText(63010), 19, 0, GetAppPaths()->GetInstallPart(),
                                GetMessageText(63020));
}
