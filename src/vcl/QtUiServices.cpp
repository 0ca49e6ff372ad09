#include "vcl/QtUiServices.h"

#include <QApplication>
#include <QClipboard>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QThread>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "core/UserPath.h"
#include "sys/Encoding.h"
#include "sys/Thread.h"
#include "vcl/FontText.h"
#include "vcl/Graphics.h"
#include "vcl/ModalScope.h"
#include "vcl/QtText.h"

namespace {

// Widgets live on the GUI thread; a worker's request waits there for its turn.
template <class F>
void OnGuiThread(F&& fn) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app || QThread::currentThread() == app->thread())
    fn();
  else
    TThread::Synchronize(nullptr, std::function<void()>(fn));
}

QMessageBox::StandardButton QtButton(int id) {
  switch (id) {
    case IDOK: return QMessageBox::Ok;
    case IDCANCEL: return QMessageBox::Cancel;
    case IDABORT: return QMessageBox::Abort;
    case IDRETRY: return QMessageBox::Retry;
    case IDIGNORE: return QMessageBox::Ignore;
    case IDYES: return QMessageBox::Yes;
    case IDNO: return QMessageBox::No;
    default: return QMessageBox::NoButton;
  }
}

QMessageBox::Icon QtIcon(UINT style) {
  switch (style & MB_ICONMASK) {
    case MB_ICONHAND: return QMessageBox::Critical;
    case MB_ICONQUESTION: return QMessageBox::Question;
    case MB_ICONEXCLAMATION: return QMessageBox::Warning;
    case MB_ICONASTERISK: return QMessageBox::Information;
    default: return QMessageBox::NoIcon;
  }
}

QWidget* ActiveWindow() { return QApplication::activeWindow(); }

bool OnOffscreenPlatform() { return QGuiApplication::platformName() == QLatin1String("offscreen"); }

// Boxes and dialogs can be answered: there is a screen (or a test stands in
// for one) and the program has not been told to end.
bool Answerable(IUiServices& services) { return !TerminationRequested() && services.HasDisplay(); }

constexpr MessageId kChoiceNotMadeHidden = 39476;

// A hidden run cancels every dialog unseen: it says which choice was not
// made, so that the failure that follows is not left unexplained.
void SayNotShownHidden(const AnsiString& title, const AnsiString& what) {
  if (RunsHeadless() && !TerminationRequested()) WriteStderrLine(MessageTextWith(kChoiceNotMadeHidden, {title, what}));
}

void SayNotShownHidden(const TFileDialogOptions& options) {
  SayNotShownHidden(options.Title, options.Filter.empty() ? options.InitialDir : QtFilterFromVcl(options.Filter));
}

void PrepareDialog(QFileDialog& dlg, const TFileDialogOptions& options) {
  // Named by its place in the program: the dialogs' tests find each one.
  dlg.setObjectName(QString::fromLatin1(FileDialogName(options.Dialog)));
  if (!options.Title.empty()) dlg.setWindowTitle(AnsiToQString(options.Title));
  if (!options.InitialDir.empty()) dlg.setDirectory(AnsiPathToQString(options.InitialDir));
  if (!options.FileName.empty()) dlg.selectFile(AnsiPathToQString(options.FileName));
  if (!options.DefaultExt.empty()) dlg.setDefaultSuffix(AnsiToQString(options.DefaultExt));
  if (!options.Filter.empty()) {
    QStringList filters = AnsiToQString(QtFilterFromVcl(options.Filter)).split(QStringLiteral(";;"));
    dlg.setNameFilters(filters);
    int index = options.FilterIndex - 1;
    if (index >= 0 && index < filters.size()) dlg.selectNameFilter(filters[index]);
  }
}

// The names chosen in a dialog as the program's paths, by the one road a
// name from outside becomes one (TUserPath::OfChosen): a name the program
// cannot hold as chosen (a letter outside Windows-1252, which would become
// "?" and so another file, a backslash, a blank at a name's end) is refused
// in a box that names it, and false sends the user back to the dialog.
bool ChosenPaths(const QStringList& chosen, std::vector<AnsiString>& paths) {
  paths.clear();
  for (const QString& name : chosen) {
    const QByteArray os = name.toUtf8();
    const TUserPath path = TUserPath::OfChosen(std::string(os.constData(), static_cast<std::size_t>(os.size())));
    if (!path.Named()) {
      ShowMessageBox(path.Said(), mkERW, 0);
      return false;
    }
    paths.push_back(path.Path());
  }
  return !paths.empty();
}

