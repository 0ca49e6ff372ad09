// Everything the model code needs of the user interface: message boxes, file
// dialogs, clipboard and sound. The GUI installs its implementation at start-up;
// without one a headless implementation answers every box with its default
// button and prints it to stderr. Tests install TScriptedUiServices.
#pragma once

#include "sys/WinTypes.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

// Buttons (the low four bits of the style).
constexpr UINT MB_OK = 0x00000000;
constexpr UINT MB_OKCANCEL = 0x00000001;
constexpr UINT MB_ABORTRETRYIGNORE = 0x00000002;
constexpr UINT MB_YESNOCANCEL = 0x00000003;
constexpr UINT MB_YESNO = 0x00000004;
constexpr UINT MB_RETRYCANCEL = 0x00000005;
constexpr UINT MB_TYPEMASK = 0x0000000F;
// Icons.
constexpr UINT MB_ICONHAND = 0x00000010;
constexpr UINT MB_ICONERROR = MB_ICONHAND;
constexpr UINT MB_ICONSTOP = MB_ICONHAND;
constexpr UINT MB_ICONQUESTION = 0x00000020;
constexpr UINT MB_ICONEXCLAMATION = 0x00000030;
constexpr UINT MB_ICONWARNING = MB_ICONEXCLAMATION;
constexpr UINT MB_ICONASTERISK = 0x00000040;
constexpr UINT MB_ICONINFORMATION = MB_ICONASTERISK;
constexpr UINT MB_ICONMASK = 0x000000F0;
// Default button.
constexpr UINT MB_DEFBUTTON1 = 0x00000000;
constexpr UINT MB_DEFBUTTON2 = 0x00000100;
constexpr UINT MB_DEFBUTTON3 = 0x00000200;
constexpr UINT MB_DEFMASK = 0x00000F00;
// Modality and placement.
constexpr UINT MB_APPLMODAL = 0x00000000;
constexpr UINT MB_SYSTEMMODAL = 0x00001000;
constexpr UINT MB_TASKMODAL = 0x00002000;
constexpr UINT MB_SETFOREGROUND = 0x00010000;
constexpr UINT MB_TOPMOST = 0x00040000;

// Answers.
constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDABORT = 3;
constexpr int IDRETRY = 4;
constexpr int IDIGNORE = 5;
constexpr int IDYES = 6;
constexpr int IDNO = 7;

// MessageBeep's types besides the MB_ICON* values.
constexpr UINT MB_SIMPLEBEEP = 0xFFFFFFFFu;

// The buttons a style shows, in order, and the one answered by default.
std::vector<int> MessageBoxButtons(UINT style);
int MessageBoxDefaultAnswer(UINT style);
// The button that backs out of a box: Cancel, else No, else Abort, else its
// one OK.
int MessageBoxCancelAnswer(UINT style);

// Set when the program is told to end (SIGTERM, SIGINT): nobody is left to
// answer, so every box from then on answers its cancelling button at once,
// unseen, and dialogs and modal forms are cancelled. Never cleared in the
// program; tests clear it.
void SetTerminationRequested(bool on);
bool TerminationRequested();

// Every wait the program's end meets is cut within this much of the end's
// start, whatever the work waited for does: the end keeps its own time.
constexpr int kEndingBoundMs = 2000;
// The end has begun: an ending request (SetTerminationRequested(true) marks
// it), or a close that nobody answers and nothing can turn down. The first
// call counts; safe in a signal handler.
void MarkEndingBegun();
bool EndingBegun();
// What is left of kEndingBoundMs since then, never below 0; all of it
// while no end has begun.
int EndingMsLeft();
// What is left of the part of the bound a script is given to stop (the
// first half): the rest is the end's own, to keep the work and exit.
int ScriptStopMsLeft();

