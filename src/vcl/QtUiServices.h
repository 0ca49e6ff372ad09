// The user-interface services of the GUI program: Qt message boxes, file
// dialogs, clipboard and beep. Without a display (offscreen or minimal
// platform) boxes answer their default button unseen and dialogs are
// cancelled, so headless runs never block.
#pragma once

#include "sys/UiServices.h"

class TQtUiServices : public THeadlessUiServices {
 public:
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override;
  bool OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                      std::vector<AnsiString>* fileNames = nullptr) override;
  bool SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) override;
  bool SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) override;
  bool ChooseColor(std::uint32_t& color) override;
  bool ChooseFont(AnsiString& fontText, bool effects) override;
  AnsiString GetClipboardText() override;
  bool SetClipboardText(const AnsiString& text) override;
  bool GetClipboardData(const AnsiString& format, std::string& data) override;
  bool SetClipboardData(const AnsiString& format, const std::string& data) override;
  bool MessageBeep(UINT type) override;
  bool HasDisplay() override;
};

// Qt's file-dialog filter ("Text files (*.txt);;All files (*)") from a VCL
// one ("Text files (*.txt)|*.txt|All files|*.*"); the patterns come from the
// second half of each pair, whatever the description says.
AnsiString QtFilterFromVcl(const AnsiString& filter);
