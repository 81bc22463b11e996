#include <gtest/gtest.h>

#include "framework/KRuntime.h"

namespace {

class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializeFramework(nullptr); }
  void TearDown() override { ShutdownFramework(); }
};

const ::testing::Environment* const frameworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

}  // namespace
