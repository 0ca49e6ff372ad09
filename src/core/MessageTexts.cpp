#include "core/MessageTexts.h"

#include "sys/Encoding.h"
#include "sys/OpenFilesReserve.h"
#include "sys/StringTable.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

// Literals are Windows-1252 bytes; hex escapes are split where a following
// letter would extend them.
const char* const kTextNotFoundForLanguage = "Texto n\xE3o encontrado para o idioma selecionado";

namespace {

const char* const kUnspecifiedFailure =
    "WAW:Falha n\xE3o espec\xED" "fica detectada pela aplica\xE7\xE3o||Unspecified failure detected by the application";
const char* const kNotFoundTemplate =
    "WAW:Mensagem especificada n\xE3o encontrada\n"
    "C\xF3" "digo fornecido pela aplica\xE7\xE3o: %04d";

const char kKindPrefixes[12][4] = {"INW", "WAW", "ERW", "OC1", "OC2", "YN1",
                                   "YN2", "YC1", "YC2", "YC3", "RC1", "RC2"};

// The language index and fallback flag are set at start-up and read by every
// thread; the parameters are set and consumed from several threads (the GUI and
// the transport's socket threads), so a parameter is filled and cleared under
// one lock. A parameter set on one thread still fills the next text that shows
// its placeholder, on whatever thread: a script thread sets it before a box that
// runs on the GUI thread.
std::atomic<int> g_language{0};
std::atomic<bool> g_fallback{true};

struct TParam {
  AnsiString value;
  bool keep = false;
};
std::mutex g_paramMutex;
TParam g_params[2];

// Replaces every occurrence of `what` in one left-to-right pass, so text that
// comes in with the replacement is not searched again.
void ReplaceAllOnce(AnsiString& text, const char* what, const AnsiString& with) {
  const std::size_t len = std::strlen(what);
  std::size_t pos = text.find(what);
  while (pos != AnsiString::npos) {
    text.replace(pos, len, with);
    pos = text.find(what, pos + with.size());
  }
}

void FillParameter(AnsiString& text, int index) {
  const char* placeholder = index == 0 ? "@0@" : "@1@";
  if (text.find(placeholder) == AnsiString::npos) return;
  TParam& p = g_params[index];
  ReplaceAllOnce(text, placeholder, p.value);
  if (!p.keep) p.value.clear();
}

char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }

// Windows error codes that have a counterpart among the errno values; their
// text is the C library's text for that errno. Other codes read
// "System error N".
struct TErrnoOfWinError {
  std::uint32_t win;
  int err;
};
const TErrnoOfWinError kErrnoOfWinError[] = {
    {1, ENOSYS},          // ERROR_INVALID_FUNCTION
    {2, ENOENT},          // ERROR_FILE_NOT_FOUND
    {3, ENOENT},          // ERROR_PATH_NOT_FOUND
    {4, EMFILE},          // ERROR_TOO_MANY_OPEN_FILES
    {5, EACCES},          // ERROR_ACCESS_DENIED
    {6, EBADF},           // ERROR_INVALID_HANDLE
    {8, ENOMEM},          // ERROR_NOT_ENOUGH_MEMORY
    {14, ENOMEM},         // ERROR_OUTOFMEMORY
    {15, ENODEV},         // ERROR_INVALID_DRIVE
    {17, EXDEV},          // ERROR_NOT_SAME_DEVICE
    {19, EROFS},          // ERROR_WRITE_PROTECT
    {32, EBUSY},          // ERROR_SHARING_VIOLATION
    {39, ENOSPC},         // ERROR_HANDLE_DISK_FULL
    {50, ENOTSUP},        // ERROR_NOT_SUPPORTED
    {80, EEXIST},         // ERROR_FILE_EXISTS
    {87, EINVAL},         // ERROR_INVALID_PARAMETER
    {109, EPIPE},         // ERROR_BROKEN_PIPE
    {112, ENOSPC},        // ERROR_DISK_FULL
    {123, EINVAL},        // ERROR_INVALID_NAME
    {145, ENOTEMPTY},     // ERROR_DIR_NOT_EMPTY
    {183, EEXIST},        // ERROR_ALREADY_EXISTS
    {206, ENAMETOOLONG},  // ERROR_FILENAME_EXCED_RANGE
    {267, ENOTDIR},       // ERROR_DIRECTORY
    {1460, ETIMEDOUT},    // ERROR_TIMEOUT
    {10004, EINTR},           {10009, EBADF},           {10013, EACCES},
    {10014, EFAULT},          {10022, EINVAL},          {10024, EMFILE},
    {10035, EWOULDBLOCK},     {10036, EINPROGRESS},     {10037, EALREADY},
    {10038, ENOTSOCK},        {10039, EDESTADDRREQ},    {10040, EMSGSIZE},
    {10041, EPROTOTYPE},      {10042, ENOPROTOOPT},     {10043, EPROTONOSUPPORT},
    {10044, ESOCKTNOSUPPORT}, {10045, EOPNOTSUPP},      {10046, EPFNOSUPPORT},
    {10047, EAFNOSUPPORT},    {10048, EADDRINUSE},      {10049, EADDRNOTAVAIL},
    {10050, ENETDOWN},        {10051, ENETUNREACH},     {10052, ENETRESET},
    {10053, ECONNABORTED},    {10054, ECONNRESET},      {10055, ENOBUFS},
    {10056, EISCONN},         {10057, ENOTCONN},        {10058, ESHUTDOWN},
    {10060, ETIMEDOUT},       {10061, ECONNREFUSED},    {10063, ENAMETOOLONG},
    {10064, EHOSTDOWN},       {10065, EHOSTUNREACH},
};

}  // namespace

