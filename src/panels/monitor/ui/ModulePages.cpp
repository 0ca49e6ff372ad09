/*
 * Holds the pages of the module diagnostic: general data, digital and analog channels, counters,
 * PWM, load cells and temperatures. Constructors lay out one row per channel from the module's
 * specification, and RefreshPage fills the rows from the I/O image that was read beforehand, so it
 * does no device access itself. Edits and boxes change the module's configuration or calibration
 * base in memory, which is then written to the device and put back when the write fails. Flags
 * such as FBuilding, FUpdating and FFilling keep changes made by the code from being taken for the
 * user's.
 */
#include "panels/monitor/ui/ModulePages.h"

#include "code_items/IOMapping.h"
#include "core/AppSupport.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "devices/DeviceLibraryItems.h"
#include "panels/monitor/CustomModule.h"
#include "panels/monitor/ModuleTables.h"
#include "panels/monitor/ModuleValues.h"
#include "sys/StringList.h"
#include "sys/SysUtils.h"
#include "ui/framework/StateIndicator.h"
#include "vcl/Grids.h"
#include "vcl/PerformanceGraph.h"
#include "vcl/ResizeWatcher.h"
#include "vcl/StdCtrls.h"

#include <QEvent>
#include <QLineEdit>
#include <QPalette>
#include <QTimer>
#include <QWidget>

#include <cstring>
#include <iterator>

namespace {

constexpr int kNoProjectMapping = 38031;
constexpr int kLampHintIn = 38188;
constexpr int kLampHintOut = 38189;
constexpr int kOutputRange = 38940;
constexpr int kPwmRefused = 38941;
constexpr int kDone = 0;

// One colour per channel's trend line (0x00BBGGRR).
constexpr TColor kTrendColors[] = {0x0000FF, 0x00FF00, 0xFF8000, 0x00FFFF, 0xFF00FF, 0xFFFF00, 0x8080FF, 0xFFFFFF};

constexpr unsigned kLampWhite = 29, kLampGray = 31, kLampGreen = 32, kLampRed = 33;

// One source shared by the digital pages, built at first use. It is returned by reference so that
// SetSlotVarsSource can replace it.
TSlotVarsSource& SlotVars() {
  static TSlotVarsSource source = [](TStrings* list, int kind, int slot) {
    return TIOMapping::GetSlotChannelVars(list, kind, slot);
  };
  return source;
}

// A missing module or specification counts as zero channels, so callers build no rows for it.
int CountOf(const TCustomModule* m, const char* type) {
  return m && m->ModuleSpec ? m->ModuleSpec->CountChannelsOfType(type) : 0;
}

int OffsetOf(const TCustomModule* m, const char* type) {
  return m && m->ModuleSpec ? m->ModuleSpec->CalcIoOffset(type) : -1;
}

// Calls `action` on a double click of the control's widget.
class DoubleClickFilter : public QObject {
public:
  // The parent passed in is the watched widget itself, so the filter is deleted together with it.
  DoubleClickFilter(QObject* parent, std::function<void()> action) : QObject(parent), m_action(std::move(action)) {}
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonDblClick) {
      m_action();
      // Returning true ends the handling of the double click here; other events go on to the base
      // class.
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  std::function<void()> m_action;
};

}  // namespace

// An empty function restores the project's own mapping as the source. A digital page asks the
// source once, in its constructor, so a change shows in pages built afterwards and not in those
// already open.
void SetSlotVarsSource(TSlotVarsSource source) {
  SlotVars() = source ? std::move(source) : [](TStrings* list, int kind, int slot) {
    return TIOMapping::GetSlotChannelVars(list, kind, slot);
  };
}

// ---- the page base

TModulePage::TModulePage(TComponent* AOwner, TCustomModule* module) : TFrame(AOwner), FModule(module) {
  SetAlign(alClient);
  lbInfo = new TLabel(this);
  lbInfo->SetParent(this);
  lbInfo->SetAlign(alBottom);
  lbInfo->SetVisible(false);
}

TLabel* TModulePage::AddLabel(TWinControl* parent, int left, int top, int width, const AnsiString& caption) {
  auto* label = new TLabel(parent);
  label->SetParent(parent);
  label->SetBounds(left, top, width, 17);
  label->SetCaption(caption);
  return label;
}

void TModulePage::ShowInfo(const AnsiString& text) {
  lbInfo->SetCaption(text);
  lbInfo->SetVisible(true);
}

// Without an application support object the result is dropped silently.
void TModulePage::Report(int result) {
  if (TAppSupport* app = GetAppSupport()) app->ReportMessage(result, -1);
}

// ---- general

TfrModGeneral::TfrModGeneral(TComponent* AOwner, TCustomModule* module) : TModulePage(AOwner, module) {
  sg = new TStringGrid(this);
  sg->SetParent(this);
  sg->SetAlign(alClient);
  sg->SetColCount(2);
  // One header row and eleven data rows; this count, the table below and the loop bound of 12 must
  // change together.
  sg->SetRowCount(12);
  sg->SetFixedCols(0);
  sg->SetColWidths(0, 150);
  sg->SetColWidths(1, 247);
  sg->Options = goFixedVertLine | goFixedHorzLine | goVertLine | goHorzLine | goColSizing | goRowSelect;
  // Column 1 takes what column 0 (as the user dragged it) leaves.
  if (Widget())
    new TResizeWatcher(Widget(), [this] { sg->SetColWidths(1, std::max(0, Width() - sg->ColWidths(0) - 2)); });
  if (!module || !module->ModuleSpec) return;
  TDeviceModule* spec = module->ModuleSpec;
  AnsiString description = spec->Data.description;
  // The position in this table is the grid row. "Online" has to stay at index 5, because
  // RefreshPage writes its answer to that row by number; the other rows are filled once and do not
  // change.
  const std::pair<const char*, AnsiString> rows[] = {
      {"Item", "Descri\347\343o"},
      {"Nome", spec->Data.module_name},
      {"Identifica\347\343o", TextForCurrentLanguage(description)},
      {"Revis\343o Hardware", IntToStr(module->HardwareRevision())},
      {"Revis\343o Firmware", IntToStr(module->FirmwareRevision())},
      {"Online", ""},
      {"Entradas digitais", IntToStr(CountOf(module, "TC_DI"))},
      {"Sa\355das digitais", IntToStr(CountOf(module, "TC_DO"))},
      {"Entradas anal\363gicas", IntToStr(CountOf(module, "TC_AI"))},
      {"Sa\355das anal\363gicas", IntToStr(CountOf(module, "TC_AO"))},
      {"Contadores r\341pidos", IntToStr(CountOf(module, "TC_FCT"))},
      {"PWM\264s", IntToStr(CountOf(module, "TC_PWM"))},
  };
  for (int r = 0; r < 12; ++r) {
    sg->SetCells(0, r, rows[r].first);
    sg->SetCells(1, r, rows[r].second);
  }
}

