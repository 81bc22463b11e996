#include <gtest/gtest.h>

#include "framework/KRuntime.h"

namespace {

// The framework's tests run between one start-up and one shut-down, as a program does.
class FrameworkEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializeFramework(nullptr); }
  void TearDown() override { ShutdownFramework(); }
};

const ::testing::Environment* const frameworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new FrameworkEnvironment);

}  // namespace
