// Registry keys of installations: Software\company\pack\version\installation\product
// below HKEY_LOCAL_MACHINE, holding "Path" (the registered program file) and
// "User" (the user scope, "all" for the program's own registration).
//
// The builders only format texts; every other function opens a registry object
// of its own for the call. Results are message ids (0 success).
#pragma once

#include "sys/Registry.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>

class TStrings;

// "Software\" + company.
AnsiString RegistryBaseKey(const AnsiString& company);
// "company\pack\major.minor\installation\product".
AnsiString JoinVersionKeyParts(const AnsiString& company, const AnsiString& pack, std::int32_t major,
                               std::int32_t minor, const AnsiString& installation, const AnsiString& product);
// "Software\" + JoinVersionKeyParts(...).
AnsiString MakeVersionRegistryKey(const AnsiString& company, const AnsiString& pack, std::int32_t major,
                                  std::int32_t minor, const AnsiString& installation, const AnsiString& product);
// "company\pack\version\installation\product".
AnsiString JoinRegistryKeyParts(const AnsiString& company, const AnsiString& pack, const AnsiString& version,
                                const AnsiString& installation, const AnsiString& product);
// "Software\" + JoinRegistryKeyParts(...).
AnsiString MakeRegistryKey(const AnsiString& company, const AnsiString& pack, const AnsiString& version,
                           const AnsiString& installation, const AnsiString& product);

// The text value, empty when the key or the value is missing. A value of
// another type raises ERegistryException.
AnsiString ReadRegistryString(HKEY root, const AnsiString& keyPath, const AnsiString& valueName);
// 0 when the key opens for reading, else -1.
int RegistryKeyExists(HKEY root, const AnsiString& keyPath);
// 0 when "Path" names an existing file; 15352 without a "Path"; 15358 when the
// file is missing (message parameter 0 = its file name).
int CheckRegisteredApplication(HKEY root, const AnsiString& keyPath);
// The subkeys of Software\company\pack (the versions) or of
// Software\company\pack\version (the installations): 0, or 15351 with the list
// untouched when the key cannot be opened.
int ListRegistrySubkeys(const AnsiString& company, const AnsiString& pack, TStrings* list);
int ListRegistrySubkeysOf(const AnsiString& company, const AnsiString& pack, const AnsiString& version,
                          TStrings* list);
// Picks one of several entries of a level of installation keys (the
// versions, then the installations of the picked version): its index, or -1
// when the choice is turned down. `captionId` names the level (28263
// versions, 28264 installations) with the package in its "%s".
using TRegistryEntryChooser = std::function<int(int captionId, const AnsiString& package, const TStrings& entries)>;
// The key Software\company\package\version\installation\subName of one
// registered installation. A level of one entry is taken as it is; among
// several `choose` picks, and without it the last listed is taken (the one a
// chooser offers first) and a hidden run says so in one line (39471).
// Installations whose registered program (their "Path") is gone are passed
// over while another one is there; taken without `choose`, the key is then
// told in one line that names each one passed over and its missing program
// (39650), all but `saidGone`, a key whose loss the caller tells of itself.
// `error`: 0; 15011 without the package (message parameter 0 = package);
// 15351 a key that cannot be listed; 15352 no version or installation; 15010
// a choice turned down; -1 when the result key is missing (its path is still
// returned).
AnsiString FindInstallationKey(const AnsiString& company, const AnsiString& package, const AnsiString& subName,
                               int& error, const TRegistryEntryChooser& choose,
                               const AnsiString& saidGone = AnsiString());
// Creates the key as needed and writes "Path" then "User": 0 or 15359.
int WriteRegistryPathUser(const AnsiString& keyPath, const AnsiString& user, const AnsiString& path);
// Deletes the key when it has no subkeys, then each parent left empty, up to
// and including `stopKeyPath`: 0 (also when a key with subkeys stops the climb
// early), 15358 when a key cannot be opened or deleted, 15360 when the climb
// runs out of levels.
int DeleteRegistryKeyUpTo(const AnsiString& stopKeyPath, const AnsiString& keyPath);

// The running program's own registration key (version 19.0 and the
// installation name of the application folders).
AnsiString OwnRegistrationKey();
