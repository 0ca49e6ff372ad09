// The item of a registered type whose own class the model does not have yet.
// It keeps whatever its element carries (attributes, PrivateData, other
// elements that are no child items) and writes it back unchanged, so a project
// that holds such items loads and saves without loss. What was read under the
// data bit and what was read under the view bit are kept apart and each is
// written back only under its own bit: the project file and the project
// profile each get their own content.
#pragma once

#include "model/AppCustomXItem.h"

#include <utility>
#include <vector>

constexpr int kDataMaskBit = 0x10;
constexpr int kViewMaskBit = 0x20;

class TPlaceholderItem : public TAppCustomXItem {
 public:
  TPlaceholderItem(const AnsiString& name, int typeId, int idClass);
  ~TPlaceholderItem() override;

  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  void ResetDefaults(int mask) override;
  bool ClaimsChildElement(_xmlNode* element) override;
  int CompareTree(TCustomXItem* other) override;

  struct Content {
    std::vector<std::pair<AnsiString, AnsiString>> Attributes;  // element order
    std::vector<_xmlNode*> Elements;                            // owned copies, doc-less
    void Clear();
    bool Empty() const { return Attributes.empty() && Elements.empty(); }
  };
  const Content& DataContent() const { return data_; }
  const Content& ViewContent() const { return view_; }

 private:
  Content* ContentFor(int mask);
  Content data_;
  Content view_;
};
