// Layouts at any DPI: the pure function over a small form like the
// programs' (labels, the column of lists right of them, a second column of
// labels, a frame around the rows and a button below it), the room a
// control's text needs, and a window laid out again when its DPI changes.
#include <gtest/gtest.h>

#include <vector>

#include "framework/KComponents.h"
#include "framework/KControls.h"
#include "framework/KDpi.h"
#include "framework/KHolders.h"
#include "framework/KLayout.h"
#include "tests/framework/TestFrame.h"
#include "tests/support/Rectangles.h"

namespace {

enum FormRow { labelA, listA, labelB, boxB, statusB, frameBox, button, formRows };

const KPlace form[formRows] = {
    {25, 27, 90, 20},    // labelA: its right edge meets listA
    {115, 25, 200, 21},  // listA
    {25, 92, 70, 20},    // labelB, with room to its right
    {115, 89, 60, 20},   // boxB
    {195, 92, 100, 20},  // statusB: the second column of labels
    {10, 5, 330, 237},   // frameBox around the rows above
    {253, 256, 80, 25},  // button, below the frame
};
const SIZE formClient = {349, 296};

std::vector<KLayoutRow> FormRows(const std::vector<int>& textRooms = std::vector<int>(formRows, 0)) {
  std::vector<KLayoutRow> rows;
  for (int i = 0; i < formRows; ++i) rows.push_back(KLayoutRow{form[i], textRooms[i]});
  return rows;
}

RECT Scaled(const KPlace& place, UINT dpi) {
  return RECT{ScaleToDpi(place.x, dpi), ScaleToDpi(place.y, dpi), ScaleToDpi(place.x + place.width, dpi),
              ScaleToDpi(place.y + place.height, dpi)};
}

RECT Shifted(RECT place, int left, int right) {
  place.left += left;
  place.right += right;
  return place;
}

bool Overlap(const RECT& a, const RECT& b) {
  return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
}

bool Encloses(const RECT& outer, const RECT& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

// No two places overlap but the frame and the rows it holds, which it still holds.
void ExpectWholeForm(const KLaidOut& laidOut) {
  const RECT& frame = laidOut.places[frameBox];
  for (int i = 0; i < formRows; ++i) {
    if (i == frameBox) continue;
    SCOPED_TRACE(testing::Message() << "row " << i);
    EXPECT_EQ(Encloses(frame, laidOut.places[i]), i != button);
    if (i == button) {
      EXPECT_FALSE(Overlap(frame, laidOut.places[i]));
    }
    for (int j = i + 1; j < formRows; ++j) {
      if (j != frameBox) {
        EXPECT_FALSE(Overlap(laidOut.places[i], laidOut.places[j])) << "and row " << j;
      }
    }
    EXPECT_TRUE(Encloses(RECT{0, 0, laidOut.client.cx, laidOut.client.cy}, laidOut.places[i]));
  }
}

struct ScaleCase {
  int pixels;
  UINT dpi;
  int scaled;
};

class ScalingToDpi : public testing::TestWithParam<ScaleCase> {};

TEST_P(ScalingToDpi, RoundsToTheNearestPixelWithHalvesAwayFromZero) {
  EXPECT_EQ(ScaleToDpi(GetParam().pixels, GetParam().dpi), GetParam().scaled);
}

INSTANTIATE_TEST_SUITE_P(Pixels, ScalingToDpi,
                         testing::Values(ScaleCase{349, 96, 349}, ScaleCase{25, 120, 31},   // 31.25
                                         ScaleCase{115, 120, 144},                          // 143.75
                                         ScaleCase{5, 144, 8},                              // 7.5
                                         ScaleCase{1, 144, 2},                              // 1.5
                                         ScaleCase{-11, 144, -17},  // a font height: -16.5
                                         ScaleCase{237, 192, 474}, ScaleCase{0, 192, 0}));

class FormAtDpi : public testing::TestWithParam<UINT> {};

TEST_P(FormAtDpi, EveryEdgeIsScaledAndWhatMetStillMeets) {
  const UINT dpi = GetParam();
  const KLaidOut laidOut = LayOutAtDpi(FormRows(), formClient, dpi);
  ASSERT_EQ(laidOut.places.size(), static_cast<size_t>(formRows));
  for (int i = 0; i < formRows; ++i) EXPECT_EQ(laidOut.places[i], Scaled(form[i], dpi)) << "row " << i;
  EXPECT_EQ(laidOut.client.cx, ScaleToDpi(formClient.cx, dpi));
  EXPECT_EQ(laidOut.client.cy, ScaleToDpi(formClient.cy, dpi));
  EXPECT_EQ(laidOut.places[labelA].right, laidOut.places[listA].left);
  ExpectWholeForm(laidOut);
}

// Everything at or right of the narrow label's right edge moves by what it
// lacks, the frame and the client area widen by it, nothing else changes.
TEST_P(FormAtDpi, ALabelTooNarrowForItsTextWidensItsColumnAndKeepsTheOthersInLine) {
  const UINT dpi = GetParam();
  const int lacking = 17;
  std::vector<int> rooms(formRows, 0);
  rooms[labelB] = ScaleToDpi(form[labelB].width, dpi) + lacking;
  const KLaidOut laidOut = LayOutAtDpi(FormRows(rooms), formClient, dpi);
  EXPECT_EQ(laidOut.places[labelB].right - laidOut.places[labelB].left, rooms[labelB]);
  EXPECT_EQ(laidOut.places[labelB], Shifted(Scaled(form[labelB], dpi), 0, lacking));
  EXPECT_EQ(laidOut.places[labelA], Shifted(Scaled(form[labelA], dpi), 0, lacking));
  for (FormRow moved : {listA, boxB, statusB, button})
    EXPECT_EQ(laidOut.places[moved], Shifted(Scaled(form[moved], dpi), lacking, lacking)) << "row " << moved;
  EXPECT_EQ(laidOut.places[frameBox], Shifted(Scaled(form[frameBox], dpi), 0, lacking));
  EXPECT_EQ(laidOut.places[listA].left, laidOut.places[boxB].left);
  EXPECT_EQ(laidOut.places[labelA].right, laidOut.places[listA].left);
  EXPECT_EQ(laidOut.client.cx, ScaleToDpi(formClient.cx, dpi) + lacking);
  EXPECT_EQ(laidOut.client.cy, ScaleToDpi(formClient.cy, dpi));
  ExpectWholeForm(laidOut);
}

TEST_P(FormAtDpi, TwoColumnsWidenedAddUp) {
  const UINT dpi = GetParam();
  std::vector<int> rooms(formRows, 0);
  rooms[labelB] = ScaleToDpi(form[labelB].width, dpi) + 10;
  rooms[statusB] = ScaleToDpi(form[statusB].width, dpi) + 20;
  const KLaidOut laidOut = LayOutAtDpi(FormRows(rooms), formClient, dpi);
  EXPECT_EQ(laidOut.places[statusB], Shifted(Scaled(form[statusB], dpi), 10, 30));
  EXPECT_EQ(laidOut.places[listA], Shifted(Scaled(form[listA], dpi), 10, 30));  // it spans the second column
  EXPECT_EQ(laidOut.places[button], Shifted(Scaled(form[button], dpi), 10, 30));
  EXPECT_EQ(laidOut.client.cx, ScaleToDpi(formClient.cx, dpi) + 30);
  ExpectWholeForm(laidOut);
}

// Two labels whose right edges meet one line are both satisfied by the most room either lacks.
TEST_P(FormAtDpi, LabelsOnOneLineShareTheWidestColumn) {
  const UINT dpi = GetParam();
  std::vector<KLayoutRow> rows = FormRows();
  rows.push_back(KLayoutRow{{25, 153, 90, 20}, ScaleToDpi(90, dpi) + 12});
  rows[labelA].textRoom = ScaleToDpi(form[labelA].width, dpi) + 5;
  const KLaidOut laidOut = LayOutAtDpi(rows, formClient, dpi);
  EXPECT_EQ(laidOut.places[labelA].right, laidOut.places.back().right);
  EXPECT_EQ(laidOut.places[listA].left, Scaled(form[listA], dpi).left + 12);
  EXPECT_EQ(laidOut.client.cx, ScaleToDpi(formClient.cx, dpi) + 12);
}

INSTANTIATE_TEST_SUITE_P(Dpis, FormAtDpi, testing::Values(96u, 120u, 144u, 192u));

int Extent(HDC screen, const wchar_t* text) {
  SIZE extent = {};
  GetTextExtentPoint32W(screen, text, lstrlenW(text), &extent);
  return extent.cx;
}

TEST(TextRoom, IsALabelsShownTextACheckBoxsTextAfterItsSquareAndNothingForAButton) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  KStaticText label;
  KTickBox tickBox;
  KButton button;
  label.SetText(L"Output Buffer");
  tickBox.SetText(L"Bypass");
  for (KComponent* control : std::initializer_list<KComponent*>{&label, &tickBox, &button})
    ASSERT_TRUE(frame.PlaceChild(control));
  KScreenContext screen(static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT)));
  const UINT dpi = 144;
  EXPECT_EQ(TextRoom(&label, screen.Get(), dpi), Extent(screen.Get(), L"Output Buffer"));
  // The label shows a new text, though its stored text stays.
  label.SetTextIfDifferent(L"Overflows   123456");
  EXPECT_EQ(TextRoom(&label, screen.Get(), dpi), Extent(screen.Get(), L"Overflows   123456"));
  // At least the square the system draws at the DPI (12 px at 96, and one).
  EXPECT_GE(TextRoom(&tickBox, screen.Get(), dpi), Extent(screen.Get(), L"Bypass") + 12 * 144 / 96 + 1);
  EXPECT_EQ(TextRoom(&button, screen.Get(), dpi), 0);
}

