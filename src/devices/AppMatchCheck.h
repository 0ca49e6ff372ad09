// Before online inspection reads the device at the addresses of an
// application code file's symbols, the file must describe the application
// the connected device runs, and the project must not have changed since.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <vector>

class TCustomXItem;
class TCustomAppDeviceCode;

// The file's header against the device run information; 0 or the first
// difference (35169-35174, 35176), 35114, 35086 or the load error. `projectCrc`
// becomes the file's prj_crc on success, else 0.
int CompareAppCodeWithDevice(const AnsiString& fileName, std::int32_t& projectCrc);
// The same, then whether the image is the open project's build as it stands
// (35175 when not), unless it is the very image the user agreed to read by
// (AcceptImageToRead).
int CheckAppAgainstDevice(const AnsiString& fileName);
// Whether the caller may go on (0): a project changed since the build is
// told and accepted; another program on the device is told (41300, naming
// both programs) and stops with that id; differences of the target or the
// project are asked about, and a No stops with kDialogCancelled (in a run
// without a window the box's default, which the command queue tells);
// errors are reported and stop with their id. `silent` says nothing and
// stops at every difference with its id.
MessageId ConfirmAppMatchesDevice(const AnsiString& fileName, bool silent);

// Whose image stands at a code file's name: every project made from the
// template names its code file alike, so the name alone says nothing, and
// nor does the identity its header carries. The open project's is the one
// whose bytes are those its build recorded, of a build whose every input
// reads as it did (BuildInputsStand); another
// is named by the program identifier and the project file its build wrote.
enum class TImageOwner { OpenProject, EarlierBuild, OtherProject, Damaged, Missing };
struct TImageIdentity {
  TImageOwner Owner = TImageOwner::Missing;
  std::uint32_t ProjectCrc = 0;
  std::uint16_t ProgramId = 0;
  AnsiString BuildDigest;  // the file's build identity, empty when it has none
  AnsiString Content;      // a digest of the header and every block: these very bytes
  AnsiString File;         // the code file, as named
  AnsiString BuiltFrom;    // the project file the build ran on, else a word for it
  AnsiString Problem;      // why a damaged file does not read
  AnsiString Cause;        // of an earlier build: what was judged to have changed (ImageNotCurrentCause)
  // One image, byte for byte, at one name: an answer given about an image
  // covers that image, not another that has its numbers.
  bool operator==(const TImageIdentity& o) const {
    return Owner == o.Owner && ProjectCrc == o.ProjectCrc && ProgramId == o.ProgramId && File == o.File &&
           Content == o.Content;
  }
};
TImageIdentity IdentifyAppImage(const AnsiString& fileName);
// Why an image of the open project is not its build as it stands, as words
// that name what was judged: no record of its build; a seal that does not
// hold, by the seal key this run cannot use (its file and what is wrong
// with it), by another user's build, by a key of an earlier run alone, or
// by bytes changed since; else the part of the build's inputs that reads
// otherwise now (the project, or the input's kind and file), or the file
// its compiles read that changed.
AnsiString ImageNotCurrentCause(const TCustomAppDeviceCode& image);
// The same against the project as it stands for whoever sends or reads by
// the image: what the open pages and editors hold goes into the items first,
// as a build stores it before it reads them, since text typed and not yet
// stored is an unbuilt change too. `stored` is that store's answer (0, or a
// failure already said), and nothing is judged after a failure.
TImageIdentity IdentifyAgainstOpenProject(const AnsiString& fileName, int& stored);
// The same of an image already read (null: the file did not read, `error`).
TImageIdentity IdentifyLoadedAppImage(const AnsiString& fileName, const TCustomXItem* item, int error);
// The refusal of an image that is not the open project's as it stands, its
// parameters set (39870-39872); 0 for the open project's and for a missing
// file, which each reader names in its own words.
MessageId ImageRefusal(const TImageIdentity& identity);
// The question about such an image before a download (Yes: build first,
// No: send it anyway, Cancel) or before a read (Yes: read by it), naming the
// file, whose image it is and the open project: 39873 and 39874 of another
// project's image, 42610 and 42611 of a build of the open project that is
// not its build as it stands. The box's answer.
int AskAboutImage(const TImageIdentity& identity, bool reading);
// Whether the device may be read by the image at `codeFile` (the debugger's
// snapshot, the catalogue): the open project's is; another is only when the
// user in the window says so to question 39874, once for that very image.
// 0, or the refusal, already reported (the user's No: kFailureReported).
MessageId AcceptImageToRead(const AnsiString& codeFile);
// The user's yes to that question given another way (the image sent anyway).
void AcceptImageForReading(const TImageIdentity& identity);
