#include "ui/main/NavigationManager.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "core/DebugEventLogger.h"
#include "core/DebugLog.h"
#include "core/TextHelpers.h"
#include "model/AppItemServices.h"
#include "sys/PayloadTokens.h"
#include "sys/StringList.h"
#include "sys/WinMessages.h"
#include "ui/framework/FormContainer.h"
#include "ui/main/MainFormServices.h"

namespace {

constexpr std::size_t kMaxPositionLength = 255;

TNavigationManager* g_manager = nullptr;

// A signed decimal that fits 32 bits: an optional sign and digits, nothing else.
bool ParseLinkField(const AnsiString& text, int& value) {
  const std::size_t digits = (!text.empty() && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
  if (text.size() == digits) return false;
  for (std::size_t i = digits; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  errno = 0;
  const long long v = std::strtoll(text.c_str(), nullptr, 10);
  if (errno == ERANGE || v < INT32_MIN || v > INT32_MAX) return false;
  value = static_cast<int>(v);
  return true;
}

void LogUnfollowedLink(const AnsiString& link) {
  if (TDebugLogHolder* log = GetDebugLog(); log && log->Logger)
    log->Logger->Log("Navigation link not followed, a field is no number: \"" + link + "\"", lcErrors);
}

}  // namespace

TNavigationManager::TNavigationManager() : FLinks(std::make_unique<TStringList>()) {}

TNavigationManager::~TNavigationManager() { RevokeTarget(); }

void TNavigationManager::RevokeTarget() {
  if (FTargetToken) payload_tokens::Revoke(FTargetToken);
  FTargetToken = 0;
}

void TNavigationManager::Clear() {
  FLinks->Clear();
  FCurrent = -1;
  FNavigating = false;
}

int TNavigationManager::Count() const { return FLinks->Count(); }

AnsiString TNavigationManager::Link(int index) const {
  return index >= 0 && index < FLinks->Count() ? FLinks->Strings(index) : AnsiString();
}

void TNavigationManager::AddLink(int viewerKind, int panelId, int itemId, const AnsiString& position) {
  // The page's own answer to a followed link is no new place.
  if (FNavigating) {
    FNavigating = false;
    return;
  }
  const AnsiString link = std::to_string(viewerKind) + "," + std::to_string(panelId) + "," +
                          std::to_string(itemId) + "," + position;
  const int count = FLinks->Count();
  if (count > 0 && FLinks->Strings(count - 1) == link) return;
  FCurrent = FLinks->Add(link);
}

bool TNavigationManager::CanGo(int direction) const {
  if (direction == 1) return FLinks->Count() >= 2 && FCurrent < FLinks->Count() - 1;
  if (direction == -1) return FCurrent > 0;
  return false;
}

void TNavigationManager::GoBack() {
  if (FCurrent <= 0) return;
  if (FCurrent >= FLinks->Count()) FCurrent = FLinks->Count() - 1;
  --FCurrent;
  GoTo(FLinks->Strings(FCurrent));
}

void TNavigationManager::GoForward() {
  const int last = FLinks->Count() - 1;
  if (FCurrent == last) return;
  if (FCurrent > last) FCurrent = last - 1;
  ++FCurrent;
  GoTo(FLinks->Strings(FCurrent));
}

bool TNavigationManager::GoTo(const AnsiString& link) {
  TStringList fields;
  SplitString(&fields, link, ",");
  // Every field is converted before anything goes out: a link that is only
  // half followed would leave the viewers on a page without its position.
  int header[3] = {0, 0, 0};
  bool ok = fields.Count() >= 3;
  for (int i = 0; ok && i < 3; ++i) ok = ParseLinkField(fields.Strings(i), header[i]);
  AnsiString position;
  for (int i = 3; ok && i < fields.Count(); ++i) {
    int value = 0;
    ok = ParseLinkField(fields.Strings(i), value);
    if (i > 3) position += ",";
    position += std::to_string(value);
  }
  if (!ok) {
    LogUnfollowedLink(link);
    return false;
  }
  const int viewerKind = header[0], panelId = header[1], itemId = header[2];

  int key = 0;
  if (!GetMainFormServices()->FindViewerFrame(viewerKind, itemId, key))
    PostToMainWindow(WM_NAVIGATE_ITEM, static_cast<WPARAM>(panelId), static_cast<LPARAM>(itemId));
  SendToMainWindow(WM_SHOW_PAGE, static_cast<WPARAM>(panelId), static_cast<LPARAM>(itemId));
  SendToMainWindow(WM_SHOW_ITEM, 0, static_cast<LPARAM>(itemId));

  // The viewers read the place after the send has returned (the main window
  // posts it on), so the record stays lent until the next link is followed.
  RevokeTarget();
  if (!FTarget) FTarget = std::make_unique<TPagePositionPayload>();
  FTarget->Key = viewerKind;
  FTarget->LinkKey = panelId;
  FTarget->ItemId = itemId;
  FTarget->Text = position.substr(0, std::min(position.size(), kMaxPositionLength));
  FTargetToken = payload_tokens::Lend(FTarget.get());
  FNavigating = true;
  SendToMainWindow(WM_NAVIGATE_POSITION, 0, TokenToLParam(FTargetToken));
  return true;
}

TNavigationManager* GetNavigationManager() {
  if (!g_manager) g_manager = new TNavigationManager;
  return g_manager;
}

void ReleaseNavigationManager() {
  delete g_manager;
  g_manager = nullptr;
}