// Shows whether the last image read succeeded; IoResult 0 is the success value.
void TfrModGeneral::RefreshPage(int) {
  if (FModule) sg->SetCells(1, 5, FModule->IoResult == 0 ? "SIM" : "N\303O");
}

// ---- digital inputs and outputs

TfrModDigital::TfrModDigital(TComponent* AOwner, TCustomModule* module, bool outputs)
    : TModulePage(AOwner, module), FOutputs(outputs) {
  AddLabel(this, 20, 11, 49, " Global ");
  AddLabel(this, 80, 11, 61, " M\363dulo  ");
  AddLabel(this, 150, 11, 51, " Nome  ");
  AddLabel(this, 270, 11, 55, " Estado ");
  AddLabel(this, 330, 11, 74, " Descri\347\343o ");
  if (!module || !module->ModuleSpec) return;
  const char* type = outputs ? "TC_DO" : "TC_DI";
  Count = CountOf(module, type);
  ImageOffset = OffsetOf(module, type);
  TStringList lines;
  // The second argument selects the listing: 1 for outputs, 0 for inputs.
  const int r = SlotVars()(&lines, outputs ? 1 : 0, module->Slot);
  // Rows are built only when the project lists exactly one line per module channel. With 8
  // channels and 7 lines the page shows the message and no lamps, since the lines could not be
  // matched one to one.
  if (lines.Count() != Count) {
    ShowInfo(GetMessageText(kNoProjectMapping));
    Count = 0;
    return;
  }
  // A line goes to the row its channel names; a listing out of channel
  // order would otherwise label a lamp with another channel's variable.
  std::vector<int> lineOf(static_cast<std::size_t>(Count), -1);
  std::vector<bool> used(static_cast<std::size_t>(Count), false);
  // When the lookup failed but the line count fits, the rows are still built, with " - " and names
  // such as "DI03" as placeholders. lineOf then stays at -1, and the code below must not index
  // with it unless r is 0.
  if (r == 0) {
    for (int i = 0; i < Count; ++i) {
      const int channel = modval::ChannelLineChannel(lines.Strings(i));
      // The first line naming a channel keeps it. A repeated, negative or too high channel number
      // leaves its line unused for the second pass.
      if (channel >= 0 && channel < Count && lineOf[static_cast<std::size_t>(channel)] < 0) {
        lineOf[static_cast<std::size_t>(channel)] = i;
        used[static_cast<std::size_t>(i)] = true;
      }
    }
    int next = 0;
    for (int row = 0; row < Count; ++row) {
      if (lineOf[static_cast<std::size_t>(row)] >= 0) continue;
      while (used[static_cast<std::size_t>(next)]) ++next;
      lineOf[static_cast<std::size_t>(row)] = next;
      used[static_cast<std::size_t>(next)] = true;
    }
  }
  const char letter = outputs ? 'O' : 'I';
  for (int i = 0; i < Count; ++i) {
    const int y = 35 + 28 * i;
    AnsiString name, global, description;
    if (r == 0) modval::SplitChannelLine(lines.Strings(lineOf[static_cast<std::size_t>(i)]), name, global, description);
    Row row;
    row.GlobalLabel = AddLabel(this, 25, y + 2, 50, r == 0 ? letter + global : AnsiString(" - "));
    row.ModuleLabel = AddLabel(this, 85, y + 2, 60, Format("%s%d", {AnsiString(1, letter), i}));
    row.NameLabel = AddLabel(this, 155, y + 2, 110, r == 0 ? name : Format(outputs ? "DO%.2d" : "DI%.2d", {i}));
    row.State = new TStateIndicator(this);
    row.State->SetParent(this);
    row.State->SetBounds(285, y, 20, 20);
    row.State->SetState(kLampWhite);
    row.State->Tag = i;
    row.State->SetHint(GetMessageText(outputs ? kLampHintOut : kLampHintIn));
    row.State->SetShowHint(true);
    // Output lamps alone react to a double click; the row number is captured by value because the
    // loop variable is gone by then.
    if (outputs && row.State->Widget())
      row.State->Widget()->installEventFilter(new DoubleClickFilter(row.State->Widget(), [this, i] { ToggleOutput(i); }));
    row.DescriptionLabel = AddLabel(this, 335, y + 2, 110, r == 0 ? description : AnsiString(" - "));
    Rows.push_back(row);
  }
}

// Each channel has one byte in the image. After a failed read all lamps are white; otherwise 0 is
// red, 1 is green, and any other value, or a byte the image does not hold, is gray.
void TfrModDigital::RefreshPage(int) {
  for (int k = 0; k < static_cast<int>(Rows.size()); ++k) {
    unsigned state = kLampWhite;
    std::uint8_t b = 0;
    if (FModule && FModule->IoResult == 0) {
      if (!FModule->ImageByte(ImageOffset + k, b)) state = kLampGray;
      else state = b == 0 ? kLampRed : b == 1 ? kLampGreen : kLampGray;
    }
    Rows[static_cast<std::size_t>(k)].State->SetState(state);
  }
}

