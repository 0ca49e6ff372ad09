// The product information box.
#pragma once

#include "vcl/Forms.h"

class TBevel;
class TButton;
class TImage;
class TLabel;
class TPageControl;
class TRichEdit;
class TTabSheet;

class TfmAboutPanel : public TForm {
 public:
  explicit TfmAboutPanel(TComponent* AOwner);

  void SetThanksVisible(bool visible);
  // Files beside the program. A missing or unreadable file leaves the picture
  // or the credits empty: the box still shows what it knows.
  void LoadLogo(const AnsiString& fileName);
  void LoadThanks(const AnsiString& fileName);

  void SetProductName(const AnsiString& text);
  void SetVersion(const AnsiString& text);
  void SetBuilding(const AnsiString& text);
  void SetRelease(const AnsiString& text);
  void SetComments(const AnsiString& text);
  void SetCopyright(const AnsiString& text);
  void SetUrl(const AnsiString& text);
  // Opens the link; 40020 with the link when it cannot be opened.
  void UrlLabelClick();

  TImage* AppLogo;
  TPageControl* PageControl1;
  TTabSheet* tbEnv;
  TLabel *LbProductName, *Label1, *LbVersion, *Label3, *LbBuilding, *Label2, *LbRelease, *LbComments, *LbCopyright;
  TBevel* Bevel1;
  TTabSheet* tsThanks;
  TRichEdit* RichEdit1;
  TLabel* UrlLabel;
  TButton* Button1;
};

// The about command: fills the box from the message texts, the build's
// version-control keywords and the application information, shows it modally
// and frees it. Without an owner the application's main form owns it.
void ShowAboutBox(TComponent* owner = nullptr);
