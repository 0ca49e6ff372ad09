#include "ProjectTestSupport.h"

#include "core/AppSupport.h"

using namespace ptest;

namespace {

// The main form's side of the hook: a list and a label that remember what they were given.
struct FakeSelectorForm {
  bool HasList = true;
  bool HasLabel = true;
  std::vector<AnsiString> Entries;
  int Index = -1;
  int ListWrites = 0;
  AnsiString Label = "unset";
  std::function<int(int, AnsiString&)> Dialog;

  void Install() {
    TMainWindowHook& hook = MainWindowHook();
    hook.ResourceListIndex = [this](int& index) {
      index = Index;
      return HasList;
    };
    hook.SetResourceList = [this](const std::vector<AnsiString>& names, int index) {
      Entries = names;
      Index = index;
      ++ListWrites;
    };
    hook.SetResourceLabel = [this](const AnsiString& caption) {
      if (HasLabel) Label = caption;
      return HasLabel;
    };
    hook.SelectSource = Dialog;
  }
};

class ResourceSelectorTest : public ModelTest {
 protected:
  void TearDown() override {
    MainWindowHook() = {};
    ModelTest::TearDown();
  }
  // A configuration whose resources bear `names` in child order.
  void ProjectWithResources(const std::vector<AnsiString>& names) {
    TCustomXItem* configuration = NewRoot(10000, "P")->GetChild(0);
    while (configuration->GetChildCount() > 0) delete configuration->GetChild(0);
    // Created under distinct names, then named as the case says: the model
    // refuses a second name only at creation, a loaded file may hold one.
    for (std::size_t i = 0; i < names.size(); ++i)
      configuration->CreateChild("Tmp" + std::to_string(i), ResourceItemType, 0)->Name = names[i];
  }
  TAppSupport* s = GetAppSupport();
  FakeSelectorForm form;
};

TEST_F(ResourceSelectorTest, FillSelectsTheLastMatchOrKeepsThePosition) {
  struct Case {
    const char* what;
    std::vector<AnsiString> resources;
    int before;
    AnsiString current;
    int selected;
  } cases[] = {
      {"a match", {"R1", "R2"}, -1, "R2", 1},
      {"two of one name: the later", {"R1", "R2", "R1"}, 0, "R1", 2},
      {"no match: the position before", {"A", "B", "C"}, 1, "", 1},
      {"the list became shorter", {"A"}, 2, "", -1},
      {"case counts", {"Main"}, -1, "MAIN", -1},
      {"no resources", {}, 0, "R1", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FreeLoadedItems();
    ProjectWithResources(c.resources);
    form.Index = c.before;
    form.Install();
    s->FillResourceCombo(c.current);
    EXPECT_EQ(form.Entries, c.resources);
    EXPECT_EQ(form.Index, c.selected);
  }
}

TEST_F(ResourceSelectorTest, WithoutTheFormsControlsNothingHappens) {
  ProjectWithResources({"R1"});
  // No main form at all.
  s->FillResourceCombo("R1");
  s->ShowCurrentResource();
  // A form without the list: the label is still set, the list never written.
  form.HasList = false;
  form.Install();
  SetMessageLanguage(1);
  s->FillResourceCombo("R1");
  s->ShowCurrentResource();
  EXPECT_EQ(form.ListWrites, 0);
  EXPECT_EQ(form.Label, "Current resource:");
  // Both controls: the list is emptied, the label names no resource.
  form.HasList = true;
  form.Install();
  s->FillResourceCombo("R1");
  ASSERT_EQ(form.Entries.size(), 1u);
  SetMessageLanguage(0);
  s->ShowCurrentResource();
  EXPECT_TRUE(form.Entries.empty());
  EXPECT_EQ(form.Index, -1);
  EXPECT_EQ(form.Label, "Recurso corrente:");
}

TEST_F(ResourceSelectorTest, SelectSourceAnswersTheDialogOrStructuredText) {
  AnsiString name = "PUMP";
  // No source selector: ST, the name as it was.
  EXPECT_EQ(s->SelectSource(11510, name), 2);
  EXPECT_EQ(name, "PUMP");
  int askedType = 0;
  form.Dialog = [&](int type, AnsiString& n) {
    askedType = type;
    n.clear();
    return 3;
  };
  form.Install();
  EXPECT_EQ(s->SelectSource(11620, name), 3);
  EXPECT_EQ(askedType, 11620);
  EXPECT_EQ(name, "");
  name = "VALVE";
  form.Dialog = [](int, AnsiString& n) {
    n = "OTHER";
    return 0;
  };
  form.Install();
  EXPECT_EQ(s->SelectSource(11610, name), 0);
  EXPECT_EQ(name, "VALVE");
}

}  // namespace
