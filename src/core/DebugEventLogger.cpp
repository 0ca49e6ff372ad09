#include "core/DebugEventLogger.h"

#include "core/MessageTexts.h"
#include "sys/DateTime.h"
#include "sys/Encoding.h"
#include "sys/FileUtils.h"
#include "sys/Messages.h"
#include "sys/MultiFifos.h"
#include "sys/StringList.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const kLogHeaderWebAddress = "www.pendrel.com";

namespace {

constexpr int kFileAlreadyOpen = 15420;

bool FileExistsOs(const std::string& osPath) {
  struct stat st;
  return ::stat(osPath.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A device named as the log (/dev/null, a terminal to watch it on) takes
// every line as a file does, and is the system's: never rotated.
bool IsDeviceOs(const std::string& osPath) {
  struct stat st;
  return ::lstat(osPath.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode));
}

// A failed write is noted, not reported: the line is counted anyway.
void WriteAll(int fd, const AnsiString& text, const AnsiString& fileName) {
  (void)WriteAllTo(fd, text.data(), text.size(), fileName);
}

// Logs leave the program as its other texts do: UTF-8, lines ended by LF.
AnsiString LogBytes(const AnsiString& text) { return AnsiToUtf8(text); }

// Renames without replacing an existing file: two rotations in the same second
// give the same dated name, and the older dated file must not be overwritten.
bool RenameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return true;
  if (errno != EINVAL && errno != ENOSYS) return false;
  // File systems without the no-replace rename: test, then rename.
  struct stat st;
  if (::stat(to.c_str(), &st) == 0) {
    errno = EEXIST;
    return false;
  }
  return ::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace

TDebugEventLogger::TDebugEventLogger()
    : m_entry_pool(new TDataBlockPool(EntryPoolBlocks, EntryBlockSize)),
      m_file_list(new TStringList) {
  std::memcpy(m_letters, "-ISVRWTED01234567.", sizeof m_letters);
}

TDebugEventLogger::~TDebugEventLogger() {
  CloseFile();
  // Lines other threads queued after the last flush still belong in the file
  // this logger was writing: write them rather than lose them.
  if (!m_file_name.empty()) {
    m_file_output = true;
    FlushQueue(nullptr);
    CloseFile();
  }
  delete m_file_list;
  delete m_entry_pool;
}

void TDebugEventLogger::ClearMask() { m_mask = 0; }

void TDebugEventLogger::SetMaskBits(DWORD bits, bool on) {
  if (on)
    m_mask |= bits;
  else
    m_mask &= ~bits;
}

bool TDebugEventLogger::IsEnabled(DWORD bits) const { return (m_mask & bits) != 0; }

void TDebugEventLogger::SetFileOutput(bool on) { m_file_output = on; }

void TDebugEventLogger::SetNotifyWindow(HWND window, UINT message) {
  m_notify_wnd = window;
  m_notify_msg = message;
}

int TDebugEventLogger::Stop() {
  SetFileOutput(false);
  CloseFile();
  return 0;
}

char TDebugEventLogger::CategoryLetter(DWORD category) const {
  if (category == 0xFFFFFFFFu) return m_letters[17];
  for (int bit = 0; bit < 16; ++bit) {
    if (category & (1u << bit)) return m_letters[bit + 1];
  }
  return ' ';
}

// ---- log file ---------------------------------------------------------------

namespace {

// Every open of a log goes through OpenAppendFile: a link at the log's name
// (into another user's file, a set-uid program) is replaced, never appended
// to. A log names the projects, items and files the program worked on, and
// the texts it showed: it is the user's alone, an older one made open to
// others closed as it is opened again.
int OpenLog(const AnsiString& fileName, bool truncate) {
  const int fd = OpenAppendFile(fileName, truncate, 0600);
  struct stat st {};
  // A device named as the log (/dev/null) is the system's, its mode not ours.
  if (fd >= 0 && ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0)
    (void)::fchmod(fd, st.st_mode & 0700);
  return fd;
}

}  // namespace

void TDebugEventLogger::CreateNewFile(const AnsiString& fileName) {
  m_file_handle = OpenLog(fileName, true);
  m_file_size = 0;
}

void TDebugEventLogger::CloseFile() {
  if (m_file_handle != -1) {
    ::close(m_file_handle);
    m_file_handle = -1;
  }
}

int TDebugEventLogger::OpenFile(const AnsiString& fileName, const AnsiString& headerLabel, bool append) {
  if (m_file_handle != -1) return kFileAlreadyOpen;
  bool header = !m_no_header;
  const std::string os = ToOsPath(fileName);
  struct stat st;
  if (append && ::lstat(os.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode))) {
    m_file_handle = OpenLog(fileName, false);
    // A link replaced by a new file starts it as a new log does.
    if (m_file_handle != -1 && ::fstat(m_file_handle, &st) == 0) {
      m_file_size = static_cast<DWORD>(st.st_size);
      if (st.st_size == 0) header = true;
    }
  } else {
    CreateNewFile(fileName);
    header = true;
  }
  if (m_file_handle == -1) return -1;
  if (header) {
    AnsiString block = "\n# Pendrel - [";
    block += kLogHeaderWebAddress;
    block += "]\n# ";
    block += headerLabel;
    block += "\n";
    WriteAll(m_file_handle, LogBytes(block), fileName);
  }
  CloseFile();
  m_file_name = fileName;

  // The history of dated files, so that the count limit holds across runs.
  // Through the one reader: a pipe or a device at its name holds no start.
  std::string text;
  if (ReadFileBytes(HistoryFileName(), text, kSettingsFileLimit)) {
    m_file_list->Clear();
    AnsiString line;
    for (const char c : text) {
      if (c == '\n') {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        m_file_list->Add(line);
        line.clear();
      } else {
        line += c;
      }
    }
    if (!line.empty()) {
      if (line.back() == '\r') line.pop_back();
      m_file_list->Add(line);
    }
  }
  return 0;
}

AnsiString TDebugEventLogger::HistoryFileName() const {
  // The extension is what follows the last dot of the file's own name.
  std::size_t sep = m_file_name.find_last_of("\\/");
  std::size_t dot = m_file_name.find_last_of('.');
  AnsiString base = (dot != AnsiString::npos && (sep == AnsiString::npos || dot > sep))
                        ? m_file_name.substr(0, dot)
                        : m_file_name;
  return base + ".lfh";
}

AnsiString TDebugEventLogger::DatedFileName(double time) const {
  std::size_t sep = m_file_name.find_last_of("\\/");
  AnsiString folder = sep == AnsiString::npos ? AnsiString() : m_file_name.substr(0, sep + 1);
  AnsiString name = sep == AnsiString::npos ? m_file_name : m_file_name.substr(sep + 1);
  std::size_t dot = name.find_last_of('.');
  if (dot != AnsiString::npos) name.resize(dot);
  WORD y, mo, d, h, mi, s, ms;
  DecodeDate(time, y, mo, d);
  DecodeTime(time, h, mi, s, ms);
  char suffix[64];
  std::snprintf(suffix, sizeof suffix, "_%04d_%02d_%02d-%02d_%02d_%02d.log", y, mo, d, h, mi, s);
  return folder + name + suffix;
}

// ---- logging ----------------------------------------------------------------

void TDebugEventLogger::Log(const AnsiString& line, DWORD category) {
  if ((category & m_mask) == 0) return;
  if (m_notify_msg != 0) {
    QueueEntry(line, m_notify_msg, category);
    return;
  }
  if (!m_file_output) return;
  AnsiString formatted;
  FormatLine(line, category, Now(), formatted);
  WriteLine(formatted);
}

void TDebugEventLogger::LogText(const char* line, DWORD category) { Log(AnsiString(line ? line : ""), category); }

void TDebugEventLogger::LogMessageId(int messageId, DWORD category) { Log(GetMessageText(messageId, -1), category); }

void TDebugEventLogger::QueueEntry(const AnsiString& line, UINT message, DWORD category) {
  const int freeCount = m_entry_pool->FreeCount(0);
  if (freeCount < PoolLowMark) {
    // Below the mark one more line goes in, then lines are dropped until a
    // flush has freed enough blocks.
    if (m_pool_low.exchange(true)) return;
  }
  FifoPack* block = m_entry_pool->TakeBlock(true);
  if (!block) return;
  auto* entry = static_cast<LogEntry*>(FifoPackData(block));
  entry->Time = Now();
  entry->Category = category;
  // A line longer than a block holds is cut there, but never inside a
  // letter held as its mark: the log would show its pieces as '?' and hex.
  std::size_t n = std::min<std::size_t>(line.size(), MaxQueuedText);
  for (std::size_t at = n > kUnheldMarkSize ? n - kUnheldMarkSize + 1 : 0; n < line.size() && at < n; ++at)
    if (UnheldMarkAt(line.data(), line.size(), at)) {
      n = at;
      break;
    }
  std::memcpy(entry->Text, line.data(), n);
  entry->Text[n] = '\0';
  m_entry_pool->PutUsed(block);
  PostMessage(m_notify_wnd, message, 0, 0);
  if (freeCount >= PoolLowMark) m_pool_low.store(false);
}

void TDebugEventLogger::FlushQueue(TStrings* lines) {
  while (FifoPack* block = m_entry_pool->TakeUsed()) {
    const auto* entry = static_cast<const LogEntry*>(FifoPackData(block));
    AnsiString line;
    FormatLine(AnsiString(entry->Text), entry->Category, entry->Time, line);
    m_entry_pool->GiveBlock(block);
    if (m_file_output) WriteLine(line);
    if (lines) lines->Add(line);
  }
}

void TDebugEventLogger::FormatLine(const AnsiString& text, DWORD category, double time, AnsiString& line) const {
  WORD y, mo, d, h, mi, s, ms;
  DecodeDate(time, y, mo, d);
  DecodeTime(time, h, mi, s, ms);
  char stamp[64];
  std::snprintf(stamp, sizeof stamp, "%02d/%02d/%02d %02d:%02d:%02d.%03d", d, mo, int(y) - 2000, h, mi, s, ms);
  const char letter = CategoryLetter(category);
  line = stamp;
  if (letter == ' ') {
    line += ": ";
  } else {
    line += ": [";
    line += letter;
    line += "] ";
  }
  line += text;
}

// Files here are not opened exclusively, so another writer of the same file
// (a second instance of the program) may append between our seek and write:
// every descriptor appends, so neither overwrites the other's lines.
bool TDebugEventLogger::OpenExisting() {
  const std::string os = ToOsPath(m_file_name);
  if (m_file_name.empty() || !(FileExistsOs(os) || IsDeviceOs(os))) return false;
  m_file_handle = OpenLog(m_file_name, false);
  return m_file_handle != -1;
}

void TDebugEventLogger::WriteLine(const AnsiString& line) {
  if (m_close_after_write && m_file_handle == -1) OpenExisting();
  if (m_file_handle == -1) return;
  AnsiString bytes = LogBytes(line);
  bytes += "\n";
  WriteAll(m_file_handle, bytes, m_file_name);
  if (m_close_after_write) CloseFile();
  m_file_size += static_cast<DWORD>(bytes.size());
  if (m_file_size > m_max_file_size) RotateFile();
}

void TDebugEventLogger::RotateFile() {
  CloseFile();
  const AnsiString dated = DatedFileName(Now());
  const std::string current = ToOsPath(m_file_name);
  // Renamed away, the device would be gone from every program, and a
  // regular file made in its place.
  if (IsDeviceOs(current)) {
    m_file_size = 0;
    return;
  }
  AnsiString target = dated;
  bool moved = RenameNoReplace(current, ToOsPath(target));
  // Same second as the previous rotation: number the name rather than
  // overwrite the older dated file.
  for (int n = 1; !moved && errno == EEXIST && n < 100; ++n) {
    target = dated.substr(0, dated.size() - 4) + "_" + std::to_string(n) + ".log";
    moved = RenameNoReplace(current, ToOsPath(target));
  }
  // A file that cannot be moved keeps its lines and goes on growing; the next
  // line tries again.
  if (!moved) return;

  m_file_list->Add(target);
  CreateNewFile(m_file_name);
  if (m_file_list->Count() > m_max_files) {
    ::unlink(ToOsPath(m_file_list->Strings(0)).c_str());
    m_file_list->Delete(0);
  }
  SaveHistory();
}

void TDebugEventLogger::SaveHistory() {
  AnsiString text;
  for (int i = 0; i < m_file_list->Count(); ++i) {
    text += m_file_list->Strings(i);
    text += "\n";
  }
  // A failure is noted by the writer; the history is rewritten at the next rotation.
  (void)ReplaceFileContents(HistoryFileName(), text.data(), text.size(), false, 0644);
}
