#include "tests/window/WindowTestSupport.h"

#include <algorithm>
#include <iterator>
#include <sstream>

#include "framework/KHolders.h"
#include "tests/support/Rectangles.h"

namespace {

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Encloses(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

RECT ExpectedPlace(int index) {
  const ExpectedControl& expected = expectedLayout[index];
  return RECT{expected.x, expected.y, expected.x + expected.width, expected.y + expected.height};
}

}  // namespace

void ExpectEveryTextWhole(const std::vector<ShownControl>& controls, const LOGFONTW& font, UINT dpi) {
  HFONT drawn = CreateFontIndirectW(&font);
  ASSERT_NE(drawn, nullptr);
  {
    KScreenContext screen(drawn);
    for (const ShownControl& control : controls) {
      SIZE extent = {};
      GetTextExtentPoint32W(screen.Get(), control.text.c_str(), static_cast<int>(control.text.size()), &extent);
      const int width = control.place.right - control.place.left;
      const int height = control.place.bottom - control.place.top;
      SCOPED_TRACE(testing::Message() << "\"" << Narrow(control.text) << "\" at " << dpi << " DPI, " << width
                                      << " x " << height << " px");
      if (_wcsicmp(control.className.c_str(), L"Static") == 0) {
        EXPECT_LE(extent.cx, width);
        EXPECT_LE(extent.cy, height);
      } else if (_wcsicmp(control.className.c_str(), L"Button") == 0 &&
                 (control.style & BS_TYPEMASK) == BS_AUTOCHECKBOX) {
        INT digit = 0;
        GetCharWidth32W(screen.Get(), L'0', L'0', &digit);
        EXPECT_LE(12 * static_cast<int>(dpi) / 96 + 1 + digit / 2 + extent.cx, width);
        EXPECT_LE(extent.cy, height);
      }
    }
  }
  DeleteObject(drawn);
}

void ExpectNoOverlapsAndTheGroupsWhole(const std::vector<ShownControl>& controls, SIZE client) {
  ASSERT_EQ(controls.size(), static_cast<size_t>(controlCount));
  const ControlIndex groups[] = {frameGroupIndex, formatGroupIndex, levelsGroupIndex};
  auto isGroup = [&](int i) { return std::find(std::begin(groups), std::end(groups), i) != std::end(groups); };
  for (ControlIndex group : groups) {
    for (ControlIndex other : groups) {
      if (group < other) {
        EXPECT_FALSE(Overlap(controls[group].place, controls[other].place)) << group << " " << other;
      }
    }
  }
  for (int i = 0; i < controlCount; ++i) {
    SCOPED_TRACE(testing::Message() << "control " << i << " " << controls[i].place);
    EXPECT_TRUE(Encloses(RECT{0, 0, client.cx, client.cy}, controls[i].place));
    if (isGroup(i)) continue;
    for (ControlIndex group : groups) {
      const bool heldAt96 = Encloses(ExpectedPlace(group), ExpectedPlace(i));
      EXPECT_EQ(Encloses(controls[group].place, controls[i].place), heldAt96) << "group " << group;
      if (!heldAt96) {
        EXPECT_FALSE(Overlap(controls[group].place, controls[i].place)) << "group " << group;
      }
    }
    for (int j = i + 1; j < controlCount; ++j) {
      if (!isGroup(j)) {
        EXPECT_FALSE(Overlap(controls[i].place, controls[j].place)) << "and " << j;
      }
    }
  }
}

std::vector<std::string> SettingsLines(const std::wstring& path) {
  std::istringstream file(ReadWholeFile(path));
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(file, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}
