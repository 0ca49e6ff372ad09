// The device-family files on disk: seeding the application data folder from
// the copies staged beside the program, and the start-up load and check.
#pragma once

#include "sys/WinTypes.h"

#include <vector>

// The files the program lays out in the user's data folder from its
// installation's copies at a start: what a build reads of the device
// library, the firmware images and the run-time library is the user's copy.
enum TSeededKind { kSeededDeviceLibrary, kSeededFirmwareImage, kSeededRuntimeLibrary, kSeededLibrary };
// "Device library", "Firmware images", "Run-time library", "Libraries".
const char* SeededKindName(TSeededKind kind);
struct TSeededFile {
  AnsiString Name;       // under the data folder, '/' between levels: "cdef/orvanta_lib.c"
  AnsiString Installed;  // the installation's copy
  AnsiString Copy;       // the user's copy, which the builds read
  TSeededKind Kind;
  // Where the record of what was laid out is kept (empty: no record) and the
  // installation whose list of earlier versions tells an untouched copy.
  AnsiString RecordFolder = AnsiString();
  AnsiString InstallFolder = AnsiString();
};
// Every file the installation in `installFolder` lays out in `dataFolder`:
// the device library's files (Devices/<product><ext> of each library class,
// whether or not the installation holds them), each family's firmware
// images (firmwares/<family>/) and the run-time library (cdef/), in that
// order. A file whose name the program's texts cannot hold is logged and
// left out.
std::vector<TSeededFile> SeededFiles(const AnsiString& installFolder, const AnsiString& dataFolder);
// The same between the program's folder and the application data folder,
// and the libraries the program ships (libraries/) in the library
// repository in use (SeededLibraryRepository).
std::vector<TSeededFile> SeededFiles();
// The library repository the shipped libraries are laid out in and updated
// in: the folder the user chose (Select repository moved them there), or
// the default one, made when `create`; empty when a chosen folder is gone.
AnsiString SeededLibraryRepository(bool create);
// The installation SeededFiles() and the start take the copies from: the
// program's folder, or `folder` while it is not empty (a test's own
// installation).
void SetSeededInstallationFolder(const AnsiString& folder);
// The files of `files` whose user's copy is not the installation's, byte
// for byte (or cannot be read): a copy the user changed, or a link the user
// put in its place, which no update replaces and every build reads. A copy
// the user never changed that an update could not reach is not among them.
std::vector<TSeededFile> ChangedSeededFiles(const std::vector<TSeededFile>& files);
// A copy the build must not take as it stands: one the user never changed
// that is still an earlier version than the installation's (the update
// could not write it), or one missing that the start could not lay out.
struct TSeededCopyLeftBehind {
  TSeededFile File;
  bool Missing;        // no copy at all, else an earlier version stands
  int Message;         // the id saying why and what to do, with @0@ the copy, @1@ the installation's, @2@ the reason
  AnsiString Reason;   // the folder or the system's reason, for @2@
};
std::vector<TSeededCopyLeftBehind> SeededCopiesLeftBehind(const std::vector<TSeededFile>& files);
// The digest by which a firmware image is known whatever moment and writer
// its making named: the digest of its document without those marks. The
// list of earlier versions holds these for every image an earlier
// installation built.
std::string FirmwareImageContentDigest(const std::string& bytes);
// The digest by which a library file is known whatever its writer made of
// the form (packed or plain, the order of attributes, CDATA or text, the
// layout between elements, the writer its root names): the digest of the
// tree it holds. The list of earlier versions holds these for every
// library an earlier installation laid out; empty for a file that is no
// document.
std::string LibraryContentDigest(const std::string& bytes);

// Lays out and updates SeededFiles(installFolder, dataFolder), keeping in
// `dataFolder`'s "seeded-files" the digest of each copy as it laid it out.
// A missing copy is made (SeedFile: a half-written copy is never taken,
// and a second program seeding at once does no harm). A copy the user
// never changed (its recorded digest; without a record, the digest of a
// version an earlier installation shipped, listed in the installation's
// "earlier-digests.txt") is replaced by the installation's whole, in one
// step. Any other copy is the user's and stays. 0, or 35119 when a device
// library file is missing and has no installed copy, or 39200 naming the
// file and the reason when it cannot be written.
int SeedSeededFiles(const AnsiString& installFolder, const AnsiString& dataFolder);
// The same for the device library's files alone, from `stagedFolder` into
// `targetFolder`, the record kept in the folder above it and the earlier
// versions read from the folder above `stagedFolder`.
int SeedDeviceLibraryFiles(const AnsiString& stagedFolder, const AnsiString& targetFolder);
// The same for each firmware image of `stagedFolder`/<family>/ into
// `targetFolder`/<family>/; a copy that fails is only logged. The number
// of images copied where there was none.
int SeedFirmwareImages(const AnsiString& stagedFolder, const AnsiString& targetFolder);
// The same for the files of the run-time library (`stagedFolder`, flat) into
// `targetFolder`, created when anything is copied. The number of files copied.
int SeedRuntimeLibrary(const AnsiString& stagedFolder, const AnsiString& targetFolder);
// The libraries an installation ships (`stagedFolder`'s files ending in
// `extension`, the standard library among them) as laid out in the library
// folder `targetFolder`, recorded as "libraries/<file>".
std::vector<TSeededFile> ShippedLibraryFiles(const AnsiString& stagedFolder, const AnsiString& targetFolder,
                                             const AnsiString& extension);
// Lays out and updates `files` as SeedSeededFiles does, the record kept in
// `recordFolder` and the earlier versions read from `installFolder`'s list.
// The number of copies made where there was none.
int SeedListedFiles(const std::vector<TSeededFile>& files, const AnsiString& recordFolder,
                    const AnsiString& installFolder);

// SeededFiles() laid out and updated as SeedSeededFiles does (the data
// folder's Devices/ and the default library repository created).
int SeedDeviceLibraryFiles();

// Loads the device-library files of `folder` into the loaded items, each in the
// form it is stored in (plain or packed). 0 or the first load's message id.
int LoadDeviceLibraryFiles(const AnsiString& folder);

// Start-up: seeds, loads, registers the library's look-ups and runs the check
// (CheckDeviceLibrary). 0 lets start-up go on; anything else is shown and ends
// the program.
int StartDeviceLibrary();
