#include <gtest/gtest.h>
#include "framework/KString.h"
TEST(KStringSmoke, Concat) { EXPECT_STREQ((KString(L"a") + L"b").Text(), L"ab"); }
