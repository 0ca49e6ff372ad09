// The registry: one text hive file per root key.
//
// Hive folder: RegistryFolder() (see ShellFolders.h): $ORVANTA_REGISTRY, else
// $ORVANTA_ROOT/registry, else $XDG_CONFIG_HOME/orvanta/registry. Files:
// HKEY_LOCAL_MACHINE.reg, HKEY_CURRENT_USER.reg, HKEY_CLASSES_ROOT.reg.
//
// File format (UTF-8, one entry per line, .reg-like):
//
//   ; Orvanta registry hive HKEY_CURRENT_USER
//   [Software\Vendor\Product]
//   "Name"="text"                 string; \\ \" \n \r \t and \xHH escapes
//   "Count"=dword:0000002a        32-bit integer, hexadecimal
//   "Blob"=hex:01,02,ff           binary
//   @="text"                      the key's default (unnamed) value
//
// Key paths use '\\' and compare case-insensitively, as do value names; the
// case first written is kept. Lines that cannot be read are skipped. A write
// re-reads the hive under an exclusive flock on "<hive>.lock", applies the
// change and replaces the file through a temporary file and rename, so
// concurrent writers (threads or processes) never lose each other's changes and
// readers never see a half-written hive. A hive that exists but cannot be read
// is never overwritten.
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <vector>

using HKEY = std::uint32_t;
constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;
constexpr HKEY HKEY_USERS = 0x80000003u;

constexpr DWORD KEY_QUERY_VALUE = 0x0001;
constexpr DWORD KEY_SET_VALUE = 0x0002;
constexpr DWORD KEY_CREATE_SUB_KEY = 0x0004;
constexpr DWORD KEY_ENUMERATE_SUB_KEYS = 0x0008;
constexpr DWORD KEY_READ = 0x00020019;
constexpr DWORD KEY_WRITE = 0x00020006;
constexpr DWORD KEY_ALL_ACCESS = 0x000F003F;

constexpr DWORD REG_NONE = 0;
constexpr DWORD REG_SZ = 1;
constexpr DWORD REG_BINARY = 3;
constexpr DWORD REG_DWORD = 4;

class ERegistryException : public std::runtime_error {
 public:
  explicit ERegistryException(const AnsiString& msg) : std::runtime_error(msg) {}
};

class TStrings;
struct TRegistryHive;   // the parsed contents of one hive file

class TRegistry {
 public:
  using Hive = TRegistryHive;

  TRegistry();
  explicit TRegistry(DWORD access);
  ~TRegistry();
  TRegistry(const TRegistry&) = delete;
  TRegistry& operator=(const TRegistry&) = delete;

  HKEY RootKey = HKEY_CURRENT_USER;
  DWORD Access = KEY_ALL_ACCESS;

  // `key` starting with '\\' is absolute; otherwise relative to the open key.
  bool OpenKey(const AnsiString& key, bool canCreate);
  bool OpenKeyReadOnly(const AnsiString& key);
  void CloseKey();
  bool CreateKey(const AnsiString& key);
  bool DeleteKey(const AnsiString& key);      // with its sub-keys
  bool KeyExists(const AnsiString& key);
  bool HasSubKeys();
  // The open key's path without a leading '\\' ("" for the root).
  AnsiString CurrentPath() const { return currentPath_; }

  bool ValueExists(const AnsiString& name);
  bool DeleteValue(const AnsiString& name);
  // Clear the list, then add the names in enumeration order (sub-keys by name,
  // values as written).
  void GetKeyNames(TStrings* list);
  void GetValueNames(TStrings* list);
  void GetKeyNames(std::vector<AnsiString>& names);
  void GetValueNames(std::vector<AnsiString>& names);
  // Bytes of the value's data, -1 when missing.
  int GetDataSize(const AnsiString& name);

  // Missing value: "". Value of another type: ERegistryException.
  AnsiString ReadString(const AnsiString& name);
  void WriteString(const AnsiString& name, const AnsiString& value);
  // Missing value or another type: ERegistryException.
  int ReadInteger(const AnsiString& name);
  void WriteInteger(const AnsiString& name, int value);
  bool ReadBool(const AnsiString& name);      // stored as an integer
  void WriteBool(const AnsiString& name, bool value);
  // Bytes copied; 0 when missing; ERegistryException when the buffer is too small
  // or the value is not binary.
  int ReadBinaryData(const AnsiString& name, void* buffer, int bufSize);
  void WriteBinaryData(const AnsiString& name, const void* buffer, int bufSize);

 private:
  AnsiString HiveFile() const;
  std::shared_ptr<Hive> LoadHive();
  // Re-reads the hive under the write lock, applies `change` and replaces the
  // file when it reports a change. False when the hive cannot be read or written.
  bool Modify(const std::function<bool(Hive&)>& change);
  AnsiString Resolve(const AnsiString& key) const;
  bool CanWrite() const;
  void WriteValue(const AnsiString& name, DWORD type, const std::string& data);

  AnsiString currentPath_;
  bool keyOpen_ = false;
  std::shared_ptr<Hive> cache_;
};