namespace {
constexpr MessageId kNoDescriptorFree = 43830;
}  // namespace

AnsiString SystemErrorText(std::uint32_t code) {
  if (code == 0) return AnsiString();
  AnsiString text;
  for (const auto& e : kErrnoOfWinError) {
    if (e.win == code) {
      // A full open-files table names the limit a user raises; the C
      // library's "Too many open files" names none.
      if (e.err == EMFILE) return MessageTextWith(kNoDescriptorFree, {std::to_string(OpenFilesLimit())});
      // The C library speaks the user's language in the locale's codeset.
      text = ErrnoText(e.err);
      break;
    }
  }
  if (text.empty()) {
    char buf[48];
    std::snprintf(buf, sizeof buf, "System error %u", code);
    text = buf;
  }
  // As the system's texts are used: without trailing blanks, controls or dots.
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.back());
    if (c == ' ' || c < 0x20 || c == 0x7F || c == '.')
      text.pop_back();
    else
      break;
  }
  return text;
}

MessageKind GetMessageKind(const AnsiString& raw) {
  // A prefix alone is an empty text of that kind, as composing one gives.
  if (raw.size() < 4 || raw[3] != ':') return mkNone;
  const char head[3] = {AsciiUpper(raw[0]), AsciiUpper(raw[1]), AsciiUpper(raw[2])};
  for (int k = 0; k < 12; ++k) {
    if (std::memcmp(head, kKindPrefixes[k], 3) == 0) return static_cast<MessageKind>(k);
  }
  return mkNone;
}

MessageKind ParseMessageKind(AnsiString& raw) {
  MessageKind kind = GetMessageKind(raw);
  if (kind != mkNone) raw.erase(0, 4);
  return kind;
}

AnsiString GetLanguagePart(AnsiString& raw, int language, MessageKind& kind) {
  kind = ParseMessageKind(raw);
  if (language < 0) return AnsiString();
  std::size_t start = 0;
  for (int part = 0;; ++part) {
    std::size_t sep = raw.find("||", start);
    if (part == language) {
      return sep == AnsiString::npos ? raw.substr(start) : raw.substr(start, sep - start);
    }
    if (sep == AnsiString::npos) return AnsiString();
    start = sep + 2;
  }
}

AnsiString SelectLanguagePart(AnsiString& raw, MessageKind& kind, int language) {
  if (language == -1) language = g_language.load(std::memory_order_relaxed);
  AnsiString result = GetLanguagePart(raw, language, kind);
  if (result.empty()) {
    if (g_fallback.load(std::memory_order_relaxed)) {
      MessageKind ignored;
      result = GetLanguagePart(raw, 0, ignored);
    } else {
      result = kTextNotFoundForLanguage;
    }
  }
  std::lock_guard<std::mutex> lock(g_paramMutex);
  FillParameter(result, 0);
  FillParameter(result, 1);
  return result;
}

