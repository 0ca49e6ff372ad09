#include "ui/framework/AboutPanel.h"

#include <QGridLayout>
#include <QLabel>
#include <QMainWindow>

#include <memory>

#include "core/AppInfo.h"
#include "core/AppPaths.h"
#include "core/HeadlessEcho.h"
#include "core/MessageBoxes.h"
#include "core/MessageTexts.h"
#include "project/Project.h"
#include "sys/Shell.h"
#include "vcl/ComCtrls.h"
#include "vcl/ExtCtrls.h"
#include "vcl/StdCtrls.h"
#include "vcl/Translate.h"

namespace {

constexpr int kLinkFailed = 40020;

template <class T>
T* AboutControl(TComponent* owner, TWinControl* parent, const char* name, int left, int top, int width, int height,
                int tag = 0, const char* caption = nullptr) {
  auto* c = new T(owner);
  c->SetName(name);
  c->SetParent(parent);
  c->SetBounds(left, top, width, height);
  c->Tag = tag;
  if (caption) c->SetCaption(caption);
  return c;
}

AnsiString ProgramFile(const AnsiString& name) {
  AnsiString folder = GetExeFolder();
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder + name;
}

}  // namespace

TfmAboutPanel::TfmAboutPanel(TComponent* AOwner) : TForm(AOwner) {
  SetName("fmAboutPanel");
  SetBorderStyle(bsDialog);
  Position = poScreenCenter;
  if (QMainWindow* w = Window()) w->setFixedSize(574, 280);
  SetCaption("Product Info");
  Tag = 28050;

  AppLogo = AboutControl<TImage>(this, this, "AppLogo", 0, 0, 160, 280);
  AppLogo->SetAlign(alLeft);
  AppLogo->Center = true;
  PageControl1 = AboutControl<TPageControl>(this, this, "PageControl1", 160, 0, 414, 280);
  PageControl1->SetAlign(alClient);
  tbEnv = new TTabSheet(this);
  tbEnv->SetName("tbEnv");
  tbEnv->SetPageControl(PageControl1);
  tbEnv->Tag = 28055;
  tbEnv->SetCaption("Ambiente");
  LbProductName = AboutControl<TLabel>(this, tbEnv, "LbProductName", 12, 19, 357, 28);
  Label1 = AboutControl<TLabel>(this, tbEnv, "Label1", 48, 63, 56, 18, 28051, "Vers\xE3o:");
  LbVersion = AboutControl<TLabel>(this, tbEnv, "LbVersion", 109, 63, 200, 18);
  Label3 = AboutControl<TLabel>(this, tbEnv, "Label3", 15, 92, 89, 18, 28052, "Compila\xE7\xE3o:");
  LbBuilding = AboutControl<TLabel>(this, tbEnv, "LbBuilding", 109, 92, 200, 18);
  Label2 = AboutControl<TLabel>(this, tbEnv, "Label2", 29, 124, 75, 18, 28053, "Libera\xE7\xE3o:");
  LbRelease = AboutControl<TLabel>(this, tbEnv, "LbRelease", 109, 124, 200, 18);
  // The three captions and their values in one grid: each caption ends where
  // the others do and each value starts where the others do, whatever the
  // language's words and the font's widths.
  auto* facts = new QWidget(tbEnv->ClientWidget());
  facts->setGeometry(15, 58, 354, 90);
  auto* grid = new QGridLayout(facts);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setHorizontalSpacing(5);
  grid->setColumnStretch(1, 1);
  const std::pair<TLabel*, TLabel*> rows[] = {{Label1, LbVersion}, {Label3, LbBuilding}, {Label2, LbRelease}};
  for (int row = 0; row < 3; ++row) {
    rows[row].first->Label()->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    rows[row].second->Label()->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    grid->addWidget(rows[row].first->Widget(), row, 0);
    grid->addWidget(rows[row].second->Widget(), row, 1);
  }
  LbComments = AboutControl<TLabel>(this, tbEnv, "LbComments", 15, 157, 354, 20);
  Bevel1 = AboutControl<TBevel>(this, tbEnv, "Bevel1", 15, 195, 378, 10);
  Bevel1->SetShape(bsTopLine);
  LbCopyright = AboutControl<TLabel>(this, tbEnv, "LbCopyright", 16, 212, 281, 20);
  tsThanks = new TTabSheet(this);
  tsThanks->SetName("tsThanks");
  tsThanks->SetPageControl(PageControl1);
  tsThanks->Tag = 28057;
  tsThanks->SetCaption("Cr\xE9" "ditos");
  RichEdit1 = AboutControl<TRichEdit>(this, tsThanks, "RichEdit1", 8, 8, 385, 185);
  // Beyond the right edge, as the box has always had it: the link is not seen.
  UrlLabel = AboutControl<TLabel>(this, this, "UrlLabel", 644, 243, 100, 20);
  UrlLabel->OnClick = [this](TObject*) { UrlLabelClick(); };
  Button1 = AboutControl<TButton>(this, this, "Button1", 464, 232, 95, 37, 0, "Fecha");
  Button1->ModalResult = 6;
  PageControl1->SetActivePage(tbEnv);

  if (const int r = TranslateComponents(this); r != 0) ShowMessageById(r);
  SetThanksVisible(false);
}

