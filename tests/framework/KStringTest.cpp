#include "framework/KString.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <thread>
#include <vector>

namespace {

const wchar_t notAUnit = 0xFFFF;

// ---- empty forms -----------------------------------------------------------

struct EmptyForm {
  const char* name;
  KString (*make)();
  LONG blocks;  // blocks the form holds: only the empty UTF-8 text makes one
};

const EmptyForm emptyForms[] = {
    {"default", [] { return KString(); }, 0},
    {"null wide", [] { return KString(static_cast<const wchar_t*>(nullptr)); }, 0},
    {"empty wide", [] { return KString(L""); }, 0},
    {"null UTF-8", [] { return KString(static_cast<const char*>(nullptr)); }, 0},
    {"empty UTF-8", [] { return KString(""); }, 1},
    {"empty wide assigned", [] { KString s(L"x"); s = L""; return s; }, 0},
};

TEST(KStringEmpty, EveryEmptyFormAnswersAlike) {
  for (const EmptyForm& form : emptyForms) {
    SCOPED_TRACE(form.name);
    LONG before = KString::LiveBlockCount();
    {
      KString s = form.make();
      EXPECT_EQ(KString::LiveBlockCount() - before, form.blocks);
      EXPECT_EQ(s.Length(), 0);
      EXPECT_TRUE(s.IsEmptyText());
      ASSERT_NE(s.Text(), nullptr);
      EXPECT_EQ(s.Text()[0], L'\0');
      ASSERT_NE(s.NarrowText(), nullptr);
      EXPECT_EQ(s.NarrowText()[0], '\0');
      EXPECT_EQ(s.ToInteger(), 0);
      EXPECT_EQ(s.CharAt(0), notAUnit);
      EXPECT_FALSE(s.SameAs(s));
      EXPECT_FALSE(s.SameAs(KString()));
      EXPECT_FALSE(s.BeginsWith(L'\0'));
      EXPECT_FALSE(s.FinishesWith(L'\0'));
      EXPECT_FALSE(s.BeginsWithNarrow('\0'));
      EXPECT_FALSE(s.FinishesWithNarrow('\0'));
      EXPECT_FALSE(s.IsQuoted());
      EXPECT_TRUE(s.Slice(0, 0).IsEmptyText());

      KString joined = s.Concat(KString(L"x"));
      EXPECT_STREQ(joined.Text(), L"x");
    }
    EXPECT_EQ(KString::LiveBlockCount(), before);
  }
}

// ---- construction ----------------------------------------------------------

TEST(KStringConstruction, WideTextIsCopiedUpToItsFirstNul) {
  wchar_t source[] = L"ab\0cd";
  KString s(source);
  source[0] = L'z';
  EXPECT_STREQ(s.Text(), L"ab");
  EXPECT_EQ(s.Length(), 2);
}

TEST(KStringConstruction, Utf8TextIsConverted) {
  KString s("Gr\xC3\xBC\xC3\x9F" "e");  // "Grüße"
  EXPECT_STREQ(s.Text(), L"Gr\u00FC\u00DFe");
  EXPECT_EQ(s.Length(), 5);
}

TEST(KStringConstruction, IntegersGiveTheirDecimalText) {
  const struct {
    int value;
    const wchar_t* text;
  } cases[] = {
      {0, L"0"},
      {-1, L"-1"},
      {7, L"7"},
      {1200, L"1200"},
      {INT_MAX, L"2147483647"},
      {INT_MIN, L"-2147483648"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value);
    KString s(c.value);
    EXPECT_STREQ(s.Text(), c.text);
    EXPECT_EQ(s.Length(), static_cast<int>(wcslen(c.text)));
  }
}

TEST(KStringConstruction, CopiesShareOneBlock) {
  KString original(L"shared");
  LONG before = KString::LiveBlockCount();
  KString copy(original);
  KString assigned;
  assigned = original;
  EXPECT_EQ(KString::LiveBlockCount(), before);
  EXPECT_EQ(copy.Text(), original.Text());
  EXPECT_EQ(assigned.Text(), original.Text());
}

// ---- assignment ------------------------------------------------------------

TEST(KStringAssignment, SelfAssignmentLeavesTheStringUnchanged) {
  KString s(L"settings path");
  const wchar_t* text = s.Text();
  LONG before = KString::LiveBlockCount();
  const KString& alias = s;
  s = alias;
  EXPECT_EQ(s.Text(), text);
  EXPECT_STREQ(s.Text(), L"settings path");
  EXPECT_EQ(KString::LiveBlockCount(), before);
}

TEST(KStringAssignment, AssigningItsOwnTextKeepsTheText) {
  // The only holder of the block: releasing it before copying would read freed text.
  KString s(L"C:\\Programs\\Sonvire\\config.ini");
  LONG before = KString::LiveBlockCount();
  s = s.Text();
  EXPECT_STREQ(s.Text(), L"C:\\Programs\\Sonvire\\config.ini");
  EXPECT_EQ(KString::LiveBlockCount(), before);
}

TEST(KStringAssignment, AssignmentReleasesTheOldBlock) {
  LONG before = KString::LiveBlockCount();
  {
    KString s(L"first");
    KString other(L"second");
    s = other;
    EXPECT_EQ(KString::LiveBlockCount(), before + 1);
    s = L"third";
    EXPECT_EQ(KString::LiveBlockCount(), before + 2);
    EXPECT_STREQ(s.Text(), L"third");
    EXPECT_STREQ(other.Text(), L"second");
  }
  EXPECT_EQ(KString::LiveBlockCount(), before);
}

// ---- narrow form -----------------------------------------------------------

TEST(KStringNarrow, MadeOnceAndSharedByCopies) {
  KString s(L"caf\u00E9");
  const char* first = s.NarrowText();
  ASSERT_NE(first, nullptr);
  EXPECT_STREQ(first, "caf\xC3\xA9");
  EXPECT_EQ(s.NarrowText(), first);
  KString copy(s);
  EXPECT_EQ(copy.NarrowText(), first);
}

TEST(KStringNarrow, ThreadsAskingAtOnceAllGetTheSamePointer) {
  const int threadCount = 8;
  KString s(L"made once");
  std::atomic<int> ready{0};
  std::vector<const char*> seen(threadCount, nullptr);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&, t] {
      KString copy(s);
      ready.fetch_add(1);
      while (ready.load() < threadCount) {
      }
      seen[t] = copy.NarrowText();
    });
  }
  for (std::thread& thread : threads) thread.join();
  ASSERT_NE(seen[0], nullptr);
  EXPECT_STREQ(seen[0], "made once");
  for (const char* pointer : seen) EXPECT_EQ(pointer, seen[0]);
  EXPECT_EQ(s.NarrowText(), seen[0]);
}

