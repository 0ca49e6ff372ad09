// The user-interface services of the GUI program: Qt message boxes, file
// dialogs, clipboard and beep. In a hidden run (-g), or without a display
// (offscreen or minimal platform), boxes answer their default button unseen
// and dialogs are cancelled, so headless runs never block. Once the program is told to end
// (TerminationRequested) boxes answer their cancelling button and dialogs are
// cancelled, unseen.
#pragma once

#include <QString>

#include "sys/UiServices.h"

// Set (not "0"), boxes and dialogs of the offscreen platform wait for their
// answer as on a screen, and each box says on stderr that it waits: for tests
// that answer them, or end the program while one is open.
inline constexpr const char* kOffscreenBoxesVariable = "ORVANTA_OFFSCREEN_BOXES";

class TQtUiServices : public THeadlessUiServices {
 public:
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override;
  bool OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                      std::vector<AnsiString>* fileNames = nullptr) override;
  bool SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) override;
  bool SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) override;
  bool ChooseColor(std::uint32_t& color) override;
  bool ChooseFont(AnsiString& fontText, bool effects) override;
  bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& text) override;
  AnsiString GetClipboardText() override;
  bool SetClipboardText(const AnsiString& text) override;
  bool GetClipboardData(const AnsiString& format, std::string& data) override;
  bool SetClipboardData(const AnsiString& format, const std::string& data) override;
  bool MessageBeep(UINT type) override;
  bool HasDisplay() override;
};

// A path typed into a field (a property row that names a file or folder),
// taken by the one judgement of names from outside (TUserPath): a name the
// program's texts cannot hold as typed, which would become another with "?"
// in its letters' places, or one with a blank at its start or end, is
// refused in a box that names it (false); else `path` is the text as typed.
// Nothing typed is taken as nothing.
bool TypedPath(const QString& typed, AnsiString& path);

// Ends every open modal dialog with its cancel answer: a box with the button
// MessageBoxCancelAnswer names, any other dialog rejected.
void CancelOpenDialogs();

// Qt's file-dialog filter ("Text files (*.txt);;All files (*)") from a VCL
// one ("Text files (*.txt)|*.txt|All files|*.*"); the patterns come from the
// second half of each pair, whatever the description says.
AnsiString QtFilterFromVcl(const AnsiString& filter);
