#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "vcl/Classes.h"

namespace {

// Records its own destruction so the tests see who freed whom, and when.
class TProbe : public TComponent {
public:
  TProbe(TComponent* owner, std::vector<std::string>* log, const char* name) : TComponent(owner), FLog(log) {
    SetName(name);
  }
  ~TProbe() override { FLog->push_back(Name()); }
  std::vector<std::pair<TComponent*, TOperation>> Notes;

protected:
  void Notification(TComponent* c, TOperation op) override { Notes.emplace_back(c, op); }

private:
  std::vector<std::string>* FLog;
};

TEST(Component, OwnerKeepsOrderFindsWithoutCaseAndFreesLastFirst) {
  std::vector<std::string> log;
  auto* root = new TProbe(nullptr, &log, "Root");
  auto* a = new TProbe(root, &log, "btnOk");
  auto* b = new TProbe(root, &log, "lblTitle");
  auto* c = new TProbe(b, &log, "Inner");
  new TProbe(root, &log, "");

  ASSERT_EQ(root->ComponentCount(), 3);
  EXPECT_EQ(root->Components[0], a);
  EXPECT_EQ(root->Components[1], b);
  EXPECT_EQ(root->Components[3], nullptr);
  EXPECT_EQ(b->ComponentIndex(), 1);
  EXPECT_EQ(root->FindComponent("BTNOK"), a);
  EXPECT_EQ(root->FindComponent("LblTitle"), b);
  EXPECT_EQ(root->FindComponent("Inner"), nullptr) << "only direct components are searched";
  EXPECT_EQ(root->FindComponent(""), nullptr) << "unnamed components are not found by an empty name";
  EXPECT_EQ(c->Owner(), b);

  int n = 0;
  for (TComponent* comp : root->Components) n += comp != nullptr;
  EXPECT_EQ(n, 3);

  root->Free();
  // Each destructor logs before its owned components go: the owner first,
  // then its components from the last inserted to the first.
  EXPECT_EQ(log, (std::vector<std::string>{"Root", "", "lblTitle", "Inner", "btnOk"}));
}

TEST(Component, SiblingNamesAreUniqueWithoutCase) {
  std::vector<std::string> log;
  TProbe root(nullptr, &log, "Root");
  auto* a = new TProbe(&root, &log, "Edit1");
  auto* b = new TProbe(&root, &log, "Edit2");
  EXPECT_FALSE(b->SetName("EDIT1"));
  EXPECT_EQ(b->Name(), "Edit2");
  EXPECT_TRUE(a->SetName("edit1")) << "renaming to itself in another case is fine";
  EXPECT_TRUE(b->SetName(""));
  EXPECT_TRUE(a->SetName(""));
  EXPECT_TRUE(SameComponentName("Ab_1", "aB_1"));
  EXPECT_FALSE(SameComponentName("\xC9", "\xE9")) << "only ASCII letters fold";
}

TEST(Component, InsertRemoveMovesBetweenOwnersAndNotifies) {
  std::vector<std::string> log;
  {
    TProbe first(nullptr, &log, "First");
    TProbe second(nullptr, &log, "Second");
    auto* x = new TProbe(&first, &log, "X");
    auto* x2 = new TProbe(&second, &log, "x");

    second.InsertComponent(x);
    EXPECT_EQ(x->Owner(), &second);
    EXPECT_EQ(first.ComponentCount(), 0);
    EXPECT_EQ(second.ComponentCount(), 2);
    EXPECT_EQ(x->Name(), "") << "a clashing name is dropped rather than shadowing the sibling";

    second.RemoveComponent(x);
    EXPECT_EQ(x->Owner(), nullptr);
    EXPECT_EQ(second.ComponentCount(), 1);
    using Note = std::pair<TComponent*, TOperation>;
    EXPECT_EQ(first.Notes, (std::vector<Note>{{x, opInsert}, {x, opRemove}}));
    EXPECT_EQ(second.Notes, (std::vector<Note>{{x2, opInsert}, {x, opInsert}, {x, opRemove}}));
    x->Free();  // no owner: freeing it touches neither owner
    EXPECT_EQ(second.ComponentCount(), 1);

    // A component freed on its own leaves its owner's list.
    auto* y = new TProbe(&first, &log, "Y");
    y->Free();
    EXPECT_EQ(first.ComponentCount(), 0);
  }
  EXPECT_EQ(log, (std::vector<std::string>{"", "Y", "Second", "x", "First"}));
}

TEST(Component, FreeAndNilClearsTheReferenceFirst) {
  std::vector<std::string> log;
  TProbe* p = new TProbe(nullptr, &log, "P");
  FreeAndNil(p);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(log, std::vector<std::string>{"P"});
  FreeAndNil(p);  // null is fine
}

}  // namespace
