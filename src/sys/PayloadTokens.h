// Payload tokens: how a window message carries an object without carrying its
// address. Scripts can post or send any message number with integer
// parameters, so a raw pointer in wParam or lParam would let a project's
// script make the program read or free any memory. A sender registers the
// object and passes the token; the receiver resolves the token and ignores one
// it does not know.
//
// A token is a random 64-bit value whose upper half is never zero, so no 32-bit
// integer (all a script can pass) is ever a live token. The registry is one per
// process, shared with every copy of this layer (the transport library carries
// its own), in the manner of the window registry.
#pragma once

#include "WinTypes.h"

#include <cstdint>

using TPayloadToken = std::uint64_t;

// What a token stands for. Receivers check `Kind` rather than the dynamic
// type: the copies of this layer share no type information.
class TPayload {
 public:
  explicit TPayload(int kind) : Kind(kind) {}
  virtual ~TPayload() = default;
  TPayload(const TPayload&) = delete;
  TPayload& operator=(const TPayload&) = delete;
  const int Kind;
};

// Kinds in use; a subsystem adds its own here so that numbers never clash.
enum : int {
  pkPostedCommand = 1,    // WM_CMDQUEUE_POST's wParam: a command code and its text
  pkCommandQueue = 2,     // lParam of WM_CMDQUEUE_POST and WM_CMDQUEUE_PROCESS
  pkFieldChangeText = 3,  // WM_ITEM_FIELD_CHANGE's lParam: the notice text
  pkPagePosition = 20,    // WM_NAVIGATE_POSITION's lParam: a lent page position record
  pkScriptFilePath = 21,  // WM_LOAD_SCRIPT_FILE's lParam: the path text, taken
  pkProjectPath = 22,     // lParam of the project messages: a lent path text
  pkPanelText = 23,       // WM_POST_TEXT's lParam: the text for an info page, taken
  pkSelectFieldText = 24,  // WM_SELECT_ITEM_FIELD's wParam: a lent name or field code
  pkCodePosition = 25,     // WM_GOTO_CODE_POSITION's wParam: a lent position record
  pkMessageItemEvent = 26, // WM_OPEN_MESSAGE_ITEM's lParam: a compile message's lent record
  pkSoundFileName = 27,    // WM_PLAY_SOUND's lParam: the sound file's name, taken
  pkSourceEditorFrame = 28, // a text-editor frame's commands: the frame, lent while it lives
  pkGridEditorFrame = 29,   // a table-editor frame's commands: the frame, lent while it lives
  pkTransportMessage = 30,  // WM_TRANSPORT_MESSAGE's lParam: a received transport message, taken
  pkServedRequest = 44,     // WM_CLIENT_RPC_PACK's wParam: a request a listen-port client sent, taken
  pkPanelWrapper = 48,      // a dock or work page's commands: the page, lent while it lives
};

// A payload that is a text.
class TTextPayload : public TPayload {
 public:
  TTextPayload(int kind, AnsiString text) : TPayload(kind), Text(std::move(text)) {}
  AnsiString Text;
  // A panel text that asks for its page to be brought to the front.
  bool Activate = false;
};

namespace payload_tokens {
// Hands `payload` to the registry until a receiver takes it. 0 for null.
TPayloadToken Put(TPayload* payload);
// The payload of a Put token of that kind, now owned by the caller; the token
// is dead afterwards. Null for an unknown token, a lent one or another kind
// (the payload then stays registered).
TPayload* Take(TPayloadToken token, int kind);
// Registers an object the caller keeps; it stays the caller's, and the caller
// revokes the token before the object goes. 0 for null.
TPayloadToken Lend(TPayload* payload);
// The lent object of that kind, or null for an unknown, revoked, Put or
// other-kind token.
TPayload* Borrow(TPayloadToken token, int kind);
// Ends a lent token; no effect on an unknown one or a Put one.
void Revoke(TPayloadToken token);
// How many tokens are live (for tests and leak checks).
int LiveCount();
}  // namespace payload_tokens

// An object that stays its owner's, lent under a token while it lives: commands
// and queued messages name it by the token and find nothing once the owner has
// revoked it.
template <class T>
class TLentObject : public TPayload {
 public:
  TLentObject(int kind, T* object) : TPayload(kind), Object(object) {}
  T* const Object;
  // The object behind a live token of `kind`, else null.
  static T* Borrow(TPayloadToken token, int kind) {
    auto* p = static_cast<TLentObject*>(payload_tokens::Borrow(token, kind));
    return p ? p->Object : nullptr;
  }
};

// The parameter of a window message that carries `token`, and back.
inline WPARAM TokenToWParam(TPayloadToken token) { return static_cast<WPARAM>(token); }
inline LPARAM TokenToLParam(TPayloadToken token) { return static_cast<LPARAM>(token); }
inline TPayloadToken TokenFromParam(WPARAM value) { return static_cast<TPayloadToken>(value); }
inline TPayloadToken TokenFromParam(LPARAM value) { return static_cast<TPayloadToken>(static_cast<std::uintptr_t>(value)); }