// A frame with a label, a check box and a button, laid out by the
// framework, that counts the changes of DPI it was told of.
class LaidOutFrame : public TestFrame {
 public:
  void DpiChanged() override { ++dpiChanges; }
  int dpiChanges = 0;
};

class WindowLayout : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(frame.Create());
    label.SetText(L"Input Device");
    tickBox.SetText(L"Bypass");
    button.SetText(L"Start");
    frame.SetLayout({{&label, labelPlace}, {&tickBox, tickBoxPlace}, {&button, buttonPlace}}, 200, 100);
    for (KComponent* control : std::initializer_list<KComponent*>{&label, &tickBox, &button})
      ASSERT_TRUE(frame.PlaceChild(control));
  }
  RECT PlaceOf(KComponent& control) {
    RECT place;
    GetWindowRect(control.GetHWND(), &place);
    MapWindowPoints(nullptr, frame.GetHWND(), reinterpret_cast<POINT*>(&place), 2);
    return place;
  }
  LONG FontHeight(KComponent& control) {
    LOGFONTW font = {};
    GetObjectW(reinterpret_cast<HFONT>(SendMessageW(control.GetHWND(), WM_GETFONT, 0, 0)), sizeof font, &font);
    return font.lfHeight;
  }
  SIZE ClientSize() {
    RECT client;
    GetClientRect(frame.GetHWND(), &client);
    return SIZE{client.right, client.bottom};
  }

  const KPlace labelPlace{10, 10, 90, 20};
  const KPlace tickBoxPlace{100, 10, 80, 20};
  const KPlace buttonPlace{10, 60, 80, 25};
  LaidOutFrame frame;
  KStaticText label;
  KTickBox tickBox;
  KButton button;
};