AnsiString ComposeMessageRawText(const AnsiString& part, MessageKind kind, int language) {
  AnsiString raw;
  if (kind >= 0 && kind < 12) {
    raw.append(kKindPrefixes[kind], 3);
    raw += ':';
  }
  for (int i = 0; i < language; ++i) raw += "||";
  raw += part;
  return raw;
}

AnsiString LoadMessageRawText(MessageId id, int language) {
  if (language == -1) language = g_language.load(std::memory_order_relaxed);
  if (id == -1) return kUnspecifiedFailure;
  if (id == kFailureReported) return AnsiString();
  if (id < 0) return SystemErrorText(static_cast<std::uint32_t>(id) & 0x7FFFFFFFu);
  AnsiString raw = LoadResString(id);
  if (!raw.empty()) return raw;

  AnsiString templ = kNotFoundTemplate;
  MessageKind kind;
  AnsiString part = SelectLanguagePart(templ, kind, -1);
  // The part is one of this module's own literals: its only field is the id.
  char buf[256];
  std::snprintf(buf, sizeof buf, part.c_str(), static_cast<int>(id));
  return ComposeMessageRawText(buf, mkWAW, language);
}

AnsiString GetMessageText(MessageId id, int language) {
  AnsiString raw = LoadMessageRawText(id, language);
  MessageKind kind;
  return SelectLanguagePart(raw, kind, language);
}

void CopyMessageText(MessageId id, AnsiString& target) { target = GetMessageText(id, -1); }

void GetMessageTextInto(MessageId id, AnsiString& target) { target = GetMessageText(id, -1); }

AnsiString TextForCurrentLanguage(AnsiString& literal) {
  MessageKind kind;
  return SelectLanguagePart(literal, kind, -1);
}

AnsiString TextForLanguage(AnsiString literal, int language) {
  MessageKind kind;
  return SelectLanguagePart(literal, kind, language);
}

void SetMessageParam(int index, const AnsiString& value, bool keep) {
  if (index != 0 && index != 1) return;
  std::lock_guard<std::mutex> lock(g_paramMutex);
  g_params[index].value = value;
  g_params[index].keep = keep;
}

AnsiString PeekMessageText(MessageId id) {
  TParam saved[2];
  {
    std::lock_guard<std::mutex> lock(g_paramMutex);
    saved[0] = g_params[0];
    saved[1] = g_params[1];
  }
  AnsiString text = GetMessageText(id);
  std::lock_guard<std::mutex> lock(g_paramMutex);
  // Only what this text used is given back: a parameter set meanwhile stays.
  for (int i = 0; i < 2; ++i)
    if (g_params[i].value.empty()) g_params[i] = saved[i];
  return text;
}

void SetMessageLanguage(int index) { g_language.store(index, std::memory_order_relaxed); }

int GetMessageLanguage() { return g_language.load(std::memory_order_relaxed); }

void SetMessageLanguageFallback(bool on) { g_fallback.store(on, std::memory_order_relaxed); }

AnsiString MessageTextWith(MessageId id, const std::vector<AnsiString>& params) {
  AnsiString raw = LoadMessageRawText(id);
  MessageKind kind;
  AnsiString text = GetLanguagePart(raw, GetMessageLanguage(), kind);
  if (text.empty()) {
    raw = LoadMessageRawText(id);
    text = GetLanguagePart(raw, 0, kind);
  }
  for (std::size_t i = 0; i < std::max<std::size_t>(params.size(), 2); ++i) {
    const AnsiString placeholder = "@" + std::to_string(i) + "@";
    const AnsiString& with = i < params.size() ? params[i] : AnsiString();
    for (std::size_t pos = text.find(placeholder); pos != AnsiString::npos; pos = text.find(placeholder, pos + with.size()))
      text.replace(pos, placeholder.size(), with);
  }
  return text;
}