// The dialog until the user gives names the program can hold, or backs out.
bool RunUntilHeld(QFileDialog& dlg, std::vector<AnsiString>& paths) {
  while (!TerminationRequested() && dlg.exec() == QDialog::Accepted)
    if (ChosenPaths(dlg.selectedFiles(), paths)) return true;
  return false;
}

}  // namespace

bool TypedPath(const QString& typed, AnsiString& path) {
  path.clear();
  if (typed.isEmpty()) return true;
  const QByteArray given = typed.toUtf8();
  const TUserPath judged = TUserPath::OfUtf8(std::string(given.constData(), static_cast<std::size_t>(given.size())));
  if (!judged.Named()) {
    ShowMessageBox(judged.Said(), mkERW, 0);
    return false;
  }
  // As typed: the row keeps what the user wrote (a relative name, a
  // template of a search path), judged.
  path = Utf8ToAnsi(std::string(given.constData(), static_cast<std::size_t>(given.size())));
  return true;
}

AnsiString QtFilterFromVcl(const AnsiString& filter) {
  std::vector<AnsiString> parts;
  size_t start = 0;
  while (start <= filter.size()) {
    size_t bar = filter.find('|', start);
    if (bar == AnsiString::npos) bar = filter.size();
    parts.push_back(filter.substr(start, bar - start));
    start = bar + 1;
  }
  AnsiString out;
  for (size_t i = 0; i + 1 < parts.size(); i += 2) {
    AnsiString desc = parts[i];
    // Qt reads the patterns from the trailing parentheses; drop the ones the
    // description may already show so they are not doubled.
    if (!desc.empty() && desc.back() == ')') {
      size_t open = desc.rfind('(');
      if (open != AnsiString::npos) desc.erase(open);
      while (!desc.empty() && desc.back() == ' ') desc.pop_back();
    }
    AnsiString patterns;
    size_t p = 0;
    const AnsiString& src = parts[i + 1];
    while (p <= src.size()) {
      size_t semi = src.find(';', p);
      if (semi == AnsiString::npos) semi = src.size();
      AnsiString pat = src.substr(p, semi - p);
      while (!pat.empty() && pat.front() == ' ') pat.erase(0, 1);
      while (!pat.empty() && pat.back() == ' ') pat.pop_back();
      if (pat == "*.*") pat = "*";
      if (!pat.empty()) patterns += (patterns.empty() ? "" : " ") + pat;
      p = semi + 1;
    }
    if (patterns.empty()) patterns = "*";
    if (!out.empty()) out += ";;";
    out += (desc.empty() ? patterns : desc) + " (" + patterns + ")";
  }
  return out;
}

bool TQtUiServices::HasDisplay() {
  // A run started hidden has nobody to answer, whatever the platform shows.
  if (RunsHeadless()) return false;
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
  const QString platform = QGuiApplication::platformName();
  if (platform == QLatin1String("offscreen")) {
    const char* boxes = std::getenv(kOffscreenBoxesVariable);
    return boxes && *boxes && std::strcmp(boxes, "0") != 0;
  }
  return platform != QLatin1String("minimal");
}

int TQtUiServices::MessageBox(const AnsiString& text, const AnsiString& caption, UINT style) {
  if (TerminationRequested()) return MessageBoxCancelAnswer(style);
  if (!HasDisplay()) return THeadlessUiServices::MessageBox(text, caption, style);
  // Nobody sees a box of the offscreen platform: whoever waits for the
  // program learns from stderr what it waits for.
  if (OnOffscreenPlatform())
    std::fprintf(stderr, "[%s] %s -> waiting for an answer\n", AnsiToShownUtf8(caption).c_str(),
                 AnsiToShownUtf8(text).c_str());
  int answer = MessageBoxDefaultAnswer(style);
  OnGuiThread([&] {
    TModalScope scope;
    QMessageBox box(QtIcon(style), AnsiToQString(caption), AnsiToQString(text), QMessageBox::NoButton,
                    ActiveWindow());
    const std::vector<int> ids = MessageBoxButtons(style);
    std::vector<std::pair<QPushButton*, int>> buttons;
    for (int id : ids) buttons.emplace_back(box.addButton(QtButton(id)), id);
    for (auto& [button, id] : buttons) {
      if (id == answer) box.setDefaultButton(button);
      // Escape and the close box mean Cancel where there is one, OK on a lone OK,
      // and nothing on boxes that must be answered.
      if (id == IDCANCEL || (ids.size() == 1 && id == IDOK)) box.setEscapeButton(button);
    }
    box.exec();
    for (auto& [button, id] : buttons)
      if (box.clickedButton() == button) answer = id;
  });
  return answer;
}

