#include "core/RemoteProject.h"

#include <gtest/gtest.h>

TEST(RemoteProject, OneInstanceThatRefusesEveryOperation) {
  TRemoteProject* p = GetRemoteProject();
  EXPECT_EQ(GetRemoteProject(), p);
  EXPECT_EQ(p->OpenProject(), -1);
  EXPECT_EQ(p->SaveProject(), -1);
  EXPECT_EQ(p->SaveProjectAs(), -1);
}
