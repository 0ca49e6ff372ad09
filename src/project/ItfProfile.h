// How the user left the environment's windows: the main window's placement,
// the panel areas, the four dock panels, the log panel switch and, per
// property-page item type, the property editor's name-column width, selected
// row and open groups. The base of the environment preferences item, stored in
// its PrivateData element beside the preferences' own sections.
//
// Other names in use: InitPropertyParms is also called InitPropertyParams;
// LoadAttributes/SaveAttributes are LoadProperties/SaveProperties; the per-type
// operations Get/SetPropertyWidth, Get/SetSelectedField, Get/SetExpandedCount
// and GetExpandedFields are also called Get/SetPropertyNameWidth,
// Get/SetPropertyFocusField, Get/SetPropertyExpandedCount and
// GetPropertyExpandedIds.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "items/PropertyXItem.h"

class TStringList;

struct TPanelsParms {
  std::int32_t main_left, main_top, main_width, main_height, appMaximized;
  std::int32_t pnPJHeight, pnINHeight, pnPPWidth;
  std::int32_t workVisible, workFloating, workDockWidth, workDockHeight, workDockLeft, workDockTop;
  std::int32_t infoVisible, infoFloating, infoDockWidth, infoDockHeight, infoDockLeft, infoDockTop;
  std::int32_t propertyVisible, propertyFloating, propertyDockWidth, propertyDockHeight, propertyDockLeft,
      propertyDockTop;
  std::int32_t projectVisible, projectFloating, projectDockWidth, projectDockHeight, projectDockLeft,
      projectDockTop;
  std::int32_t panel_log_enable;
};
static_assert(sizeof(TPanelsParms) == 33 * 4, "33 layout fields");

constexpr int MaxExpandedFields = 50;

// The profiles' integer reader, on the one number reader: a missing or empty
// attribute keeps the target (true); a text that is no 32-bit integer is said,
// gives false and keeps it too, so no conversion error leaves a load.
// `lo`..`hi` the values the field holds.
bool ReadProfileInt(_xmlNode* node, const char* name, std::int32_t& value, std::int32_t lo = INT32_MIN,
                    std::int32_t hi = INT32_MAX);

struct TPropertyParms {
  std::int32_t Width;
  std::int32_t SelectedField;
  std::int32_t ExpandedCount;  // ids in use; 0 or less: none
  std::int32_t ExpandedFields[MaxExpandedFields];
};
static_assert(sizeof(TPropertyParms) == 53 * 4, "53 integers per item type");

class TItfProfile : public TPropertyXItem {
 public:
  TItfProfile(const AnsiString& name, int typeId, int idClass);
  ~TItfProfile() override;

  // 0, or 15454 (LOGGER or PANELS missing, a text that is no integer, a stored
  // count of 50 or more); nothing is read without load bit 2.
  int LoadAttributes(_xmlNode* node, int mask) override;
  int SaveAttributes(_xmlNode* node, int mask) override;
  // SetDefaults: with bit 0x10, the layout defaults.
  void ResetDefaults(int mask) override;
  // Row 28120 posts WM_SHOW_LOG_PANEL with the new choice to the main window.
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  // The log panel row, when the main window is shown.
  void BuildPropertyRows(IPropertyEditor* editor) override;

  // By item type id; an unregistered type gives 250, 0, 0 and null, and the
  // setters then do nothing. A registered type the table does not cover yet
  // gets its entry first.
  virtual int GetPropertyWidth(int typeId);
  virtual int GetSelectedField(int typeId);
  virtual void SetPropertyWidth(int typeId, int width);
  virtual void SetSelectedField(int typeId, int fieldId);
  virtual int GetExpandedCount(int typeId);
  virtual void SetExpandedCount(int typeId, int count);
  // The stored ids (50), read and written in place.
  virtual std::int32_t* GetExpandedFields(int typeId);
  // Gives every property-page type not covered yet its entry, with the type's
  // registered width; repeatable.
  virtual void InitPropertyParms();

  TPanelsParms Panels{};
  std::vector<TPropertyParms> PropertyParms;  // by item-type ordinal
  std::unique_ptr<TStringList> NoYesList;

 private:
  // The entry of a registered type, the table grown to cover it; null for an
  // unregistered type.
  TPropertyParms* Entry(int typeId);
  void Cover(int ordinal);
};