// Sends the opposite of the state in the image, 1 for 0 and 0 for 1. A failed last read or a byte
// above 1 gives no known state to invert, so nothing is sent. The lamp is not changed here; it
// follows the image at the next refresh.
void TfrModDigital::ToggleOutput(int row) {
  if (!FOutputs || !FModule || row < 0 || row >= static_cast<int>(Rows.size()) || FModule->IoResult != 0) return;
  std::uint8_t b = 0;
  if (!FModule->ImageByte(ImageOffset + row, b) || b > 1) return;
  const int result = FModule->SetDigitalOutput(static_cast<std::uint16_t>(row), static_cast<std::uint8_t>(1 - b));
  if (result != 0) Report(result);
}

// ---- analog inputs and outputs

TfrModAnalog::TfrModAnalog(TComponent* AOwner, TCustomModule* module, bool outputs)
    : TModulePage(AOwner, module), FOutputs(outputs) {
  AddLabel(this, 41, 11, 78, " Calibra\347\343o ");
  AddLabel(this, 25, 41, 36, "Canal");
  AddLabel(this, 70, 41, 33, "Valor");
  if (outputs) AddLabel(this, 185, 41, 70, "Sa\355da");
  // Outputs need room for the edit with the value to send, so their calibration columns stand 80
  // pixels further right.
  const int offsetColumn = outputs ? 265 : 185;
  AddLabel(this, offsetColumn, 41, 59, "Offset %");
  AddLabel(this, offsetColumn + 80, 41, 41, "Ganho");
  // Graph is created for inputs alone and stays null for outputs, which is why RefreshPage tests
  // it before use.
  if (!outputs) {
    AddLabel(this, 345, 41, 38, "Trend");
    Graph = new TPerformanceGraph(this);
    Graph->SetParent(this);
    Graph->SetBounds(401, 11, 300, 280);
    Graph->Minimum = -1.0;
    Graph->Maximum = 22.0;
  }
  if (!module || !module->ModuleSpec) return;
  const char* type = outputs ? "TC_AO" : "TC_AI";
  ChannelCount = CountOf(module, type);
  ImageOffset = OffsetOf(module, type);
  const modtab::CalibrationLayout* layout =
      outputs ? modtab::AnalogOutLayout(module->ModuleId) : modtab::AnalogInLayout(module->ModuleId);
  for (int i = 0; i < ChannelCount; ++i) {
    const int y = 87 + 45 * i;
    Row row;
    row.ChannelLabel = AddLabel(this, 25, y + 2, 40, Format(outputs ? "AO%d" : "AI%d", {i}));
    row.ValueText = new TStaticText(this);
    row.ValueText->SetParent(this);
    row.ValueText->SetBounds(75, y + 2, 100, 17);
    row.ValueText->SetCaption("-");
    // The tag holds the channel, by which EditKeyPress finds the row again. All three kinds of
    // edit share that handler, and it tells them apart by comparing pointers.
    auto makeEdit = [&](int left, int tag) {
      auto* edit = new TEdit(this);
      edit->SetParent(this);
      edit->SetBounds(left, y, 70, 24);
      edit->Tag = tag;
      edit->OnKeyPress = [this](TObject* s, char& k) { EditKeyPress(s, k); };
      // A user's change turns the edit red, meaning not yet sent. FFilling suppresses this while
      // the code itself sets the texts. The line edit is also the connection's context object, so
      // the connection ends with it.
      QObject::connect(edit->Edit(), &QLineEdit::textEdited, edit->Edit(), [this, edit] {
        if (!FFilling) MarkEdit(edit, true);
      });
      return edit;
    };
    if (outputs) row.ValueEdit = makeEdit(185, i);
    // Channels past the calibration base's records get no calibration edits.
    if (layout && i < layout->records) {
      row.OffsetEdit = makeEdit(offsetColumn, i);
      row.GainEdit = makeEdit(offsetColumn + 80, i);
    }
    if (!outputs) {
      row.TrendCheck = new TCheckBox(this);
      row.TrendCheck->SetParent(this);
      row.TrendCheck->SetBounds(345, y + 1, 18, 17);
      row.TrendCheck->Tag = i;
    }
    Rows.push_back(row);
  }
  FillCalibrationEdits();
  // While FBuilding is set, StoreCalibration and WriteOutputValue return 0 without doing anything,
  // so it is cleared last, when rows and texts are complete.
  FBuilding = false;
}

// Shows the stored offset as a percentage and the gain as a plain factor, both with three
// decimals. The loop stops at the layout's record count, the same limit the constructor used, so
// the edits it dereferences exist. It needs a module; the constructor calls it after checking for
// one.
void TfrModAnalog::FillCalibrationEdits() {
  FFilling = true;
  const modtab::CalibrationLayout* layout =
      FOutputs ? modtab::AnalogOutLayout(FModule->ModuleId) : modtab::AnalogInLayout(FModule->ModuleId);
  for (int i = 0; layout && i < static_cast<int>(Rows.size()) && i < layout->records; ++i) {
    Row& row = Rows[static_cast<std::size_t>(i)];
    row.OffsetEdit->SetText(
        modval::FormatFixed(modval::PercentOfOffsetCount(modtab::CalibrationOffset(FModule->CalibrationBase, *layout, i)), 3));
    row.GainEdit->SetText(modval::FormatFixed(modtab::CalibrationGain(FModule->CalibrationBase, *layout, i), 3));
  }
  FFilling = false;
}

