// The compile-messages list of the info dock's error panel: one row per
// message of the last validation or build, a status line with the step counter
// and a progress bar for long runs. A double click on a row has the item the
// message is about open itself at the message's place.
//
// Other names in use: the request a double click sends is also called
// MessageLocation or CompileMessageTarget, and its message
// WM_OPEN_MESSAGE_LOCATION or WM_OPEN_COMPILE_MESSAGE; it is
// WM_OPEN_MESSAGE_ITEM with a record lent for each double click, so that two
// quick clicks deliver their own rows and a closed page delivers nothing.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "editors/source/CompileMessageRows.h"
#include "sys/PayloadTokens.h"
#include "vcl/Memo.h"

class TButton;
class TCustomViewer;
class TMessageItemPayload;
class TPanel;
class TPopupMenu;
class TProgressBar;
class TStatusBar;
class TGridQX;
class TStringGrid;

class TfrCompileMessages : public TFrame {
 public:
  TfrCompileMessages(TComponent* AOwner, TCustomViewer* hostPanel, TPopupMenu* popupMenu);
  ~TfrCompileMessages() override;

  // Appends one record's row; always 0.
  int AddMessage(AnsiString record);
  // Back to the caption row and one "... processsando" row, lists empty.
  void ClearMessages();
  void OpenSelectedMessage();

  void StartProgress(std::int32_t steps, std::uint32_t flags);
  void SetStep(std::int32_t step, const AnsiString& text);
  void SetStepProgress(std::int32_t percent);
  // Each step's share of the bar, as the work estimates its time.
  void SetStepShares(const std::vector<std::int32_t>& shares);
  void HideProgress();
  void SetCancelButtonVisible(bool visible);
  void SetStepCounterHidden(bool hidden);
  void FrameResize(TObject* Sender);
  void btCancelClick(TObject* Sender);

  TPanel* Panel1 = nullptr;
  TStatusBar* StatusBar1 = nullptr;
  TButton* btCancel = nullptr;
  TProgressBar* ProgressBar1 = nullptr;
  // The table frame and its grid.
  TGridQX* Table = nullptr;
  TStringGrid* sgTable = nullptr;
  TCustomViewer* HostPanel = nullptr;
  TProgressRun Progress;
  // Set by the cancel button. No run reads it yet, so runs do not offer the
  // button (see SetCancelButtonVisible).
  bool CancelRequested = false;

  std::vector<std::int32_t> RowItemIds;
  std::vector<std::int32_t> RowPositions1;
  std::vector<std::int32_t> RowPositions2;
  std::vector<std::int32_t> RowMessageIds;
  std::vector<AnsiString> RowPositionTexts1;
  std::vector<AnsiString> RowPositionTexts2;

 private:
  void ApplyProgress();
  // The records lent to the main window by the last double clicks.
  std::deque<std::unique_ptr<TMessageItemPayload>> FLent;
  std::deque<TPayloadToken> FLentTokens;
};
