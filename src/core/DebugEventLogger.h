// The event and debug logger: time-stamped lines filtered by a category mask,
// written to a log file that is moved to a dated name when it grows past its
// size limit. Loggers shared by several threads name a notify window: their
// lines are queued in a preallocated entry pool and the window's thread writes
// them (FlushQueue) when it receives the notify message.
#pragma once

#include "sys/WinTypes.h"

#include <atomic>
#include <cstdint>

class TDataBlockPool;
class TStringList;
class TStrings;

// Category bits.
enum : DWORD {
  lcInfo = 0x0001,
  lcStatus = 0x0002,
  lcEvents = 0x0004,
  lcReport = 0x0008,
  lcWarning = 0x0010,
  lcTrace = 0x0020,
  lcErrors = 0x0040,
  lcDataTrace = 0x0080,
  lcUserL0 = 0x0100,
  lcUserL1 = 0x0200,
  lcUserL2 = 0x0400,
  lcUserL3 = 0x0800,
  lcUserL4 = 0x1000,
  lcUserL5 = 0x2000,
  lcUserL6 = 0x4000,
  lcUserL7 = 0x8000,
  lcAll = 0xFFFFFFFFu,
};

// One queued line, in the user area of a pool block.
struct LogEntry {
  double Time;      // TDateTime of the QueueEntry call
  DWORD Category;
  char Text[1028];  // zero-terminated, at most MaxQueuedText characters
};
static_assert(sizeof(LogEntry) == 1040, "a log entry fills one pool block");

class TDebugEventLogger {
 public:
  static constexpr int EntryPoolBlocks = 10000;
  static constexpr int EntryBlockSize = 1040;
  static constexpr int MaxQueuedText = 1023;
  static constexpr int PoolLowMark = 5;

  TDebugEventLogger();
  ~TDebugEventLogger();
  TDebugEventLogger(const TDebugEventLogger&) = delete;
  TDebugEventLogger& operator=(const TDebugEventLogger&) = delete;

  // Settings.
  void ClearMask();
  void SetMaskBits(DWORD bits, bool on);
  bool IsEnabled(DWORD bits) const;
  void SetFileOutput(bool on);
  // Window 0 and message 0 return the logger to writing directly.
  void SetNotifyWindow(HWND window, UINT message);

  // Log file. 0, 15420 when a file is open, -1 when it cannot be opened or created.
  int OpenFile(const AnsiString& fileName, const AnsiString& headerLabel, bool append);
  void CloseFile();
  void CreateNewFile(const AnsiString& fileName);
  // File output off and file closed; always 0.
  int Stop();

  // Logging: filtered by the mask, then queued (notify window set) or written.
  void Log(const AnsiString& line, DWORD category);
  void LogString(const AnsiString& line, DWORD category) { Log(line, category); }
  void LogText(const char* line, DWORD category);
  void LogMessageId(int messageId, DWORD category);

  // Writes (file output on) and/or lists every queued entry, oldest first.
  void FlushQueue(TStrings* lines);
  // "dd/mm/yy hh:nn:ss.zzz: [L] text", or without "[L] " for a category without letter.
  void FormatLine(const AnsiString& text, DWORD category, double time, AnsiString& line) const;
  // One line and CR LF to the current file; rotates once the file is past its limit.
  void WriteLine(const AnsiString& line);
  char CategoryLetter(DWORD category) const;

  // Dated name of the current file for the given local time (one-second resolution).
  AnsiString DatedFileName(double time) const;
  // The log history file beside the current file.
  AnsiString HistoryFileName() const;

  int m_file_handle = -1;
  UINT m_notify_msg = 0;
  HWND m_notify_wnd = nullptr;
  DWORD m_mask = 0xFFFFFFFFu;
  bool m_file_output = false;
  bool m_close_after_write = true;
  TDataBlockPool* m_entry_pool;
  bool m_no_header = false;
  AnsiString m_file_name;
  TStringList* m_file_list;
  DWORD m_file_size = 0;
  std::int32_t m_max_files = 10;
  DWORD m_max_file_size = 10000000;
  // Several threads queue at once: the low-pool rule needs one consistent flag.
  std::atomic<bool> m_pool_low{false};
  char m_letters[18];

 private:
  void QueueEntry(const AnsiString& line, UINT message, DWORD category);
  void RotateFile();
  void SaveHistory();
  bool OpenExisting();
};

// The maker's web address written into the header block of every log file.
extern const char* const kLogHeaderWebAddress;
