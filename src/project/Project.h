// The project item, root of every project tree: who made the project and with
// which environment, when it was created and last changed, its version,
// language, vendor and access password, and the work page that was active.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>

constexpr int kProjectType = 10000;

struct TProjectInfo {
  AnsiString company_name;
  AnsiString company_url;
  AnsiString product_name;
  AnsiString product_version;
  AnsiString product_release;  // never set here; kept as read
  AnsiString product_build;
  AnsiString creation_date_time;
  AnsiString project_version;
  AnsiString modification_date_time;
  std::int32_t modification_product_version = 0;  // never set here; kept as read
  AnsiString author;
  AnsiString organization;
  AnsiString description;
  AnsiString language;
  std::int32_t vendor_id = 0;
  AnsiString project_passw;  // digest form; empty: no password
};

// Property rows (caption ids).
enum : int {
  prcGeneralGroup = 31006,
  prcProjectVersion = 31007,
  prcAuthor = 31008,
  prcOrganization = 31009,
  prcDescription = 31010,
  prcLanguage = 31011,
  prcCreated = 31012,
  prcModified = 31013,
  prcEnvironmentGroup = 31014,
  prcCompany = 31015,
  prcCompanyUrl = 31016,
  prcProduct = 31017,
  prcProductVersion = 31018,
  prcProductBuild = 31019,
  prcAccessGroup = 31020,
  prcPassword = 31021,
};

class TCustomProject : public TAppPropertyXItem {
 public:
  TCustomProject(const AnsiString& name, int typeId, int idClass);
  ~TCustomProject() override;

  void ResetDefaults(int mask) override;
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void* GetDataBlock(int) override { return &Info; }
  bool IsOfType(int typeId) override { return typeId == kProjectType || TCustomXItem::IsOfType(typeId); }
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // The item id of the item the active work page showed; 0 none.
  std::int32_t ActivePanel = 0;
  TProjectInfo Info;

 protected:
  // What the password row edits: ten '#' while a password is set.
  AnsiString password_entry;
};

class TProject : public TCustomProject {
 public:
  TProject(const AnsiString& name, int typeId, int idClass);
  ~TProject() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void PropagatePath(const AnsiString& path) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void CustomizeView(IPropertyEditor* editor) override;

  // Fills the environment fields and both dates, as for a new project.
  void StampCreation();
  // A new password in clear (blanks around it are dropped); "" removes it.
  void SetPassword(const AnsiString& password);
  bool HasPassword() const { return !Info.project_passw.empty(); }
  bool PasswordIs(const AnsiString& answer) const;
};

// The build stamp new projects carry: "[revision] date".
AnsiString ProjectBuildStamp();
// The build's commit date and revision count as version-control keywords
// ("$Date: 2020-04-14 10:00:00 +0000 $", "$Revision: 1262 $"); outside a
// checkout the unfilled "$Date$" and "$Revision$".
AnsiString BuildDateKeyword();
AnsiString BuildRevisionKeyword();
