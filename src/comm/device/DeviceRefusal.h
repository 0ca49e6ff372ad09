// A device's refusal as its user is told of it. A refused command answers
// with a bare error word of the device (its low 14 bits), which the API
// passes up unchanged so that its own callers can react to the words they
// know. Shown as it stands, a word is no message ("message not found"), so
// the API notes each refusal with its device and command, and where a result
// reaches the user (a command's report, the transfer page's line) the word
// becomes a message naming the device, the command and the error.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>

// The refusal the API just decoded; the next one replaces it.
void NoteDeviceRefusal(std::int32_t address, int command, int word);
// A command carried in another's frame (a mailbox write) is the one refused
// when the carrier is: a refusal noted for `carrier` with `word` becomes
// `command`'s.
void NoteCarriedRefusal(int carrier, int command, int word);
// A short command the device still answered busy to when its wait ran out
// (20016). The device has one mailbox for every client: the likely cause is
// another client's command in it, which 20016's own text does not say.
void NoteDeviceBusy(std::int32_t address, int command);
// Forgets the noted refusal and busy command: a command does so before it
// talks to a device, so that no earlier command's refusal names its result.
void ForgetDeviceRefusal();
// The line that follows 20016's text when a busy command is noted (39124:
// the device, the command, and that another client may hold the mailbox);
// "" for any other result. Neither the note nor the parameters change.
AnsiString DeviceBusyText(int result);

// The message `result` is shown as: the word of the noted refusal becomes
// 39120 with its two parameters set, and the note is used up; any other
// result stays as it is.
int DeviceRefusalMessage(int result);
// The text `result` is shown with, as DeviceRefusalMessage would show it,
// without touching the message parameters or the note.
AnsiString DeviceResultText(int result);
// A device error word in the current language: the device's text for it,
// else its number.
AnsiString DeviceErrorText(int word);