// Every file dialog the program shows, one for each place that asks the
// user for a file or folder. A dialog's options name it (they have no other
// constructor), so a dialog added later takes its place here, and the
// dialogs' window tests, which draw their rows from kFileDialogs, fail until
// it has a row: the name it comes back with reaches the disk as chosen, or
// is refused by name.
enum class TFileDialog {
  // The record of a box, a font or a text asked (TUiCall), which is none.
  None = -1,
  ProjectOpen,          // File > Open project
  ProjectNew,           // a new project's file, where no form describes it
  ProjectSaveAs,        // File > Save project as
  NewProjectLocation,   // the new-project form's folder
  PackedProject,        // the project packed or unpacked
  ProjectDelete,        // the project to delete
  LegacyImportSource,   // the older environment's project to import
  LegacyImportTarget,   // the project it becomes
  SourcePageOpen,       // a text page's Open (the Lua page, documents)
  SourcePageSaveAs,     // a text page's Save as
  GridCsvImport,        // a grid's rows read from a CSV file
  GridCsvExport,        // a grid's rows written to one
  ScriptOpen,           // FileDialog(1, ...) of a script
  ScriptSave,           // FileDialog(2, ...) of a script
  ScriptFolder,         // DirDialog of a script
  ScriptFile,           // the script a command runs or packs
  ScriptItemFile,       // the file a project's script item stands for
  HelpFolder,           // the preferences' local help folder
  RepositoryFolder,     // the preferences' library repository
  RepositorySelect,     // the repository a command selects
  LibraryFile,          // a library packed or unpacked
  LibraryImport,        // an external library imported
  LibraryExport,        // an external library exported
  MonitorImport,        // a register monitor read
  MonitorExport,        // a register monitor written
  CodeFile,             // the code file Load code file sends
  FirmwareFile,         // a firmware image to send
  FirmwareImageSource,  // the code a firmware image is made of
  FirmwareImageTarget,  // the firmware image made
  TerminalSendFile,     // the file the ASCII terminal sends
  DocumentationExport,  // an item's documentation written
};

struct TFileDialogEntry {
  TFileDialog Dialog;
  const char* Name;
};
// Every member of TFileDialog, with its name, in order.
extern const TFileDialogEntry kFileDialogs[31];
const char* FileDialogName(TFileDialog dialog);

struct TFileDialogOptions {
  explicit TFileDialogOptions(TFileDialog dialog) : Dialog(dialog) {}
  TFileDialog Dialog;         // which of the program's dialogs this is
  AnsiString Title;
  AnsiString Filter;          // VCL syntax: "Text files (*.txt)|*.txt|All files|*.*"
  int FilterIndex = 1;        // 1-based, as in the VCL
  AnsiString DefaultExt;      // without the dot; added when the name has none
  AnsiString InitialDir;
  AnsiString FileName;        // proposed name
  bool MultiSelect = false;
  bool FileMustExist = false;
  bool OverwritePrompt = false;
  // Folder choosers: offer no way to make a folder, only to pick one.
  bool NoNewFolder = false;
};

class IUiServices {
 public:
  virtual ~IUiServices() = default;

  // Returns IDOK, IDCANCEL, ... as MessageBox does.
  virtual int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) = 0;

  // True with the chosen name(s); false when cancelled. With MultiSelect and a
  // non-null `fileNames` every chosen name is stored there and `fileName` is the first.
  virtual bool OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                              std::vector<AnsiString>* fileNames = nullptr) = 0;
  virtual bool SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) = 0;
  virtual bool SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) = 0;
  // The platform's colour chooser preset with `color` (0x00BBGGRR); false
  // (colour untouched) when cancelled or when there is no chooser.
  virtual bool ChooseColor(std::uint32_t& color);
  // The platform's font chooser preset with a font text ("F:bold,italic,
  // underline,strikeout,colour,size,face"); `effects` offers colour and lines.
  // False (text untouched) when cancelled or when there is no chooser.
  virtual bool ChooseFont(AnsiString& fontText, bool effects);
  // A modal input box with an edit field preset with `text`; true with the
  // edited text after OK, false (text untouched) when cancelled or when there
  // is no screen. `text` is UTF-8 both ways, as a script's strings are: what
  // the user types reaches the script letter for letter, never with "?" for
  // a letter the program's texts cannot hold (a name typed there would name
  // another file).
  virtual bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& text);

  virtual AnsiString GetClipboardText() = 0;
  virtual bool SetClipboardText(const AnsiString& text) = 0;
  // Data by format name (a MIME type such as "application/x-orvanta-items").
  virtual bool GetClipboardData(const AnsiString& format, std::string& data) = 0;
  virtual bool SetClipboardData(const AnsiString& format, const std::string& data) = 0;

  virtual bool MessageBeep(UINT type) = 0;
  virtual bool PlaySoundFile(const AnsiString& fileName) = 0;

  // False when there is no screen to show a box on.
  virtual bool HasDisplay() = 0;
};