TEST_F(WindowLayout, IsMadeAtTheWindowsDpiInTheMessageFont) {
  const UINT dpi = frame.GetDpi();
  EXPECT_EQ(dpi, WindowDpi(frame.GetHWND()));
  EXPECT_EQ(PlaceOf(label), Scaled(labelPlace, dpi));
  EXPECT_EQ(PlaceOf(button), Scaled(buttonPlace, dpi));
  EXPECT_EQ(ClientSize().cx, ScaleToDpi(200, dpi));
  EXPECT_EQ(ClientSize().cy, ScaleToDpi(100, dpi));
  EXPECT_EQ(FontHeight(label), MessageFontAtDpi(dpi).lfHeight);
  EXPECT_EQ(FontHeight(button), MessageFontAtDpi(dpi).lfHeight);
}

// The suggested rectangle's corner is taken and its size made the layout's
// at the new DPI; the controls are placed and drawn in the message font at
// that DPI, and their order, the tab order, stays. (The system draws this
// test's frame at its own DPI whatever the message says, so its outer size
// is compared, not its client area.)
TEST_F(WindowLayout, TakesTheSuggestedRectangleAndItsNewDpiWhenMovedToAnotherScreen) {
  const UINT dpi = 144;
  ASSERT_NE(MessageFontAtDpi(dpi).lfHeight, MessageFontAtDpi(frame.GetDpi()).lfHeight);
  RECT suggested = {123, 87, 123 + 500, 87 + 400};
  SendMessageW(frame.GetHWND(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));

  RECT laidOut = {0, 0, ScaleToDpi(200, dpi), ScaleToDpi(100, dpi)};
  AdjustOuterRectangle(&laidOut, frame.GetStyle(), false, dpi);
  RECT outer;
  GetWindowRect(frame.GetHWND(), &outer);
  EXPECT_EQ(outer, (RECT{123, 87, 123 + laidOut.right - laidOut.left, 87 + laidOut.bottom - laidOut.top}));
  EXPECT_EQ(frame.GetDpi(), dpi);
  EXPECT_EQ(frame.dpiChanges, 1);
  EXPECT_EQ(PlaceOf(label), Scaled(labelPlace, dpi));
  EXPECT_EQ(PlaceOf(tickBox), Scaled(tickBoxPlace, dpi));
  EXPECT_EQ(PlaceOf(button), Scaled(buttonPlace, dpi));
  for (KComponent* control : std::initializer_list<KComponent*>{&label, &tickBox, &button})
    EXPECT_EQ(FontHeight(*control), MessageFontAtDpi(dpi).lfHeight);
  EXPECT_EQ(GetWindow(frame.GetHWND(), GW_CHILD), label.GetHWND());
  EXPECT_EQ(GetWindow(label.GetHWND(), GW_HWNDNEXT), tickBox.GetHWND());
  EXPECT_EQ(GetWindow(tickBox.GetHWND(), GW_HWNDNEXT), button.GetHWND());
}