void TfrModAnalog::RefreshPage(int) {
  if (!FModule) return;
  // Outputs are shown on the 4 to 20 range; for inputs the module's table may put its own limits
  // here.
  double low = 4.0, high = 20.0;
  if (!FOutputs) modtab::AnalogInRange(FModule->ModuleId, low, high);
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    std::int32_t raw = 0;
    // A channel takes one word, two bytes, so channel 3 is read at ImageOffset + 6. If that lies
    // outside the image the row shows an error and the loop goes on with the next channel.
    const AnsiString text = FModule->ImageWord(ImageOffset + 2 * i, raw)
                                ? modval::FormatAnalogValue(modval::avkScaled12Bit, raw, low, high)
                                : AnsiString("ERROR..");
    Rows[static_cast<std::size_t>(i)].ValueText->SetCaption(text);
    const Row& row = Rows[static_cast<std::size_t>(i)];
    // Just the ticked channels are plotted, and a raw value of -1 is left out of the trend. The
    // colours repeat after eight channels, so channel 8 is drawn in the colour of channel 0.
    if (Graph && row.TrendCheck && row.TrendCheck->Checked() && FModule->ImageWord(ImageOffset + 2 * i, raw) && raw != -1)
      Graph->DataPoint(kTrendColors[i % std::size(kTrendColors)], modval::ScaleValue(raw, 0.0, 4095.0, low, high));
  }
  if (Graph) Graph->Update();
}

// The red background is the sole record that an edit was changed; StoreCalibration relies on it,
// so a restyling of the edits must not touch this colour.
bool TfrModAnalog::Marked(TEdit* edit) {
  return edit && edit->Edit()->palette().color(QPalette::Base) == QColor(Qt::red);
}

void TfrModAnalog::MarkEdit(TEdit* edit, bool marked) {
  if (!edit) return;
  QPalette palette = edit->Edit()->palette();
  palette.setColor(QPalette::Base, marked ? QColor(Qt::red) : QColor(Qt::white));
  palette.setColor(QPalette::Text, marked ? QColor(Qt::white) : QColor(Qt::black));
  edit->Edit()->setPalette(palette);
}

// Sends the calibration of all rows at once, whichever edit was confirmed. Returns 0 when stored
// or when there is nothing to work on, -1 when the entries are not accepted, in which case neither
// module nor base has changed, and otherwise the failure of the write.
int TfrModAnalog::StoreCalibration() {
  if (FBuilding || !FModule) return 0;
  const modtab::CalibrationLayout* layout =
      FOutputs ? modtab::AnalogOutLayout(FModule->ModuleId) : modtab::AnalogInLayout(FModule->ModuleId);
  std::vector<modtab::CalibrationEntry> entries;
  for (const Row& row : Rows) {
    modtab::CalibrationEntry e;
    if (row.OffsetEdit) {
      e.offsetText = row.OffsetEdit->Text();
      e.offsetChanged = Marked(row.OffsetEdit);
      e.gainText = row.GainEdit->Text();
      e.gainChanged = Marked(row.GainEdit);
    }
    // Rows without calibration edits add an empty entry too, so an entry's index remains its
    // channel number.
    entries.push_back(e);
  }
  // The module's base takes the entries only once the module has them, so a
  // later save never sends a half-applied calibration.
  std::uint8_t copy[TCustomModule::kCalibrationBaseSize];
  std::memcpy(copy, FModule->CalibrationBase, sizeof copy);
  if (modtab::StoreCalibrationEntries(layout, copy, entries) != 0) return -1;
  std::uint8_t kept[TCustomModule::kCalibrationBaseSize];
  // WriteCalibrationBase takes no data but sends the module's own base. The new bytes therefore
  // have to be put there before the call, with the old ones kept at hand for a failure.
  std::memcpy(kept, FModule->CalibrationBase, sizeof kept);
  std::memcpy(FModule->CalibrationBase, copy, sizeof copy);
  const int result = FModule->WriteCalibrationBase();
  if (result != 0) {
    std::memcpy(FModule->CalibrationBase, kept, sizeof kept);
    return result;
  }
  // Marks go back to white after a successful write alone; after a failure the edits stay red and
  // Enter sends them again. MarkEdit ignores the null edits of rows without calibration.
  for (Row& row : Rows) {
    MarkEdit(row.OffsetEdit, false);
    MarkEdit(row.GainEdit, false);
  }
  return 0;
}

// Returns 0 when the value was written or there was nothing to write, -1 for a channel outside the
// image or a text that is no number, and kOutputRange for a value that has no output count. The
// range error is reported here already, so the caller must not report it again.
int TfrModAnalog::WriteOutputValue(int channel, const AnsiString& text) {
  if (FBuilding || !FModule || text.empty()) return 0;
  // A channel whose word lies beyond the module's image has no output to write.
  std::int32_t current = 0;
  if (channel < 0 || !FModule->ImageWord(ImageOffset + 2 * channel, current)) return -1;
  const auto value = modval::ParseNumber(text);
  if (!value) return -1;
  const auto count = modval::OutputCountOf(*value);
  if (!count) {
    Report(kOutputRange);
    return kOutputRange;
  }
  // The module addresses the output by its byte offset in the image and not by channel number:
  // with an ImageOffset of 8, channel 2 is written at 12.
  return FModule->WriteOutputWord(*count, static_cast<std::uint8_t>(ImageOffset + 2 * channel));
}

void TfrModAnalog::EditKeyPress(TObject* Sender, char& Key) {
  if (Key != '\r') return;
  // Clearing the key consumes Enter before the edit handles it.
  Key = 0;
  auto* edit = dynamic_cast<TEdit*>(Sender);
  if (!edit) return;
  const int channel = edit->Tag;
  if (channel < 0 || channel >= static_cast<int>(Rows.size())) return;
  Row& row = Rows[static_cast<std::size_t>(channel)];
  if (edit == row.ValueEdit) {
    const int result = WriteOutputValue(channel, edit->Text());
    if (result == 0) MarkEdit(edit, false);
    else if (result > 0 && result != kOutputRange) Report(result);
    return;
  }
  const int result = StoreCalibration();
  if (result > 0) Report(result);
}

// ---- counters

