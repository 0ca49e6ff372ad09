// The watch view item of a resource: views, each a list of variables by name,
// stored in the project view state.
#pragma once

#include "model/AppCustomXItem.h"

#include <cstdint>
#include <memory>
#include <vector>

constexpr int kDataViewType = 10800;

struct TDataViewVar {
  std::int32_t Id = 0;
  AnsiString Name;
};

// One view: its variables in the order added, and the last id handed out.
class TVarWatchList {
 public:
  std::vector<std::unique_ptr<TDataViewVar>> Vars;
  std::int32_t LastId = 0;

  // The next id not taken by the variables from where the last one was met on.
  std::int32_t NewId();
};

class TCustomDataView : public TAppCustomXItem {
 public:
  TCustomDataView(const AnsiString& name, int typeId, int idClass);
  ~TCustomDataView() override;
  bool IsOfType(int typeId) override { return typeId == kDataViewType || TCustomXItem::IsOfType(typeId); }
};

class TDataView : public TCustomDataView {
 public:
  TDataView(const AnsiString& name, int typeId, int idClass);
  ~TDataView() override;

  // 0, or 15454 when a stored view element is missing (the views before it stay).
  int LoadAttributes(_xmlNode* element, int mask) override;
  int SaveAttributes(_xmlNode* element, int mask) override;
  bool ClaimsChildElement(_xmlNode* element) override;

  TVarWatchList* AddView();
  TDataViewVar* AddViewVar(TVarWatchList* view);

  std::vector<std::unique_ptr<TVarWatchList>> Views;
};
