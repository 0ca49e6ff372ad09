#include "project/Project.h"

#include "BuildStamp.h"
#include "core/AppInfo.h"
#include "core/BrowserHelp.h"
#include "core/MessageTexts.h"
#include "core/TextHelpers.h"
#include "items/ItemTypes.h"
#include "items/XmlValues.h"
#include "project/PasswordHash.h"
#include "project/POULib.h"
#include "sys/DateTime.h"
#include "sys/SysUtils.h"

#include <cstdint>
#include <string>

namespace {

const char* const kMaskedPassword = "##########";

AnsiString NowText() { return DateTimeToStr(Now()); }

struct TextField {
  const char* Name;
  AnsiString TProjectInfo::*Field;
};

}  // namespace

AnsiString ProjectBuildStamp() {
  return "[" + Trim(AnsiString(ORV_BUILD_REVISION).substr(0, 4)) + "] " + AnsiString(ORV_BUILD_DATE).substr(0, 25);
}

AnsiString BuildDateKeyword() { return ORV_DATE_KEYWORD; }

AnsiString BuildRevisionKeyword() { return ORV_REVISION_KEYWORD; }

// ---------------------------------------------------------------- stored fields

TCustomProject::TCustomProject(const AnsiString& name, int typeId, int idClass)
    : TAppPropertyXItem(name, typeId, idClass) {
  SortedChildren = ItemTypes().HasSortedChildren(typeId);
  AllowDuplicateNames = false;
  ChildNameFormat.clear();
  NameListWithPath = false;
  NameListDepth = 0;
  ResetDefaults(-1);
}

TCustomProject::~TCustomProject() = default;

void TCustomProject::ResetDefaults(int mask) {
  TAppPropertyXItem::ResetDefaults(mask);
  if (mask & 0x20) ActivePanel = 0;
  if (mask & 0x10) {
    Info.company_name = GetMessageText(31001);
    // The maker's web address has no text of its own: it is the application's.
    Info.company_url = GetAppInfo()->WebAddress;
    Info.product_name = GetMessageText(31003);
    Info.project_version = GetMessageText(31004);
    Info.language = GetMessageText(31005);
    Info.vendor_id = 1;
  }
}

int TCustomProject::LoadAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::LoadAttributes(element, mask);
  if (r != 0) return r;
  if (!(mask & 0x10)) return 0;
  TProjectInfo& i = Info;
  XmlReadStringAttr(element, "company_name", i.company_name);
  XmlReadStringAttr(element, "company_url", i.company_url);
  XmlReadStringAttr(element, "product_name", i.product_name);
  XmlReadStringAttr(element, "product_version", i.product_version);
  XmlReadStringAttr(element, "product_release", i.product_release);
  XmlReadStringAttr(element, "product_build", i.product_build);
  XmlReadStringAttr(element, "creation_date_time", i.creation_date_time);
  XmlReadStringAttr(element, "project_version", i.project_version);
  XmlReadStringAttr(element, "modification_date_time", i.modification_date_time);
  XmlReadIntAttr(element, "modification_product_version", i.modification_product_version);
  XmlReadStringAttr(element, "author", i.author);
  XmlReadStringAttr(element, "organization", i.organization);
  XmlReadStringAttr(element, "description", i.description);
  XmlReadStringAttr(element, "language", i.language);
  XmlReadIntAttr(element, "vendor_id", i.vendor_id);
  XmlReadStringAttr(element, "project_passw", i.project_passw);
  return 0;
}

int TCustomProject::SaveAttributes(_xmlNode* element, int mask) {
  const int r = TAppPropertyXItem::SaveAttributes(element, mask);
  if (r != 0) return r;
  if (!(mask & 0x10)) return 0;
  const TProjectInfo& i = Info;
  XmlWriteStringAttr(element, "company_name", i.company_name);
  XmlWriteStringAttr(element, "company_url", i.company_url);
  XmlWriteStringAttr(element, "product_name", i.product_name);
  XmlWriteStringAttr(element, "product_version", i.product_version);
  XmlWriteStringAttr(element, "product_release", i.product_release);
  XmlWriteStringAttr(element, "product_build", i.product_build);
  XmlWriteStringAttr(element, "creation_date_time", i.creation_date_time);
  XmlWriteStringAttr(element, "project_version", i.project_version);
  XmlWriteStringAttr(element, "modification_date_time", i.modification_date_time);
  XmlWriteIntAttr(element, "modification_product_version", i.modification_product_version);
  XmlWriteStringAttr(element, "author", i.author);
  XmlWriteStringAttr(element, "organization", i.organization);
  XmlWriteStringAttr(element, "description", i.description);
  XmlWriteStringAttr(element, "language", i.language);
  XmlWriteIntAttr(element, "vendor_id", i.vendor_id);
  XmlWriteStringAttr(element, "project_passw", i.project_passw);
  return 0;
}