TEST(KStringNarrow, NarrowTestsLookAtTheUtf8Bytes) {
  KString s(L"\u00E9t\u00E9");  // "été": C3 A9 74 C3 A9
  EXPECT_TRUE(s.BeginsWithNarrow('\xC3'));
  EXPECT_FALSE(s.BeginsWithNarrow('t'));
  EXPECT_TRUE(s.FinishesWithNarrow('\xA9'));
  EXPECT_FALSE(s.FinishesWithNarrow('\xC3'));
  EXPECT_TRUE(s.BeginsWith(L'\u00E9'));
  EXPECT_TRUE(s.FinishesWith(L'\u00E9'));
}

// ---- queries ---------------------------------------------------------------

TEST(KStringSlice, KeepsBothEndsOrGivesEmpty) {
  const KString text(L"abcdef");
  const struct {
    int first;
    int last;
    const wchar_t* expected;
  } cases[] = {
      {1, 3, L"bcd"}, {0, 5, L"abcdef"}, {4, 5, L"ef"}, {2, 2, L""},
      {0, 6, L""},    {-1, 2, L""},      {4, 1, L""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.first << ".." << c.last);
    KString slice = text.Slice(c.first, c.last);
    EXPECT_STREQ(slice.Text(), c.expected);
    EXPECT_EQ(slice.Length(), static_cast<int>(wcslen(c.expected)));
  }
  EXPECT_STREQ(text.Text(), L"abcdef");
}

TEST(KStringSameAs, ComparesEveryUnitAndTheLength) {
  const KString option(L"-start");
  const struct {
    KString other;
    bool same;
  } cases[] = {
      {KString(L"-start"), true},
      {KString("-start"), true},
      {option, true},
      {KString(L"-START"), false},
      {KString(L"-start "), false},
      {KString(L"-star"), false},
      {KString(L"-debug"), false},
      {KString(), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.other.Text());
    EXPECT_EQ(option.SameAs(c.other), c.same);
    EXPECT_EQ(c.other.SameAs(option), c.same);
  }
  EXPECT_FALSE(KString().SameAs(KString()));
}

TEST(KStringToInteger, ReadsLeadingDecimalNumber) {
  const struct {
    const wchar_t* text;
    int value;
  } cases[] = {
      {L"12ab", 12},
      {L"  -7", -7},
      {L"\t9", 9},
      {L"+42", 42},
      {L"abc", 0},
      {L"-", 0},
      {L"- 5", 0},
      {L"99999999999", INT_MAX},
      {L"-99999999999", INT_MIN},
      {L"2147483647", INT_MAX},
      {L"2147483648", INT_MAX},
      {L"-2147483648", INT_MIN},
      {L"-2147483649", INT_MIN},
      {L"123456789012345678901234567890", INT_MAX},  // past 64 bits too
      {L"-123456789012345678901234567890", INT_MIN},
      {L"000000000000000000012", 12},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KString(c.text).ToInteger(), c.value);
  }
}