TfrModCounters::TfrModCounters(TComponent* AOwner, TCustomModule* module) : TModulePage(AOwner, module) {
  AddLabel(this, 41, 11, 96, " Configura\347\343o ");
  AddLabel(this, 25, 41, 100, "Canal [ A B O ]");
  AddLabel(this, 215, 41, 33, "Valor");
  AddLabel(this, 331, 41, 48, "Habilita");
  AddLabel(this, 397, 41, 39, "Quad.");
  AddLabel(this, 456, 41, 33, "Sinc.");
  if (!module || !module->ModuleSpec) return;
  // The table's limit caps the rows, even if the specification names more counters.
  CounterCount = std::min(CountOf(module, "TC_FCT"), modtab::kMaxCounters);
  CounterImageOffset = OffsetOf(module, "TC_FCT");
  for (int i = 0; i < CounterCount; ++i) {
    const int y = 87 + 45 * i;
    modtab::CounterInputs in;
    modtab::CounterInputsOf(module->ModuleId, i, in);
    Row row;
    row.CaptionLabel = AddLabel(this, 25, y + 2, 120, modtab::CounterCaption(i, in));
    row.ValueLabel = AddLabel(this, 165, y + 2, 160, "...");
    auto box = [&](int left) {
      auto* b = new TCheckBox(this);
      b->SetParent(this);
      b->SetBounds(left, y + 2, 40, 17);
      b->Tag = i;
      b->OnClick = [this](TObject* s) { CheckBoxClick(s); };
      return b;
    };
    row.EnableBox = box(345);
    row.QuadBox = box(405);
    row.SyncBox = box(465);
    Rows.push_back(row);
  }
  UpdateCheckBoxes();
  FBuilding = false;
}

void TfrModCounters::RefreshPage(int) {
  if (!FModule) return;
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    // Counters lie six bytes apart, and the first four hold the value, low word first. Counter 2
    // thus starts 12 bytes after the first one, and its high word is at 14.
    const int at = CounterImageOffset + 6 * i;
    std::int32_t lowWord = 0, highWord = 0;
    if (!FModule->ImageWord(at, lowWord) || !FModule->ImageWord(at + 2, highWord)) {
      Rows[static_cast<std::size_t>(i)].ValueLabel->SetCaption("ERROR..");
      continue;
    }
    // Joins the two words: low 0x0001 and high 0x0002 give 0x00020001, or 131073. The mask matters
    // when the low word arrives as a negative number, whose upper bits would otherwise overwrite
    // the high word. The result is signed, so high 0xFFFF with low 0xFFFF is -1.
    const auto value = static_cast<std::int32_t>((static_cast<std::uint32_t>(highWord) << 16) |
                                                 (static_cast<std::uint32_t>(lowWord) & 0xFFFF));
    Rows[static_cast<std::size_t>(i)].ValueLabel->SetCaption(modval::FormatCounterValue(value));
  }
}

// Sets the boxes from the configuration base, not from what was clicked. FUpdating makes
// CheckBoxClick return at once if setting a box raises its click event; otherwise each update
// could write to the module. A module without a counter table keeps its boxes as they are.
void TfrModCounters::UpdateCheckBoxes() {
  FUpdating = true;
  if (FModule && modtab::HasCounterTable(FModule->ModuleId)) {
    for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
      const auto boxes = modtab::CounterBoxesOf(FModule->ModuleId, i, FModule->ModuleBase, TCustomModule::kModuleBaseSize);
      Row& row = Rows[static_cast<std::size_t>(i)];
      // The quadrature box is for display and cannot be clicked on such a module, while the table
      // decides for each counter whether the sync box can.
      row.QuadBox->SetEnabled(false);
      row.EnableBox->SetChecked(boxes.enable);
      row.QuadBox->SetChecked(boxes.quad);
      row.SyncBox->SetEnabled(boxes.syncEnabled);
      row.SyncBox->SetChecked(boxes.sync);
    }
  }
  FUpdating = false;
}

// One click applies the boxes of all rows to the base and writes the whole base, so no row may be
// missing from the list.
void TfrModCounters::CheckBoxClick(TObject*) {
  if (FBuilding || FUpdating || !FModule) return;
  std::uint8_t before[TCustomModule::kModuleBaseSize];
  std::memcpy(before, FModule->ModuleBase, sizeof before);
  std::vector<modtab::CounterBoxes> boxes;
  for (const Row& row : Rows) boxes.push_back({row.EnableBox->Checked(), row.QuadBox->Checked(), row.SyncBox->Checked(), true});
  modtab::ApplyCounterBoxes(FModule->ModuleId, boxes, FModule->ModuleBase, TCustomModule::kModuleBaseSize);
  // Read back before the write, because the base may hold another combination than the one
  // clicked; the boxes then show what is really sent.
  UpdateCheckBoxes();
  const int result = FModule->WriteModuleBase();
  if (result != 0) {
    // The module keeps its old configuration; so do the base and the boxes.
    std::memcpy(FModule->ModuleBase, before, sizeof before);
    UpdateCheckBoxes();
    Report(result);
  }
}

// ---- PWM

