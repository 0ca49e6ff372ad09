// The pages of the module diagnostic: one for the module as a whole and one
// per channel kind. Each draws from the module object's image and bases; the
// diagnostic refreshes the page in front after every image read.
#pragma once

#include "sys/WinTypes.h"
#include "vcl/Memo.h"

#include <cstdint>
#include <functional>
#include <vector>

class TCheckBox;
class TCustomModule;
class TEdit;
class TLabel;
class TStateIndicator;
class TStaticText;
class TPerformanceGraph;
class TStringGrid;
class TStrings;

class TModulePage : public TFrame {
public:
  TModulePage(TComponent* AOwner, TCustomModule* module);
  virtual void RefreshPage(int tick) = 0;
  TCustomModule* Module() const { return FModule; }
  // The module goes before the page when the diagnostic closes.
  void ForgetModule() { FModule = nullptr; }
  TLabel* lbInfo = nullptr;

protected:
  TLabel* AddLabel(TWinControl* parent, int left, int top, int width, const AnsiString& caption);
  void ShowInfo(const AnsiString& text);
  // A failed write: its message goes to the info panel.
  static void Report(int result);
  TCustomModule* FModule;
};

// The I/O mapping's lines of a slot (name,channel,global,description): 0 or a
// message id. The project's mapping unless replaced.
using TSlotVarsSource = std::function<int(TStrings* list, int kind, int slot)>;
void SetSlotVarsSource(TSlotVarsSource source);

class TfrModGeneral : public TModulePage {
public:
  TfrModGeneral(TComponent* AOwner, TCustomModule* module);
  void RefreshPage(int tick) override;
  TStringGrid* sg = nullptr;
};

// Digital inputs (kind 0) and outputs (kind 1): one lamp per channel.
class TfrModDigital : public TModulePage {
public:
  TfrModDigital(TComponent* AOwner, TCustomModule* module, bool outputs);
  void RefreshPage(int tick) override;
  // The output of row `row` switched over, as a double click does.
  void ToggleOutput(int row);
  struct Row {
    TLabel *GlobalLabel = nullptr, *ModuleLabel = nullptr, *NameLabel = nullptr, *DescriptionLabel = nullptr;
    TStateIndicator* State = nullptr;
  };
  std::vector<Row> Rows;
  int Count = 0;
  int ImageOffset = -1;

private:
  bool FOutputs;
};

class TfrModDigitalIn : public TfrModDigital {
public:
  TfrModDigitalIn(TComponent* AOwner, TCustomModule* module) : TfrModDigital(AOwner, module, false) {}
};
class TfrModDigitalOut : public TfrModDigital {
public:
  TfrModDigitalOut(TComponent* AOwner, TCustomModule* module) : TfrModDigital(AOwner, module, true) {}
};

// Analog inputs and outputs: live values and the channels' calibration.
class TfrModAnalog : public TModulePage {
public:
  TfrModAnalog(TComponent* AOwner, TCustomModule* module, bool outputs);
  void RefreshPage(int tick) override;
  // Enter in an offset or gain edit: stores the changed rows into a copy of
  // the calibration base and writes it; the module takes the copy once the
  // write succeeded. 0, -1 (a refused text) or the write's failure.
  int StoreCalibration();
  // Enter in an output's value edit: 0, -1 (no number), 38940 (out of range) or the write's failure.
  int WriteOutputValue(int channel, const AnsiString& text);
  void FillCalibrationEdits();
  struct Row {
    TLabel* ChannelLabel = nullptr;
    TStaticText* ValueText = nullptr;
    TEdit *ValueEdit = nullptr, *OffsetEdit = nullptr, *GainEdit = nullptr;
    TCheckBox* TrendCheck = nullptr;
    bool offsetChanged = false, gainChanged = false, valueChanged = false;
  };
  std::vector<Row> Rows;
  int ChannelCount = 0;
  int ImageOffset = -1;
  // The inputs' trend, right of the rows; null on the output page.
  TPerformanceGraph* Graph = nullptr;
  // Whether the edit shows a typed text that is not stored yet.
  static bool Marked(TEdit* edit);

private:
  void EditKeyPress(TObject* Sender, char& Key);
  void MarkEdit(TEdit* edit, bool marked);
  bool FOutputs;
  bool FBuilding = true;
  bool FFilling = false;
};

