#include "core/InstallKeys.h"

#include "core/AppPaths.h"
#include "core/MessageTexts.h"
#include "core/WriteFailures.h"
#include "sys/Registry.h"
#include "sys/ShellFolders.h"
#include "sys/FileUtils.h"

#include <cerrno>
#include <string>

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

}  // namespace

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