bool TQtUiServices::OpenFileDialog(const TFileDialogOptions& options, AnsiString& fileName,
                                   std::vector<AnsiString>* fileNames) {
  if (!Answerable(*this)) {
    SayNotShownHidden(options);
    return THeadlessUiServices::OpenFileDialog(options, fileName, fileNames);
  }
  bool ok = false;
  OnGuiThread([&] {
    TModalScope scope;
    QFileDialog dlg(ActiveWindow());
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setFileMode(options.MultiSelect ? QFileDialog::ExistingFiles
                    : options.FileMustExist ? QFileDialog::ExistingFile
                                            : QFileDialog::AnyFile);
    PrepareDialog(dlg, options);
    std::vector<AnsiString> chosen;
    if (!RunUntilHeld(dlg, chosen)) return;
    fileName = chosen.front();
    if (fileNames) *fileNames = chosen;
    ok = true;
  });
  return ok;
}

bool TQtUiServices::SaveFileDialog(const TFileDialogOptions& options, AnsiString& fileName) {
  if (!Answerable(*this)) {
    SayNotShownHidden(options);
    return THeadlessUiServices::SaveFileDialog(options, fileName);
  }
  bool ok = false;
  OnGuiThread([&] {
    TModalScope scope;
    QFileDialog dlg(ActiveWindow());
    dlg.setAcceptMode(QFileDialog::AcceptSave);
    dlg.setFileMode(QFileDialog::AnyFile);
    if (!options.OverwritePrompt) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    PrepareDialog(dlg, options);
    std::vector<AnsiString> chosen;
    if (!RunUntilHeld(dlg, chosen)) return;
    fileName = chosen.front();
    ok = true;
  });
  return ok;
}

bool TQtUiServices::SelectFolderDialog(const TFileDialogOptions& options, AnsiString& folder) {
  if (!Answerable(*this)) {
    SayNotShownHidden(options);
    return THeadlessUiServices::SelectFolderDialog(options, folder);
  }
  bool ok = false;
  OnGuiThread([&] {
    TModalScope scope;
    QFileDialog dlg(ActiveWindow());
    dlg.setObjectName(QString::fromLatin1(FileDialogName(options.Dialog)));
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    if (options.NoNewFolder) {
      // The platform's own chooser may offer a new folder whatever it is told.
      dlg.setOption(QFileDialog::DontUseNativeDialog, true);
      dlg.setOption(QFileDialog::ReadOnly, true);
      if (auto* make = dlg.findChild<QWidget*>(QStringLiteral("newFolderButton"))) make->hide();
    }
    if (!options.Title.empty()) dlg.setWindowTitle(AnsiToQString(options.Title));
    QString start = AnsiPathToQString(options.InitialDir.empty() ? folder : options.InitialDir);
    if (!start.isEmpty()) dlg.setDirectory(start);
    std::vector<AnsiString> chosen;
    if (!RunUntilHeld(dlg, chosen)) return;
    folder = chosen.front();
    ok = true;
  });
  return ok;
}

bool TQtUiServices::ChooseColor(std::uint32_t& color) {
  if (!Answerable(*this)) return false;
  bool ok = false;
  OnGuiThread([&] {
    TModalScope scope;
    QColorDialog dlg(QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF), ActiveWindow());
    if (dlg.exec() != QDialog::Accepted) return;
    const QColor c = dlg.selectedColor();
    color = static_cast<std::uint32_t>(c.red()) | (static_cast<std::uint32_t>(c.green()) << 8) |
            (static_cast<std::uint32_t>(c.blue()) << 16);
    ok = true;
  });
  return ok;
}