// The installed implementation, or the headless one.
IUiServices& UiServices();
// Installs `services` (not owned; nullptr restores the headless one).
void SetUiServices(IUiServices* services);

// No screen: boxes answer their default button and go to stderr, dialogs are
// cancelled, the clipboard lives in the process.
class THeadlessUiServices : public IUiServices {
 public:
  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override;
  bool OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                      std::vector<AnsiString>* fileNames = nullptr) override;
  bool SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) override;
  bool SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) override;
  AnsiString GetClipboardText() override;
  bool SetClipboardText(const AnsiString& text) override;
  bool GetClipboardData(const AnsiString& format, std::string& data) override;
  bool SetClipboardData(const AnsiString& format, const std::string& data) override;
  bool MessageBeep(UINT type) override;
  bool PlaySoundFile(const AnsiString& fileName) override;
  bool HasDisplay() override { return false; }

 protected:
  std::mutex mutex_;
  std::vector<std::pair<AnsiString, std::string>> clipboard_;
};

enum class TUiCallKind { MessageBox, OpenFile, SaveFile, SelectFolder, GetClipboard, SetClipboard, Beep, PlaySound, ChooseColor, ChooseFont, InputQuery };

struct TUiCall {
  TUiCallKind Kind;
  AnsiString Text;      // box text, dialog title, clipboard text, sound file
  AnsiString Caption;   // box caption, dialog filter, clipboard format
  UINT Style = 0;       // box style, beep type
  int Answer = 0;       // what the box answered, 1 when a dialog was accepted
  // What a dialog was opened with; a box or the clipboard has none of its own.
  TFileDialogOptions Options{TFileDialog::None};
};

// For tests: answers from a queue and a record of every call. With the queue
// empty a box answers its default button and a dialog is cancelled.
class TScriptedUiServices : public THeadlessUiServices {
 public:
  void QueueAnswer(int id);                       // the next box's answer
  // The program is told to end while the next box is open: the box answers
  // as an ending makes it answer (MessageBoxCancelAnswer).
  void QueueEnding();
  void QueueFileName(const AnsiString& name);     // the next dialog's choice
  void QueueFileNames(const std::vector<AnsiString>& names);   // a multi-select choice
  void QueueCancel();                             // the next dialog is cancelled
  void QueueColor(std::uint32_t color);           // the next colour chooser's choice
  void SetHasDisplay(bool value) { display_ = value; }

  std::vector<TUiCall> Calls() const;
  std::size_t PendingAnswers() const;
  void Clear();

  int MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) override;
  bool OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                      std::vector<AnsiString>* fileNames = nullptr) override;
  bool SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) override;
  bool SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) override;
  bool ChooseColor(std::uint32_t& color) override;
  // Answers from the dialog queue: QueueFileName holds the chosen font text.
  bool ChooseFont(AnsiString& fontText, bool effects) override;
  // Answers from the dialog queue: QueueFileName holds the entered text.
  bool InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& text) override;
  AnsiString GetClipboardText() override;
  bool SetClipboardText(const AnsiString& text) override;
  bool MessageBeep(UINT type) override;
  bool PlaySoundFile(const AnsiString& fileName) override;
  bool HasDisplay() override { return display_; }

 private:
  struct Entry {
    bool IsBox;
    int Answer;          // box answer
    bool Accept;         // dialog accepted
    std::vector<AnsiString> Names;
    bool IsColor = false;
    std::uint32_t Color = 0;
    bool Ending = false;
  };
  bool NextDialog(TUiCallKind kind, const TFileDialogOptions& options, std::vector<AnsiString>& names);
  void Record(TUiCall call);

  mutable std::mutex scriptMutex_;
  std::deque<Entry> queue_;
  std::vector<TUiCall> calls_;
  bool display_ = false;
};