TfrModPwms::TfrModPwms(TComponent* AOwner, TCustomModule* module) : TModulePage(AOwner, module) {
  AddLabel(this, 41, 11, 96, " Configura\347\343o ");
  AddLabel(this, 25, 41, 60, "Canal");
  AddLabel(this, 105, 41, 48, "Habilita");
  AddLabel(this, 182, 41, 67, "Freq. (Hz)");
  AddLabel(this, 272, 41, 67, "Ciclo (%)");
  if (!module || !module->ModuleSpec) return;
  // The page has room for at most ten PWM rows.
  PwmCount = std::min(CountOf(module, "TC_PWM"), 10);
  for (int i = 0; i < PwmCount; ++i) {
    const int y = 87 + 45 * i;
    const int output = std::max(0, modtab::PwmOutputOf(module->ModuleId, i));
    Row row;
    row.Caption = AddLabel(this, 25, y + 2, 70, Format("FQG%d [O%.2d]", {i, output}));
    row.EnableBox = new TCheckBox(this);
    row.EnableBox->SetParent(this);
    row.EnableBox->SetBounds(115, y + 2, 40, 17);
    row.EnableBox->Tag = i;
    row.EnableBox->OnClick = [this](TObject* s) { CheckBoxClick(s); };
    auto edit = [&](int left) {
      auto* e = new TEdit(this);
      e->SetParent(this);
      e->SetBounds(left, y, 70, 24);
      // The edits start disabled; UpdateControls opens them for channels whose output is set to
      // PWM.
      e->SetEnabled(false);
      e->Tag = i;
      e->OnKeyPress = [this](TObject* s, char& k) {
        // Enter in either edit sends frequency and duty together, since SendChannel reads both
        // from the row.
        if (k != '\r') return;
        k = 0;
        SendChannel(static_cast<TEdit*>(s)->Tag);
      };
      QObject::connect(e->Edit(), &QLineEdit::textEdited, e->Edit(), [e] {
        QPalette p = e->Edit()->palette();
        p.setColor(QPalette::Base, Qt::red);
        p.setColor(QPalette::Text, Qt::white);
        e->Edit()->setPalette(p);
      });
      return e;
    };
    row.FrequencyEdit = edit(182);
    row.DutyEdit = edit(272);
    Rows.push_back(row);
  }
  UpdateControls();
  FBuilding = false;
}

// A channel is on when the code byte of its output in the configuration base equals kPwmCode. A
// negative output number means the module has no output for it: the row shows as off, and the test
// comes first so that the base is not indexed with it.
void TfrModPwms::UpdateControls() {
  FUpdating = true;
  for (int i = 0; FModule && i < static_cast<int>(Rows.size()); ++i) {
    const int output = modtab::PwmOutputOf(FModule->ModuleId, i);
    const bool on = output >= 0 && FModule->ModuleBase[modtab::kOutputCodeBase + output] == modtab::kPwmCode;
    Row& row = Rows[static_cast<std::size_t>(i)];
    row.EnableBox->SetChecked(on);
    row.FrequencyEdit->SetEnabled(on);
    row.DutyEdit->SetEnabled(on);
  }
  FUpdating = false;
}

// Rewrites the output code of every listed channel from its box and writes the base. On failure
// the saved bytes return and UpdateControls sets the boxes back to match them.
void TfrModPwms::CheckBoxClick(TObject*) {
  if (FBuilding || FUpdating || !FModule) return;
  std::uint8_t before[TCustomModule::kModuleBaseSize];
  std::memcpy(before, FModule->ModuleBase, sizeof before);
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    const int output = modtab::PwmOutputOf(FModule->ModuleId, i);
    // Without this a negative number would change a byte in front of the output codes.
    if (output < 0) continue;
    FModule->ModuleBase[modtab::kOutputCodeBase + output] = static_cast<std::uint8_t>(
        Rows[static_cast<std::size_t>(i)].EnableBox->Checked() ? modtab::kPwmCode : modtab::kPlainOutputCode);
  }
  const int result = FModule->WriteModuleBase();
  if (result != 0) std::memcpy(FModule->ModuleBase, before, sizeof before);
  UpdateControls();
  // Success is reported here as well, unlike on the counters page, which speaks up on failure
  // alone.
  Report(result == 0 ? kDone : result);
}

// Returns 0 on success, -1 for an invalid channel or a page not ready, kPwmRefused for values that
// cannot be sent, or the module's failure. The last two have been reported already, and the edits
// keep their red mark.
int TfrModPwms::SendChannel(int channel) {
  if (FBuilding || !FModule || channel < 0 || channel >= static_cast<int>(Rows.size())) return -1;
  Row& row = Rows[static_cast<std::size_t>(channel)];
  const auto frequency = modval::ParsePwmValue(row.FrequencyEdit->Text());
  const auto duty = modval::ParsePwmValue(row.DutyEdit->Text());
  std::uint16_t f = 0, d = 0;
  // A value the module cannot take is refused here rather than sent as 0 or wrapped.
  if (!frequency || !duty || !modval::PwmTenths(*frequency, *duty, f, d)) {
    Report(kPwmRefused);
    return kPwmRefused;
  }
  // The values are held in whole tenths, so 123 becomes 12.31 here. The extra 0.01 is far below
  // one step but keeps a cut back to tenths at 123, even where the binary form of 12.3 falls
  // slightly short.
  const int result = FModule->SetPwmChannel(static_cast<std::uint16_t>(channel), f / 10.0 + 0.01, d / 10.0 + 0.01);
  if (result == 0) {
    for (Row& r : Rows)
      for (TEdit* e : {r.FrequencyEdit, r.DutyEdit}) {
        QPalette p = e->Edit()->palette();
        p.setColor(QPalette::Base, Qt::white);
        p.setColor(QPalette::Text, Qt::black);
        e->Edit()->setPalette(p);
      }
  } else {
    Report(result);
  }
  return result;
}

// ---- load cells and temperatures

namespace {
constexpr int kMeanSamples = 20;
constexpr int kLoadCellModule = 140;
constexpr int kTemperatureModule = 148;
constexpr int kCalibrationReadFailed = 35318;
constexpr int kCalibrationQuestion = 35317;
// The last record, k = 11, covers bytes 144 to 155; a thirteenth would end at 168 and pass the end
// of the base.
constexpr int kTemperatureRecords = 12;  // 12 + 12 k .. 23 + 12 k inside the 160 bytes

// Mirrors the bytes of one calibration record and is filled by memcpy. The size check guards the
// step of 12 between records: padding or a changed field type would shift each record after the
// first.
struct TemperatureRecord {
  std::int16_t rawMin, rawMax;
  float unitMin, unitMax;
};
static_assert(sizeof(TemperatureRecord) == 12);

TButton* AddButton(TWinControl* parent, int left, int top, const AnsiString& caption, int tag) {
  auto* b = new TButton(parent);
  b->SetParent(parent);
  b->SetBounds(left, top, 40, 25);
  b->SetCaption(caption);
  b->Tag = tag;
  return b;
}
}  // namespace

