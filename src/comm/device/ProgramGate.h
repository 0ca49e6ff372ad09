// Whether the device may be read and written at the catalogue's addresses:
// only while it runs the program the catalogue's symbols were taken from.
// Another program (another client's download, a code file of another
// project, a firmware update that took the application) keeps other
// variables there, and a write would land in them. Every engine that reads
// or writes by the catalogue asks here; the program the device runs comes
// from its status record, which those engines read once a second.
// GUI thread only.
#pragma once

#include "core/MessageTexts.h"
#include "sys/WinTypes.h"

#include <cstdint>
#include <functional>

// What the device's status record says of its program.
struct TRunningProgram {
  bool Known = false;
  std::uint16_t Id = 0;
  std::uint16_t Crc = 0;
  std::uint16_t Version = 0;
  std::uint32_t StateWord = 0;
  bool operator==(const TRunningProgram& o) const {
    return Known == o.Known && Id == o.Id && Crc == o.Crc;
  }
};

// The program of a status record (kDeviceStatusLength bytes); not Known
// for a shorter one.
TRunningProgram RunningProgramOf(const std::uint8_t* status, int length);

// The program the device ran at the last status read of any engine, and
// taking a new read: the run information follows it, so that whoever
// compares a code file with the device compares with what runs now.
const TRunningProgram& LastRunningProgram();
void NoteRunningProgram(const TRunningProgram& running);
// The connection ended: what runs is not known until the next read.
void ForgetRunningProgram();

// 0 when the device may be read and written by the catalogue's addresses
// while it runs `running`: no catalogue reads by a program (TGetVarsInfo's
// Program), or its program runs. Else 41300 (another program: its identifier and CRC with the project
// that built it when a download of this run sent it; the catalogue's), or
// 41301 (no program), its parameters set.
MessageId CatalogueAccessRefusal(const TRunningProgram& running);
// The same against the last status read.
MessageId CatalogueAccessRefusal();
// The verdict alone, no parameter touched: whether a catalogue reads by a
// program's names at all, and whether `running` is that program.
bool CatalogueReadsByProgram();
bool CatalogueProgramRuns(const TRunningProgram& running);

// "identifier 38364, CRC 20776", as the device and the status page give them.
AnsiString ProgramText(std::uint16_t id, std::uint16_t crc);

// A code file this run sent to the device: the program it holds is named by
// its project from then on.
void NoteProgramSent(const AnsiString& codeFile);

// ---- what a script sends a device ----
// An application goes to the device by the download alone, which judges
// whose build it is (Load application, Load code file); a script's requests
// pass here, whatever function carries them, before anything of them goes.
// A device command (function 28 or 105: its frame, command word, parameters
// and checksum) is judged by what it would do to the application: outside
// the boot loader the transfer buffer, its commit and the activation (146,
// 147, 165) land in the application's area alone and start a pending image
// there, which the next start takes; a memory write (144) over the program
// the device holds (its header and code, as its program block places them),
// a virtual write (145) over the run information, the deletion of the
// application (mailbox 0's 103, the boot loader's option 1) all change it.
// Each is refused, 42100, naming the download's road. In the boot loader,
// which writes the firmware's area alone, its own roads stay. The Modbus
// tables and the driver protocol's areas (every other function) hold no
// program. A look at the device (its boot loader bit, its program block)
// is taken through `api` only for a command that needs it; where that
// look fails nothing is sent and its failure is the answer. Any thread:
// the look goes by the calling thread's requests, and nothing here is kept.
class TN7ApiModbus;
MessageId ScriptRequestRefusal(TN7ApiModbus* api, std::int32_t address, std::int32_t function, const std::uint8_t* data,
                               std::int32_t length);
// The same for a device command the API frames itself: its command byte and
// parameters.
MessageId ScriptCommandRefusal(TN7ApiModbus* api, std::int32_t address, std::uint8_t command,
                               const std::uint8_t* params, std::int32_t length);
// These verdicts rest on a look at the device's mode; another client of
// the program (another script's, the window's) that took the device out of
// the boot loader between the look and the request would have a commit land
// in the application's area. From this call on, every request of the
// process that is judged by such a look or that changes the mode (the boot
// loader's entry and exit, a restart, the loader's options, an activation)
// goes in one turn, its look included (TDriverServices::SetRequestTurnRule).
void PutModeRequestsInTurn();

// Told at the first status read of a connection and whenever the verdict
// changes: 0 when the catalogue's program runs, else the refusal with its
// parameters set. One hook for the process, which the main window sets.
using TProgramGateHook = std::function<void(MessageId refusal)>;
void SetProgramGateHook(TProgramGateHook hook);
void TellProgramGate(MessageId refusal);
