#include "comm/device/DeviceRefusal.h"

#include "core/MessageTexts.h"
#include "sys/StringTable.h"
#include "sys/SysUtils.h"

#include <mutex>

namespace {

constexpr int kRefusedMessage = 39120;
constexpr int kRefusalDetail = 39122;
constexpr int kRefusalNumberOnly = 39123;
// The device's error words 0..29 have their texts at this id plus the word;
// the words the system itself names (10 timeout, 11 cancelled, 16 pending)
// keep their own message ids. The ids from 39160 on are other texts (the
// build's settings, the server's loss): a word past the table is said by its
// number, never by one of them.
constexpr int kErrorTextBase = 39130;
constexpr int kLastTableWord = 29;
constexpr int kShortTimeout = 20016;
constexpr int kMailboxHeld = 39124;

struct Refusal {
  bool noted = false;
  std::int32_t address = 0;
  int command = 0;
  int word = 0;
};

// The API decodes replies on whatever thread the transport answers on.
std::mutex g_mutex;
Refusal g_refusal;
struct Busy {
  bool noted = false;
  std::int32_t address = 0;
  int command = 0;
};
Busy g_busy;

Refusal Noted() {
  std::lock_guard<std::mutex> lock(g_mutex);
  return g_refusal;
}

bool IsNotedWord(const Refusal& r, int result) { return r.noted && result != 0 && result == r.word; }

AnsiString Detail(const Refusal& r) {
  const AnsiString text = DeviceErrorText(r.word);
  if (text == IntToStr(r.word)) return Format(GetMessageText(kRefusalNumberOnly), {r.command, r.word});
  return Format(GetMessageText(kRefusalDetail), {r.command, text, r.word});
}

}  // namespace

void NoteDeviceRefusal(std::int32_t address, int command, int word) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_refusal = Refusal{true, address, command, word};
}

void NoteCarriedRefusal(int carrier, int command, int word) {
  std::lock_guard<std::mutex> lock(g_mutex);
  if (g_refusal.noted && g_refusal.command == carrier && g_refusal.word == word) g_refusal.command = command;
}

void NoteDeviceBusy(std::int32_t address, int command) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_busy = Busy{true, address, command};
}

void ForgetDeviceRefusal() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_refusal = Refusal{};
  g_busy = Busy{};
}

AnsiString DeviceBusyText(int result) {
  if (result != kShortTimeout) return AnsiString();
  Busy b;
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    b = g_busy;
  }
  if (!b.noted) return AnsiString();
  return MessageTextWith(kMailboxHeld, {IntToStr(b.address), IntToStr(b.command)});
}

AnsiString DeviceErrorText(int word) {
  if (word >= 0 && word <= kLastTableWord && HasResString(kErrorTextBase + word))
    return GetMessageText(kErrorTextBase + word);
  if (word > 0 && word <= kLastTableWord && HasResString(word)) return GetMessageText(word);
  return IntToStr(word);
}

int DeviceRefusalMessage(int result) {
  const Refusal r = Noted();
  if (!IsNotedWord(r, result)) return result;
  ForgetDeviceRefusal();
  SetMessageParam(0, IntToStr(r.address));
  SetMessageParam(1, Detail(r));
  return kRefusedMessage;
}

AnsiString DeviceResultText(int result) {
  const Refusal r = Noted();
  if (!IsNotedWord(r, result)) {
    const AnsiString busy = DeviceBusyText(result);
    return busy.empty() ? GetMessageText(result) : GetMessageText(result) + " " + busy;
  }
  AnsiString raw = LoadMessageRawText(kRefusedMessage);
  MessageKind kind;
  // The parts are filled here, so the shared parameters stay for the report.
  AnsiString text = GetLanguagePart(raw, GetMessageLanguage(), kind);
  if (text.empty()) text = GetLanguagePart(raw, 0, kind);
  text = StringReplace(text, "@0@", IntToStr(r.address), {rfReplaceAll});
  return StringReplace(text, "@1@", Detail(r), {rfReplaceAll});
}
