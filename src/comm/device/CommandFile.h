// Command files: text lines a device (or the modem or gateway behind it) takes
// one by one, with comment lines, pauses and line-end options. The device
// command API plays them through its text command; the playing itself is
// here so that it does not depend on a connection.
#pragma once

#include "sys/WinTypes.h"

#include <functional>

namespace cmdfile {
// Option bits.
constexpr int PlainEscape = 1;   // "+++" goes without a line end
constexpr int AppendCr = 2;
constexpr int AppendLf = 4;
constexpr int MaxText = 247;     // bytes of one text command
}  // namespace cmdfile

// (line as read, answer, result) after each line sent.
using CommandFileLineEvent = std::function<void(const AnsiString& line, const AnsiString& answer, int result)>;

struct CommandFilePlayer {
  // Sends one text and returns the device's answer in it; 0, a message id or
  // a device error code.
  std::function<int(AnsiString& text)> SendText;
  // Waits that many milliseconds; a plain sleep when not set.
  std::function<void(int ms)> Wait;
  CommandFileLineEvent LineEvent;
};

// 15202 (file parameter set) when the file does not exist; -1 at a pause
// without ")" or without a positive number; else the last sent line's result
// (0 when none was sent). A failed line does not stop the file.
int PlayCommandFile(const AnsiString& fileName, int options, const CommandFilePlayer& player);

// The length rule of one text command: 20006 for an empty text, 20482 for one
// longer than 247 bytes, else 0.
int CheckTextCommand(const AnsiString& text);
