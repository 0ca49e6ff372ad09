#pragma once
// Shared by the target build's tests: a project with POUs whose code bodies
// the block list can find, and a private folder for the files a build writes.
#include "compiler/target/CompBlockList.h"
#include "code_items/STCode.h"
#include "project/ErrorMsgsMan.h"
#include "project/POUElement.h"
#include "project/ProjectTestSupport.h"

#include <unistd.h>

#include <filesystem>

namespace targettest {

class TargetModelTest : public ptest::ModelTest {
 protected:
  std::filesystem::path dir;

  void SetUp() override {
    ModelTest::SetUp();
    TErrorMsgsMan::FreeInstance();
    TCompBlockList::Release();
    dir = std::filesystem::temp_directory_path() /
          ("orv_target_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override {
    TCompBlockList::Release();
    TErrorMsgsMan::FreeInstance();
    std::filesystem::remove_all(dir);
    ModelTest::TearDown();
  }

  // A program with an ST code body, loaded so that item ids find it.
  TPOUElement* NewProgram(const AnsiString& name) {
    auto* pou = dynamic_cast<TPOUElement*>(NewRoot(kProgramType, name));
    EXPECT_NE(pou, nullptr);
    if (pou && !pou->GetCodeImplem()) pou->InsertChild(CreateXItem(kSTCodeType, "Code", 0));
    EXPECT_NE(pou ? pou->GetCodeImplem() : nullptr, nullptr);
    return pou;
  }

  // A block of the list for `pou`'s code body with the marks a generation
  // would have left.
  static TCompBlock* AddGeneratedBlock(TPOUElement* pou, int firstLine, int codeEndLine) {
    TCompBlockList* list = TCompBlockList::Instance();
    list->AddBlock(pou->GetCodeImplem()->Id, 7);
    TCompBlock* b = list->GetBlock(list->Count() - 1);
    b->FFirstLine = firstLine;
    b->FCodeEndLine = codeEndLine;
    return b;
  }
};

}  // namespace targettest
