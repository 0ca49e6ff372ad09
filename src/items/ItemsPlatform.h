// Internal: the few services of the platform and the application core that the
// item framework calls, gathered so each is reached in one place (the core's
// through the hooks of ItemHooks.h).
#pragma once

#include "sys/WinTypes.h"

#include <cstddef>
#include <functional>
#include <vector>

namespace items_platform {

// Current-language text of a message id (kind prefix removed).
AnsiString MessageText(int id);
// Names the file or folder of the failure that is about to be returned.
void SetMessageParam0(const AnsiString& text);
// Its parameter 1 (a failure's message has @0@ and @1@).
void SetMessageParam(int index, const AnsiString& text);
// The text of a message id in the current language with its @n@ filled in.
AnsiString MessageTextWith(int id, const std::vector<AnsiString>& params);

// Tells the user of a change a load made to what it read: the message's text
// with its @n@ filled in, on the info panel (the event log while the program
// shows none).
void ReportLoadWarning(int messageId, const std::vector<AnsiString>& params);
// Tells the user why an entry was not taken, the same way.
void ReportRefusal(int messageId, const std::vector<AnsiString>& params);
// A warning line for the debug log.
void LogWarning(const AnsiString& line);
// The failure to make or hold `folder` for `error` (an errno) as the user
// reads it: "Fail to create specified path" with the folder and the reason;
// `otherwise` when the core is not there to say it.
int PathNotMade(const AnsiString& folder, int error, int otherwise);

// System path (8-bit, backslashes allowed) to the OS form (UTF-8, '/').
std::string OsPath(const AnsiString& path);

bool IsPathSeparator(char c);
bool FileExists(const AnsiString& path);       // a file, links followed
bool DirectoryExists(const AnsiString& path);  // a folder, links followed

// Writes `data` to `fileName` through TReplacingFile (sys/FileUtils.h): the old
// file is replaced only when the new one is complete, and a read-only file not
// at all; false on any failure.
bool WriteFileReplacing(const AnsiString& fileName, const char* data, std::size_t size);
// The same, for a text made as it is written: `write` hands the bytes, in
// order, to the sink it is given (false from either fails the write and keeps
// the old file). `commitAside`: the file is put in place by RunAside.
using TFileSink = std::function<bool(const char*, std::size_t)>;
bool WriteFileReplacingBy(const AnsiString& fileName, const std::function<bool(const TFileSink&)>& write,
                          bool commitAside = false);
// Reads a whole file; false when it cannot be opened or read.
bool ReadWholeFile(const AnsiString& fileName, std::string& data);

// The clipboard's data in a named format.
bool ClipboardSet(const char* format, const std::string& data);
bool ClipboardGet(const char* format, std::string& data);

void PostNotice(UINT msg, WPARAM wParam, LPARAM lParam);
void SendNotice(UINT msg, WPARAM wParam, LPARAM lParam);
void ProcessMessages();

}  // namespace items_platform