bool TQtUiServices::InputQuery(const AnsiString& caption, const AnsiString& prompt, AnsiString& text) {
  if (!Answerable(*this)) {
    SayNotShownHidden(caption, prompt);
    return false;
  }
  bool ok = false;
  OnGuiThread([&] {
    TModalScope scope;
    QInputDialog dlg(ActiveWindow());
    dlg.setInputMode(QInputDialog::TextInput);
    dlg.setWindowTitle(AnsiToQString(caption));
    dlg.setLabelText(AnsiToQString(prompt));
    dlg.setTextValue(QString::fromStdString(text));
    if (dlg.exec() != QDialog::Accepted) return;
    const QByteArray typed = dlg.textValue().toUtf8();
    text.assign(typed.constData(), static_cast<std::size_t>(typed.size()));
    ok = true;
  });
  return ok;
}

bool TQtUiServices::ChooseFont(AnsiString& fontText, bool effects) {
  if (!Answerable(*this)) return false;
  bool ok = false;
  OnGuiThread([&] {
    TModalScope scope;
    TFont font;
    TextToFont(font, fontText);  // an unreadable text presets the default font
    QFont preset(AnsiToQString(font.Name), font.Size);
    preset.setBold(font.Style & fsBold);
    preset.setItalic(font.Style & fsItalic);
    preset.setUnderline(font.Style & fsUnderline);
    preset.setStrikeOut(font.Style & fsStrikeOut);
    QFontDialog dlg(preset, ActiveWindow());
    if (dlg.exec() != QDialog::Accepted) return;
    const QFont chosen = dlg.selectedFont();
    font.Name = QStringToAnsi(chosen.family());
    font.Size = chosen.pointSize() > 0 ? chosen.pointSize() : font.Size;
    TFontStyles style = 0;
    if (chosen.bold()) style |= fsBold;
    if (chosen.italic()) style |= fsItalic;
    // Without effects the chooser leaves lines and colour as they were.
    if (effects ? chosen.underline() : (font.Style & fsUnderline) != 0) style |= fsUnderline;
    if (effects ? chosen.strikeOut() : (font.Style & fsStrikeOut) != 0) style |= fsStrikeOut;
    font.Style = style;
    fontText = FontToText(font);
    ok = true;
  });
  return ok;
}

void CancelOpenDialogs() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* dialog = qobject_cast<QDialog*>(window);
    if (!dialog || !dialog->isVisible() || !dialog->isModal()) continue;
    if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
      // The same button MessageBoxCancelAnswer names for the box's style.
      QAbstractButton* back = nullptr;
      for (QMessageBox::StandardButton b : {QMessageBox::Cancel, QMessageBox::No, QMessageBox::Abort, QMessageBox::Ok})
        if (!back) back = box->button(b);
      if (back) {
        back->click();
        continue;
      }
    }
    dialog->reject();
  }
}

AnsiString TQtUiServices::GetClipboardText() {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return THeadlessUiServices::GetClipboardText();
  AnsiString text;
  OnGuiThread([&] { text = QStringToKeptAnsi(QGuiApplication::clipboard()->text()); });
  return text;
}

bool TQtUiServices::SetClipboardText(const AnsiString& text) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return THeadlessUiServices::SetClipboardText(text);
  OnGuiThread([&] { QGuiApplication::clipboard()->setText(AnsiToQString(text)); });
  return true;
}

bool TQtUiServices::GetClipboardData(const AnsiString& format, std::string& data) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return THeadlessUiServices::GetClipboardData(format, data);
  bool found = false;
  OnGuiThread([&] {
    const QMimeData* mime = QGuiApplication::clipboard()->mimeData();
    const QString fmt = QString::fromLatin1(format.c_str());
    if (!mime || !mime->hasFormat(fmt)) return;
    QByteArray bytes = mime->data(fmt);
    data.assign(bytes.constData(), static_cast<size_t>(bytes.size()));
    found = true;
  });
  return found;
}

bool TQtUiServices::SetClipboardData(const AnsiString& format, const std::string& data) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
    return THeadlessUiServices::SetClipboardData(format, data);
  OnGuiThread([&] {
    auto* mime = new QMimeData;
    mime->setData(QString::fromLatin1(format.c_str()), QByteArray(data.data(), static_cast<qsizetype>(data.size())));
    QGuiApplication::clipboard()->setMimeData(mime);  // the clipboard takes it
  });
  return true;
}

bool TQtUiServices::MessageBeep(UINT type) {
  if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return THeadlessUiServices::MessageBeep(type);
  OnGuiThread([] { QApplication::beep(); });
  return true;
}