void TCustomProject::BuildPropertyRows(IPropertyEditor* editor) {
  TProjectInfo& i = Info;
  password_entry = i.project_passw.empty() ? AnsiString() : AnsiString(kMaskedPassword);
  AddPropertyGroup(prcGeneralGroup, 0);
  AddTextObjectProperty(prcProjectVersion, &i.project_version, 0);
  AddTextObjectProperty(prcAuthor, &i.author, 0);
  AddTextObjectProperty(prcOrganization, &i.organization, 0);
  AddTextObjectProperty(prcDescription, &i.description, 0);
  AddTextObjectProperty(prcLanguage, &i.language, pfReadOnly);
  AddTextObjectProperty(prcCreated, &i.creation_date_time, pfReadOnly);
  AddTextObjectProperty(prcModified, &i.modification_date_time, pfReadOnly);
  AddPropertyGroup(prcEnvironmentGroup, pfGroupHead);
  AddTextObjectProperty(prcCompany, &i.company_name, pfGroupMember | pfReadOnly);
  AddTextObjectProperty(prcCompanyUrl, &i.company_url, pfGroupMember | pfReadOnly);
  AddTextObjectProperty(prcProduct, &i.product_name, pfGroupMember | pfReadOnly);
  AddTextObjectProperty(prcProductVersion, &i.product_version, pfGroupMember | pfReadOnly);
  AddTextObjectProperty(prcProductBuild, &i.product_build, pfGroupMember | pfReadOnly);
  AddPropertyGroup(prcAccessGroup, 0);
  AddTextObjectProperty(prcPassword, &password_entry, pfMasked);
  TAppPropertyXItem::BuildPropertyRows(editor);
}

// ---------------------------------------------------------------- behaviour

TProject::TProject(const AnsiString& name, int typeId, int idClass) : TCustomProject(name, typeId, idClass) {}
TProject::~TProject() = default;

void TProject::StampCreation() {
  TAppInfo* app = GetAppInfo();
  TProjectInfo& i = Info;
  i.creation_date_time = NowText();
  i.modification_date_time = i.creation_date_time;
  i.company_name = app->CompanyName;
  i.company_url = app->WebAddress;
  i.product_name = app->ProductName;
  i.product_version = FormatVersionNumber(app->EnvVersion);
  i.product_build = ProjectBuildStamp();
  i.language = GetBrowserHelp()->SubFolder;
  i.vendor_id = app->VendorCode;
}

int TProject::LoadAttributes(_xmlNode* element, int mask) {
  int result = TCustomProject::LoadAttributes(element, mask);
  if (result == 0 && (mask & 0x20)) {
    if (_xmlNode* config = FindPrivateData(element, "CONFIGURATIONS")) {
      // Written unsigned: ids of the upper id classes come back as the same bits.
      __int128 panel = 0;
      ActivePanel = 0;
      if (XmlReadNumberChild(config, "ACTIVE_PANEL", INT32_MIN, UINT32_MAX, panel) == TNumberRead::Read)
        ActivePanel = static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::int64_t>(panel)));
      else if (!XmlFindChildElement(config, "ACTIVE_PANEL"))
        result = -1;
    }
  }
  // A password an older program stored in clear is protected at once, so that
  // the next save does not write it again.
  if ((mask & 0x10) && !Info.project_passw.empty() && !IsPasswordDigest(Info.project_passw))
    Info.project_passw = PasswordForStorage(Info.project_passw);
  if (Info.creation_date_time.empty()) StampCreation();
  return result;
}

int TProject::SaveAttributes(_xmlNode* element, int mask) {
  Info.modification_date_time = NowText();
  int result = TCustomProject::SaveAttributes(element, mask);
  if (result == 0 && (mask & 0x20)) {
    if (_xmlNode* config = GetPrivateData(element, "CONFIGURATIONS"))
      result = XmlAddTextElement(config, "ACTIVE_PANEL", std::to_string(static_cast<std::uint32_t>(ActivePanel)));
  }
  return result;
}

void TProject::PropagatePath(const AnsiString& path) { TAppPropertyXItem::PropagatePath(path); }

void TProject::SetPassword(const AnsiString& password) {
  const AnsiString clear = Trim(password);
  Info.project_passw = clear.empty() ? AnsiString() : MakePasswordDigest(clear);
  password_entry = clear.empty() ? AnsiString() : AnsiString(kMaskedPassword);
}

bool TProject::PasswordIs(const AnsiString& answer) const { return PasswordMatches(Info.project_passw, answer); }

void TProject::UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) {
  TCustomProject::UpdatePropertyStates(captionId, response, editor);
  if (captionId != prcPassword) return;
  // The mask the row showed, committed unchanged, is not a new password.
  if (HasPassword() && Trim(password_entry) == kMaskedPassword) return;
  SetPassword(password_entry);
}

void TProject::CustomizeView(IPropertyEditor* editor) {
  if (editor) editor->SetReadOnlyTextColor(kReadOnlyTextColor);
  TCustomProject::CustomizeView(editor);
}