// Lays out the rows shared by the load cell and temperature pages. The derived constructors run
// afterwards and add their own controls to these rows, so Rows is already complete for them.
TfrModAveraged::TfrModAveraged(TComponent* AOwner, TCustomModule* module, const char* channelType)
    : TModulePage(AOwner, module) {
  if (!module || !module->ModuleSpec) return;
  ChannelCount = CountOf(module, channelType);
  InputImageOffset = OffsetOf(module, channelType);
  for (int i = 0; i < ChannelCount; ++i) {
    const int y = 87 + 45 * i;
    Row row;
    row.CaptionLabel = AddLabel(this, 25, y + 2, 40, Format("TP%d", {i}));
    row.ValueText = new TStaticText(this);
    row.ValueText->SetParent(this);
    row.ValueText->SetBounds(75, y + 2, 100, 17);
    row.ValueText->SetCaption("-");
    row.MinEdit = new TEdit(this);
    row.MinEdit->SetParent(this);
    row.MinEdit->SetBounds(185, y, 70, 24);
    row.MinEdit->SetEnabled(false);
    row.MinEdit->Tag = i;
    Rows.push_back(row);
  }
}

// Averages over ticks: each successful read adds one value until samplesLeft reaches 0, and the
// next tick shows the mean and starts over without adding its own reading. A text therefore
// changes every 21 ticks at best, a little over four seconds at 200 ms. Ticks count just while
// this page is in front, because the diagnostic refreshes no other.
void TfrModAveraged::RefreshPage(int) {
  if (!FModule) return;
  // A tick whose read failed brings no reading: the rows keep their means.
  const bool fresh = FModule->IoResult == 0;
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    Row& row = Rows[static_cast<std::size_t>(i)];
    std::int32_t value = 0;
    if (!FModule->ImageWord(InputImageOffset + 2 * i, value)) {
      row.ValueText->SetCaption("ERROR..");
      continue;
    }
    if (row.samplesLeft != 0) {
      if (fresh) {
        row.sampleSum += value;
        --row.samplesLeft;
      }
      continue;
    }
    // Integer division cuts the fraction: twenty values summing to 5019 give 250.
    const std::int32_t mean = row.sampleSum / kMeanSamples;
    row.samplesLeft = kMeanSamples;
    row.sampleSum = 0;
    row.ValueText->SetCaption(MeanText(mean));
  }
}

TfrModLoadCell::TfrModLoadCell(TComponent* AOwner, TCustomModule* module) : TfrModAveraged(AOwner, module, "TC_LC") {
  AddLabel(this, 41, 11, 78, " Calibra\347\343o ");
  AddLabel(this, 25, 41, 36, "Canal");
  AddLabel(this, 70, 41, 80, "Valor (oC)");
  AddLabel(this, 185, 41, 41, "Ganho");
  for (int i = 0; i < static_cast<int>(Rows.size()); ++i) {
    Rows[static_cast<std::size_t>(i)].MinButton = AddButton(this, 265, 87 + 45 * i, "Zero", i);
    Rows[static_cast<std::size_t>(i)].MinButton->SetEnabled(false);
  }
}

// Only module id 140 has a known scaling; any other gives an empty text.
AnsiString TfrModLoadCell::MeanText(std::int32_t mean) const {
  if (!FModule || FModule->ModuleId != kLoadCellModule) return {};
  return modval::FormatAnalogValue(modval::avkScaledSigned, mean, -10000.0, 10000.0);
}

TfrModTemperature::TfrModTemperature(TComponent* AOwner, TCustomModule* module)
    : TfrModAveraged(AOwner, module, "TC_TP") {
  AddLabel(this, 25, 41, 36, "Canal");
  AddLabel(this, 70, 41, 80, "Valor (oC)");
  AddLabel(this, 185, 41, 100, "UE Min. (oC)");
  AddLabel(this, 316, 41, 100, "UE Max. (oC)");
  // The question goes through a replaceable function; a message box result of 0 counts as consent.
  Confirm = [](const AnsiString& text) { return ShowMessageBox(text, mkYN2, DefaultButtonBits('2')) == 0; };
  // On this module the channel numbers used for reading start at 1, so row 0 is read as channel 1.
  if (module && module->ModuleId == kTemperatureModule) ChannelNumberOffset = 1;
  // No Min button is available at first; a row's Max point has to be stored before its Min point.
  FMinEnabled.assign(Rows.size(), false);
  for (int k = 0; k < static_cast<int>(Rows.size()); ++k) {
    Row& row = Rows[static_cast<std::size_t>(k)];
    const int y = 87 + 45 * k;
    row.MinButton = AddButton(this, 265, y, "Min", k);
    row.MaxEdit = new TEdit(this);
    row.MaxEdit->SetParent(this);
    row.MaxEdit->SetBounds(315, y, 70, 24);
    row.MaxEdit->SetEnabled(false);
    row.MaxButton = AddButton(this, 395, y, "Max", k);
    row.MinButton->OnClick = [this](TObject* s) { CalibrateButtonClick(s); };
    row.MaxButton->OnClick = [this](TObject* s) { CalibrateButtonClick(s); };
  }
  // Single shot: TakeSample restarts it after each read, so a slow read cannot be overtaken by the
  // next sample.
  FSampler = new QTimer(Widget());
  FSampler->setSingleShot(true);
  QObject::connect(FSampler, &QTimer::timeout, FSampler, [this] { TakeSample(); });
  SetButtonsEnabled(true);
  ShowRanges();
}

TfrModTemperature::~TfrModTemperature() {
  // A calibration under way ends with the page: nothing is written.
  if (FSampler) FSampler->stop();
  // -1 stands for no calibration under way.
  FSampleRow = -1;
}