TEST(KStringCharAt, AnswersOnlyInsideTheText) {
  const KString text(L"abc");
  const struct {
    int index;
    wchar_t unit;
  } cases[] = {{-1, notAUnit}, {0, L'a'}, {2, L'c'}, {3, notAUnit}, {INT_MAX, notAUnit}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(text.CharAt(c.index), c.unit);
  }
}

TEST(KStringIsQuoted, NeedsAQuoteAtEachEnd) {
  const struct {
    const wchar_t* text;
    bool quoted;
  } cases[] = {
      {L"\"\"", true},      {L"\"C:\\a b\"", true}, {L"\"", false},
      {L"\"a", false},      {L"a\"", false},        {L"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(KString(c.text).IsQuoted(), c.quoted);
  }
}

// IsQuoted must ask BeginsWith and FinishesWith through the virtual table.
class EveryStartIsAQuote : public KString {
 public:
  using KString::KString;
  bool BeginsWith(wchar_t) const override { return true; }
};

class NoEndIsAQuote : public KString {
 public:
  using KString::KString;
  bool FinishesWith(wchar_t) const override { return false; }
};

TEST(KStringIsQuoted, FollowsOverriddenEndTests) {
  EXPECT_TRUE(EveryStartIsAQuote(L"a\"").IsQuoted());
  EXPECT_FALSE(EveryStartIsAQuote(L"\"").IsQuoted());  // still needs two units
  EXPECT_FALSE(NoEndIsAQuote(L"\"\"").IsQuoted());
}

// ---- concatenation ---------------------------------------------------------

TEST(KStringConcat, EmptyOtherSharesThisBlock) {
  KString left(L"left");
  LONG before = KString::LiveBlockCount();
  KString joined = left.Concat(KString());
  EXPECT_EQ(joined.Text(), left.Text());
  EXPECT_EQ(KString::LiveBlockCount(), before);
}

TEST(KStringConcat, EmptyThisMakesANewBlockForTheOther) {
  KString right(L"right");
  LONG before = KString::LiveBlockCount();
  KString joined = KString().Concat(right);
  EXPECT_NE(joined.Text(), right.Text());
  EXPECT_STREQ(joined.Text(), L"right");
  EXPECT_EQ(KString::LiveBlockCount(), before + 1);
}

TEST(KStringConcat, TwoEmptyStringsGiveTheEmptyString) {
  LONG before = KString::LiveBlockCount();
  KString joined = KString().Concat(KString(L""));
  EXPECT_TRUE(joined.IsEmptyText());
  EXPECT_EQ(KString::LiveBlockCount(), before);
}

TEST(KStringConcat, JoinsBothTexts) {
  KString joined = KString(L"abc").Concat(KString(L"de"));
  EXPECT_STREQ(joined.Text(), L"abcde");
  EXPECT_EQ(joined.Length(), 5);
}

TEST(KStringConcat, OperatorsBuildPathsAndLabels) {
  const KString directory(L"C:\\Sonvire");
  const KString count(42);
  EXPECT_STREQ((directory + L"\\config.ini").Text(), L"C:\\Sonvire\\config.ini");
  EXPECT_STREQ((L"Overflows: " + count).Text(), L"Overflows: 42");
  EXPECT_STREQ((directory + count).Text(), L"C:\\Sonvire42");
  EXPECT_STREQ(directory.Text(), L"C:\\Sonvire");
  EXPECT_STREQ(count.Text(), L"42");
}

// ---- sharing between threads -----------------------------------------------

TEST(KStringThreads, CopiesOnManyThreadsFreeTheBlockExactlyOnce) {
  const int threadCount = 8;
  const int rounds = 50000;
  LONG before = KString::LiveBlockCount();
  {
    KString shared(L"shared between threads");
    std::atomic<int> ready{0};
    std::atomic<int> wrongTexts{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; ++t) {
      threads.emplace_back([&] {
        ready.fetch_add(1);
        while (ready.load() < threadCount) {
        }
        KString kept;
        for (int i = 0; i < rounds; ++i) {
          KString copy(shared);
          kept = copy;
          if (kept.Text()[0] != L's' || kept.Length() != 22) wrongTexts.fetch_add(1);
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrongTexts.load(), 0);
    EXPECT_EQ(KString::LiveBlockCount(), before + 1);
    EXPECT_STREQ(shared.Text(), L"shared between threads");
  }
  EXPECT_EQ(KString::LiveBlockCount(), before);
}

}  // namespace
