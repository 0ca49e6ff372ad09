// The shell's special folders, mapped to the Linux (XDG) folders.
//
//   CSIDL                    ORVANTA_ROOT=R set    otherwise (own variable first)
//   -----------------------  --------------------  ------------------------------------------------
//   CSIDL_APPDATA            R/AppData             $ORVANTA_APPDATA, $XDG_CONFIG_HOME, ~/.config
//   CSIDL_LOCAL_APPDATA      R/LocalAppData        $ORVANTA_LOCAL_APPDATA, $XDG_DATA_HOME, ~/.local/share
//   CSIDL_COMMON_APPDATA     R/CommonAppData       $ORVANTA_COMMON_APPDATA,
//                                                  ($XDG_DATA_HOME or ~/.local/share)/orvanta-common
//   CSIDL_PERSONAL           R/Documents           $ORVANTA_DOCUMENTS, XDG_DOCUMENTS_DIR of
//                                                  ~/.config/user-dirs.dirs, ~/Documents
//   CSIDL_COMMON_DOCUMENTS   R/CommonDocuments     same as CSIDL_PERSONAL
//   CSIDL_PROGRAM_FILES      R/ProgramFiles        the folder above the program's folder
//   (registry hives)         R/registry            $ORVANTA_REGISTRY, ($XDG_CONFIG_HOME or
//                                                  ~/.config)/orvanta/registry
//
// A folder's own variable wins over ORVANTA_ROOT. Paths come back without a
// trailing delimiter. With CSIDL_FLAG_CREATE the folder is created when missing;
// without it the path is returned even when the folder does not exist yet.
#pragma once

#include "sys/WinTypes.h"

using HRESULT = std::int32_t;

#ifndef ORV_HRESULT_CODES
#define ORV_HRESULT_CODES
constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
#endif

constexpr int CSIDL_PERSONAL = 0x0005;
constexpr int CSIDL_MYDOCUMENTS = CSIDL_PERSONAL;
constexpr int CSIDL_APPDATA = 0x001A;
constexpr int CSIDL_LOCAL_APPDATA = 0x001C;
constexpr int CSIDL_COMMON_APPDATA = 0x0023;
constexpr int CSIDL_PROGRAM_FILES = 0x0026;
constexpr int CSIDL_COMMON_DOCUMENTS = 0x002E;
constexpr int CSIDL_FLAG_CREATE = 0x8000;
constexpr int CSIDL_FLAG_MASK = 0xFF00;

constexpr DWORD SHGFP_TYPE_CURRENT = 0;
constexpr DWORD SHGFP_TYPE_DEFAULT = 1;

// S_OK with the folder in `path`; E_INVALIDARG for an unknown CSIDL; E_FAIL when
// CSIDL_FLAG_CREATE was given and the folder cannot be created.
HRESULT SHGetFolderPath(HWND hwnd, int csidl, HANDLE token, DWORD flags, AnsiString& path);

// The folder that holds the registry hives (see the table above), without a trailing '/'.
AnsiString RegistryFolder();

// The XDG base folders, without a trailing '/', each from its variable when
// that holds an absolute path, else its default (~/.config, ~/.local/share,
// ~/.cache, ~/.local/state; none for the runtime folder: ""). A relative
// value is invalid and ignored, as the XDG rules have it, never taken from
// the working folder. Every XDG variable the program reads is read here.
enum class TXdgFolder { Config, Data, Cache, State, Runtime };
AnsiString XdgFolder(TXdgFolder folder);

// The first variable of the environment that names a folder of the
// program's (HOME, the XDG folders, TMPDIR, ORVANTA_ROOT and the ORVANTA_
// folder variables of the table above) with a name the program's texts
// cannot hold (FromOsPath's lossy names), or nullptr when each can: such a
// folder would be reached under another name, with '?' for each letter.
const char* UnrepresentableFolderVariable();
// The user's home folder (HOME, else the user's entry) as the program's text,
// without a trailing '/': where the dialogs that name no folder of the
// program's open.
AnsiString UserHomeFolder();
// The desktop's list of the user's folders (user-dirs.dirs in the XDG
// configuration folder), which names the documents folder.
AnsiString UserDirsFile();
// The documents folder that list names (XDG_DOCUMENTS_DIR, "Έγγραφα" on a
// Greek desktop), as the system names it, when the program would make its
// documents there (ORVANTA_DOCUMENTS and ORVANTA_ROOT unset) and its
// program's texts cannot hold the name; else "". Made with '?' in place of
// each such letter, the folder would be another one.
std::string UnheldDocumentsFolder();
// HOME or ORVANTA_ROOT when it is set to no whole path (a blank or relative
// name) that the program's texts can hold, or nullptr: the settings, the
// registry and the program's folders would be made below whichever folder a
// program is started in.
const char* RelativeFolderVariable();
// The most characters a folder those variables name may have: the program
// makes names of its own below each (a working copy's folder and build, the
// object cache's entries), and a path past the system's limit (PATH_MAX,
// 4096) fails far from the cause, with a name cut short.
constexpr std::size_t kFolderVariableLimit = 2048;
// The first of those variables whose folder is longer, or nullptr.
const char* OverlongFolderVariable();
// Makes a relative TMPDIR or ORVANTA_ folder of the environment (but
// ORVANTA_ROOT) absolute from the folder the program was started in, for the
// program and for every tool it starts: a tool runs in a folder of its own,
// where the relative name would lead elsewhere. A relative HOME or
// ORVANTA_ROOT stays as it is, for the start to refuse. Called once at the
// start, before any thread is.
void AnchorFolderVariables();

// The user's cache folder (XdgFolder's). ORVANTA_ROOT does not move it: what
// it holds is the user's, whichever installation made it.
AnsiString UserCacheFolder();