AnsiString TfrModTemperature::MeanText(std::int32_t mean) const {
  if (!FModule || FModule->ModuleId != kTemperatureModule) return {};
  return modval::FormatAnalogValue(modval::avkTenths, mean, -50.0, 250.0);
}

void TfrModTemperature::ShowRanges() {
  if (!FModule || FModule->ModuleId != kTemperatureModule) return;
  for (int k = 0; k < static_cast<int>(Rows.size()) && k < kTemperatureRecords; ++k) {
    TemperatureRecord record;
    // Record k starts at byte 12 + 12 k, so row 2 reads bytes 36 to 47. Copying avoids any demand
    // on the alignment of the byte array.
    std::memcpy(&record, FModule->CalibrationBase + 12 + 12 * k, sizeof record);
    Rows[static_cast<std::size_t>(k)].MinEdit->SetText(modval::FormatFixed(record.unitMin, 0));
    Rows[static_cast<std::size_t>(k)].MaxEdit->SetText(modval::FormatFixed(record.unitMax, 0));
  }
}

// Passing true does not enable everything: Min also needs its row's FMinEnabled, so this can be
// called after each calibration without opening a Min too early.
void TfrModTemperature::SetButtonsEnabled(bool on) {
  for (int k = 0; k < static_cast<int>(Rows.size()); ++k) {
    Row& row = Rows[static_cast<std::size_t>(k)];
    // Rows past the calibration base's records have no point to calibrate.
    const bool calibratable = k < kTemperatureRecords;
    row.MaxButton->SetEnabled(on && calibratable);
    row.MinButton->SetEnabled(on && calibratable && FMinEnabled[static_cast<std::size_t>(k)]);
  }
}

// Starts a run for the row in the button's tag; comparing with the row's Max button tells which
// point is meant. The first sample is taken at once, the rest follow from the timer.
void TfrModTemperature::CalibrateButtonClick(TObject* Sender) {
  auto* button = dynamic_cast<TButton*>(Sender);
  if (!button || !FModule || Sampling()) return;
  const int row = button->Tag;
  if (row < 0 || row >= static_cast<int>(Rows.size()) || row >= kTemperatureRecords) return;
  FSampleRow = row;
  FSampleMax = button == Rows[static_cast<std::size_t>(row)].MaxButton;
  FSamplesTaken = 0;
  FSampleSum = 0;
  // One calibration at a time: the buttons wait until this one is over.
  SetButtonsEnabled(false);
  TakeSample();
}

// Takes one reading and either waits kSampleMs for the next or, after kSamples readings, finishes.
// A single failed read gives up the whole run, so a mean always rests on the full number of
// samples.
void TfrModTemperature::TakeSample() {
  if (!Sampling()) return;
  if (!FModule) {
    FSampleRow = -1;
    return;
  }
  std::int16_t value = 0;
  const int channel = ChannelNumberOffset + FSampleRow;
  if (FModule->ReadChannelValue(static_cast<std::uint16_t>(channel), value) != 0) return FinishCalibration(true);
  FSampleSum += value;
  if (++FSamplesTaken < kSamples) {
    FSampler->start(kSampleMs);
    return;
  }
  FinishCalibration(false);
}

// Ends the run in either case, which frees the buttons, and then asks before anything is stored.
// The row is saved in k first, because FSampleRow must return to -1 for a new run to start.
void TfrModTemperature::FinishCalibration(bool readFailed) {
  const int k = FSampleRow;
  FSampleRow = -1;
  SetButtonsEnabled(true);
  if (readFailed) {
    ShowMessageById(kCalibrationReadFailed);
    return;
  }
  const int degrees = FSampleMax ? 250 : -50;
  AnsiString question = GetMessageText(kCalibrationQuestion);
  // The first "%d" of the message is replaced by 250 or -50; a text without it is shown unchanged.
  const std::size_t at = question.find("%d");
  if (at != AnsiString::npos) question.replace(at, 2, IntToStr(degrees));
  // A refusal, or no Confirm function at all, discards the samples and leaves base and module as
  // they were.
  if (!Confirm || !Confirm(question)) return;
  const auto mean = static_cast<std::int16_t>(FSampleSum / kSamples);
  // The point goes into a copy; the module's base takes it once the module has it.
  std::uint8_t copy[TCustomModule::kCalibrationBaseSize];
  std::memcpy(copy, FModule->CalibrationBase, sizeof copy);
  if (FModule->ModuleId == kTemperatureModule) {
    TemperatureRecord record;
    std::memcpy(&record, copy + 12 + 12 * k, sizeof record);
    // Just the two fields of the chosen point change; the other point keeps the values copied from
    // the base. The units are the fixed calibration temperatures, 250 and -50.
    if (FSampleMax) {
      record.unitMax = 250.0f;
      record.rawMax = mean;
    } else {
      // The low point is stored divided by 1.046 and cut toward zero, so a mean of -600 becomes
      // -573; the high point is stored as read.
      record.rawMin = static_cast<std::int16_t>(mean / 1.046);
      record.unitMin = -50.0f;
    }
    std::memcpy(copy + 12 + 12 * k, &record, sizeof record);
  }
  std::uint8_t kept[TCustomModule::kCalibrationBaseSize];
  std::memcpy(kept, FModule->CalibrationBase, sizeof kept);
  // The write sends the module's own base, so the copy goes in first and the kept bytes return on
  // failure.
  std::memcpy(FModule->CalibrationBase, copy, sizeof copy);
  const int result = FModule->WriteCalibrationBase();
  if (result != 0) {
    std::memcpy(FModule->CalibrationBase, kept, sizeof kept);
    ShowMessageById(result);
    return;
  }
  // A stored Max point opens the Min button of the same row for as long as this page exists; a new
  // page starts with it closed again.
  if (FSampleMax && FModule->ModuleId == kTemperatureModule) {
    FMinEnabled[static_cast<std::size_t>(k)] = true;
    SetButtonsEnabled(true);
  }
}
