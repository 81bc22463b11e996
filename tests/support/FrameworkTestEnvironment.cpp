// Starts the framework once for every test of this program, as a program's
// entry does, and shuts it down after the last.
#include <gtest/gtest.h>

#include "framework/KRuntime.h"

namespace {

class FrameworkTestEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitializeFramework(nullptr); }
  void TearDown() override { ShutdownFramework(); }
};

::testing::Environment* const frameworkEnvironment =
    ::testing::AddGlobalTestEnvironment(new FrameworkTestEnvironment);

}  // namespace