void TfmAboutPanel::SetThanksVisible(bool visible) { tsThanks->SetTabVisible(visible); }

void TfmAboutPanel::LoadLogo(const AnsiString& fileName) { AppLogo->LoadFromFile(ProgramFile(fileName)); }

void TfmAboutPanel::LoadThanks(const AnsiString& fileName) { RichEdit1->LoadFromFile(ProgramFile(fileName)); }

void TfmAboutPanel::SetProductName(const AnsiString& text) { LbProductName->SetCaption(text); }
void TfmAboutPanel::SetVersion(const AnsiString& text) { LbVersion->SetCaption(text); }
void TfmAboutPanel::SetBuilding(const AnsiString& text) { LbBuilding->SetCaption(text); }
void TfmAboutPanel::SetRelease(const AnsiString& text) { LbRelease->SetCaption(text); }
void TfmAboutPanel::SetComments(const AnsiString& text) { LbComments->SetCaption(text); }
void TfmAboutPanel::SetCopyright(const AnsiString& text) { LbCopyright->SetCaption(text); }
void TfmAboutPanel::SetUrl(const AnsiString& text) { UrlLabel->SetCaption(text); }

void TfmAboutPanel::UrlLabelClick() {
  const AnsiString link = UrlLabel->Caption();
  if (ShellExecute(nullptr, "open", link, "", "", 1) <= 32) {
    SetMessageParam(0, link, false);
    ShowMessageById(kLinkFailed);
  }
}

void ShowAboutBox(TComponent* owner) {
  const TAppInfo* info = GetAppInfo();
  // The keyword's date comes with the blank before it, which would set it off from the other values.
  const AnsiString release = Trim(ReleaseDateOfKeyword(BuildDateKeyword()));
  const AnsiString building = RevisionOfKeyword(BuildRevisionKeyword());
  const AnsiString product = GetMessageText(63032);
  const AnsiString version = info ? FormatVersion(info->EnvVersion, info->VersionLetter) : AnsiString();
  const AnsiString comments = GetMessageText(63033);
  // The company name goes in as a value, never as a format: a '%' in it
  // stays a '%'.
  const AnsiString copyright = StringReplace(GetMessageText(63022), "%s", GetMessageText(63000), TReplaceFlags());
  const AnsiString url = GetMessageText(63001);
  if (RunsHeadless()) {
    // Nobody sees the box of a hidden run: what it shows goes where its
    // other boxes' texts go, and there is nothing to close.
    WriteStderrLine("Product Info: " + product + " " + version + " (" + release + ", " + building + "); " + comments +
                    "; " + copyright + "; " + url);
    return;
  }
  if (!owner && Application) owner = Application->MainForm();
  std::unique_ptr<TfmAboutPanel> box(new TfmAboutPanel(owner));
  box->SetRelease(release);
  box->SetBuilding(building);
  box->SetProductName(product);
  box->SetVersion(version);
  box->SetComments(comments);
  box->SetCopyright(copyright);
  box->SetUrl(url);
  box->LoadLogo(SpacesToUnderscores(GetMessageText(63020)) + "About.bmp");
  if (info && info->AboutCredits) {
    box->SetThanksVisible(true);
    box->LoadThanks(GetMessageText(63034));
  }
  box->ShowModal();
}
