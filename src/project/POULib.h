// The library item: the description text, the property sheet that follows the
// library's lock state and place, the reactions to its rows, the documentation
// export, the duplicate-name check of a build and the navigation from a
// compile message.
#pragma once

#include "project/CustomPOULib.h"

constexpr std::uint32_t kReadOnlyTextColor = 0x696969;
constexpr int kLibraryManagerPage = 2106;

class TPOULib : public TCustomPOULib {
 public:
  TPOULib(const AnsiString& name, int typeId, int idClass);
  ~TPOULib() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void PropagatePath(const AnsiString& path) override;
  void UpdatePropertyStates(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void PropertyActivated(int captionId, DWORD& response, IPropertyEditor* editor) override;
  void CustomizeView(IPropertyEditor* editor) override;
  void BuildPropertyRows(IPropertyEditor* editor) override;
  void OpenInWorkPanel(const TItemEvent* event) override;

  // Exports the POUs' and the library's documentation; the result is also
  // reported on the information page.
  int ExportDocumentation();
  bool InRepository() const { return FindParentOfType(kExternalLibrariesType) != nullptr; }
};

// The duplicate-name check's order: names compared without regard to ASCII
// letter case; 0 when either item is missing.
int CompareItemNames(const TCustomXItem* a, const TCustomXItem* b);