class TfrModAnalogIn : public TfrModAnalog {
public:
  TfrModAnalogIn(TComponent* AOwner, TCustomModule* module) : TfrModAnalog(AOwner, module, false) {}
};
class TfrModAnalogOut : public TfrModAnalog {
public:
  TfrModAnalogOut(TComponent* AOwner, TCustomModule* module) : TfrModAnalog(AOwner, module, true) {}
};

class TfrModCounters : public TModulePage {
public:
  TfrModCounters(TComponent* AOwner, TCustomModule* module);
  void RefreshPage(int tick) override;
  // A click on a row's "Habilita" or "Sinc.": the module base follows the
  // boxes and is written; on failure both go back as they were.
  void CheckBoxClick(TObject* Sender);
  struct Row {
    TLabel *CaptionLabel = nullptr, *ValueLabel = nullptr;
    TCheckBox *EnableBox = nullptr, *QuadBox = nullptr, *SyncBox = nullptr;
  };
  std::vector<Row> Rows;
  int CounterCount = 0;
  int CounterImageOffset = -1;

private:
  void UpdateCheckBoxes();
  bool FUpdating = false;
  bool FBuilding = true;
};

class TfrModPwms : public TModulePage {
public:
  TfrModPwms(TComponent* AOwner, TCustomModule* module);
  void RefreshPage(int) override {}
  void CheckBoxClick(TObject* Sender);
  // Enter in a row's frequency or duty edit: 0, 38941 (refused) or the command's failure.
  int SendChannel(int channel);
  struct Row {
    TLabel* Caption = nullptr;
    TCheckBox* EnableBox = nullptr;
    TEdit *FrequencyEdit = nullptr, *DutyEdit = nullptr;
  };
  std::vector<Row> Rows;
  int PwmCount = 0;

private:
  void UpdateControls();
  bool FUpdating = false;
  bool FBuilding = true;
};

class TButton;
class QTimer;

// Load-cell (id 140) and temperature (id 148) inputs: each row shows the mean
// of the channel's last 20 readings, renewed every 21st refresh.
class TfrModAveraged : public TModulePage {
public:
  TfrModAveraged(TComponent* AOwner, TCustomModule* module, const char* channelType);
  void RefreshPage(int tick) override;
  struct Row {
    TLabel* CaptionLabel = nullptr;
    TStaticText* ValueText = nullptr;
    TEdit *MinEdit = nullptr, *MaxEdit = nullptr;  // the gain box on a load cell
    TButton *MinButton = nullptr, *MaxButton = nullptr;
    int samplesLeft = 0;
    std::int32_t sampleSum = 0;
  };
  std::vector<Row> Rows;
  int ChannelCount = 0;
  int InputImageOffset = -1;

protected:
  virtual AnsiString MeanText(std::int32_t mean) const = 0;
};

class TfrModLoadCell : public TfrModAveraged {
public:
  TfrModLoadCell(TComponent* AOwner, TCustomModule* module);

protected:
  AnsiString MeanText(std::int32_t mean) const override;
};

class TfrModTemperature : public TfrModAveraged {
public:
  TfrModTemperature(TComponent* AOwner, TCustomModule* module);
  ~TfrModTemperature() override;
  // A row's Min or Max button: samples the channel 50 times, 20 ms apart, on
  // a timer (the page's buttons wait meanwhile), asks, then stores the point
  // and writes the calibration base.
  void CalibrateButtonClick(TObject* Sender);
  bool Sampling() const { return FSampleRow >= 0; }
  // The question before a point is stored; true for Yes. A message box unless replaced.
  std::function<bool(const AnsiString& text)> Confirm;
  static constexpr int kSamples = 50;
  static constexpr int kSampleMs = 20;
  int ChannelNumberOffset = 0;

protected:
  AnsiString MeanText(std::int32_t mean) const override;

private:
  void ShowRanges();
  void TakeSample();
  void FinishCalibration(bool readFailed);
  void SetButtonsEnabled(bool on);
  QTimer* FSampler = nullptr;
  int FSampleRow = -1;
  bool FSampleMax = false;
  int FSamplesTaken = 0;
  std::int32_t FSampleSum = 0;
  std::vector<bool> FMinEnabled;
};
