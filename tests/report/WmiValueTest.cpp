#include <gtest/gtest.h>

#include "report/WmiQuery.h"

namespace {

// One VARIANT, cleared when the test case ends.
class Value {
 public:
  explicit Value(const wchar_t* text) {
    VariantInit(&value);
    value.vt = VT_BSTR;
    value.bstrVal = SysAllocString(text);
  }
  Value(VARTYPE type, LONG bits) {
    VariantInit(&value);
    value.vt = type;
    value.lVal = bits;  // the narrower integer members share its low bytes
  }
  ~Value() { VariantClear(&value); }
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  const VARIANT& Get() const { return value; }

 private:
  VARIANT value;
};

TEST(WmiValue, TextComesOnlyFromAString) {
  EXPECT_STREQ(TextOfProperty(Value(L"Speakers \u00e9").Get()).Text(), L"Speakers \u00e9");
  for (VARTYPE other : {VT_EMPTY, VT_NULL, VT_I4, VT_BOOL})
    EXPECT_STREQ(TextOfProperty(Value(other, 7).Get()).Text(), L"") << "type " << other;
}

TEST(WmiValue, IntegerComesFromEveryIntegerTypeAndNothingElse) {
  struct Case {
    VARTYPE type;
    LONG bits;
    std::optional<int> expected;
  };
  const Case cases[] = {
      {VT_I4, -5, -5},     {VT_I4, 3, 3},           {VT_INT, 12, 12},
      {VT_I2, 0x8000, -32768},                      {VT_UI2, 0xFFFF, 65535},
      {VT_I1, 0xFF, -1},   {VT_UI1, 0xFF, 255},     {VT_EMPTY, 0, std::nullopt},
      {VT_NULL, 0, std::nullopt}, {VT_BOOL, -1, std::nullopt}, {VT_R4, 0, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(IntegerOfProperty(Value(c.type, c.bits).Get()), c.expected)
        << "type " << c.type << " bits " << c.bits;
  EXPECT_EQ(IntegerOfProperty(Value(L"3").Get()), std::nullopt);
}

}  // namespace