// Sent by another program, not by the system: nothing moves, nothing is laid out again.
TEST_F(WindowLayout, AChangeWithoutADpiOrARectangleIsIgnored) {
  RECT before;
  GetWindowRect(frame.GetHWND(), &before);
  RECT suggested = {0, 0, 400, 300};
  EXPECT_EQ(SendMessageW(frame.GetHWND(), WM_DPICHANGED, MAKEWPARAM(0, 0), reinterpret_cast<LPARAM>(&suggested)), 0);
  EXPECT_EQ(SendMessageW(frame.GetHWND(), WM_DPICHANGED, MAKEWPARAM(144, 144), 0), 0);
  RECT after;
  GetWindowRect(frame.GetHWND(), &after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(frame.GetDpi(), WindowDpi(frame.GetHWND()));
  EXPECT_EQ(frame.dpiChanges, 0);
  EXPECT_EQ(PlaceOf(label), Scaled(labelPlace, frame.GetDpi()));
}

TEST_F(WindowLayout, ALabelWhoseTextGrewIsWidenedWithTheWindowAtTheNextChange) {
  const UINT dpi = 120;
  label.SetTextIfDifferent(L"A text far too long for ninety pixels");
  RECT suggested = {0, 0, 400, 300};
  SendMessageW(frame.GetHWND(), WM_DPICHANGED, MAKEWPARAM(dpi, dpi), reinterpret_cast<LPARAM>(&suggested));
  KScreenContext screen(reinterpret_cast<HFONT>(SendMessageW(label.GetHWND(), WM_GETFONT, 0, 0)));
  const int room = Extent(screen.Get(), L"A text far too long for ninety pixels");
  const RECT scaled = Scaled(labelPlace, dpi);
  const int lacking = room - (scaled.right - scaled.left);
  ASSERT_GT(lacking, 0);
  EXPECT_EQ(PlaceOf(label), Shifted(scaled, 0, lacking));
  EXPECT_EQ(PlaceOf(tickBox), Shifted(Scaled(tickBoxPlace, dpi), lacking, lacking));  // it met the label, and still does
  EXPECT_EQ(PlaceOf(button), Scaled(buttonPlace, dpi));  // left of the label's edge
  RECT laidOut = {0, 0, ScaleToDpi(200, dpi) + lacking, ScaleToDpi(100, dpi)};
  AdjustOuterRectangle(&laidOut, frame.GetStyle(), false, dpi);
  RECT outer;
  GetWindowRect(frame.GetHWND(), &outer);
  EXPECT_EQ(outer.right - outer.left, laidOut.right - laidOut.left);
}

}  // namespace
