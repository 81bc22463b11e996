// The level meters from given levels: the bar, the peak mark's hold and fall
// and the clip mark's time over the status ticks, the silent input's floor
// and time, and the meter's picture, pixel by pixel.
#include <gtest/gtest.h>

#include <windows.h>

#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "framework/KDpi.h"
#include "tests/framework/TestFrame.h"
#include "tests/support/TestSupport.h"
#include "window/LevelMeters.h"

namespace {

const double halfScaleDb = -6.0206;  // 16384 of 32768

TEST(MeterBallistics, TakeALouderPeakAtOnceAndFallTwentyDbASecondTheMarkAfterItsHold) {
  MeterBallistics meter;
  const struct {
    DWORD ms;
    int peak;
    double level, mark;
  } ticks[] = {
      {0, 16384, halfScaleDb, halfScaleDb},
      {100, 0, halfScaleDb - 2, halfScaleDb},         // the bar falls 2 dB a tick; the mark holds
      {1000, 0, halfScaleDb - 20, halfScaleDb},
      {1500, 0, halfScaleDb - 30, halfScaleDb},       // held for 1.5 s
      {1600, 0, halfScaleDb - 32, halfScaleDb - 2},   // then falls as fast as the bar
      {2000, 0, halfScaleDb - 40, halfScaleDb - 10},
      {2100, 1024, -30.103, halfScaleDb - 12},        // the bar rises at once; the mark goes on falling
      {2600, 1024, -30.103, halfScaleDb - 22},
      {2700, 1024, -30.103, halfScaleDb - 24},
      {2800, 1024, -30.103, -30.103},                 // the mark stops at the bar
      {2900, -1, -32.103, -32.103},                   // no buffer measured: both fall
      {3000, 4096, -18.062, -18.062},                 // a new peak takes the mark at once
      {4500, 4096, -18.062, -18.062},                 // and holds it while it lasts
  };
  for (const auto& tick : ticks) {
    meter.Take(tick.peak, 16, tick.ms);
    EXPECT_NEAR(meter.LevelDb(), tick.level, 0.001) << tick.ms << " ms";
    EXPECT_NEAR(meter.PeakDb(), tick.mark, 0.001) << tick.ms << " ms";
    EXPECT_FALSE(meter.Clipped()) << tick.ms << " ms";
  }
}

TEST(MeterBallistics, ReadNothingBelowTheFigureFloorAndAfterAReset) {
  MeterBallistics meter;
  EXPECT_TRUE(std::isinf(meter.LevelDb()) && meter.LevelDb() < 0);
  EXPECT_TRUE(std::isinf(meter.PeakDb()) && meter.PeakDb() < 0);
  meter.Take(0, 16, 0);
  EXPECT_TRUE(std::isinf(meter.PeakDb())) << "digital silence";
  meter.Take(1, 16, 100);  // -90.3 dBFS: the quietest 16-bit sample
  EXPECT_NEAR(meter.PeakDb(), -90.309, 0.001);
  meter.Take(0, 16, 200);
  EXPECT_NEAR(meter.LevelDb(), -92.309, 0.001);
  meter.Take(0, 16, 700);  // 10 dB further: under -99.95, nothing to show
  EXPECT_TRUE(std::isinf(meter.LevelDb()));
  meter.Take(1, 24, 800);  // -138.5 dBFS at 24 bits
  EXPECT_TRUE(std::isinf(meter.LevelDb()));
  meter.Take(32768, 16, 900);
  meter.Reset();
  EXPECT_TRUE(std::isinf(meter.PeakDb()));
  EXPECT_FALSE(meter.Clipped());
}

TEST(MeterBallistics, LightTheClipMarkForThreeSecondsAfterTheLastSampleAtFullScale) {
  MeterBallistics meter;
  const struct {
    DWORD ms;
    int peak;
    int bits;
    bool clipped;
  } ticks[] = {
      {0, 32766, 16, false},    // one below: no clip
      {100, 32767, 16, true},   // the highest sample
      {3099, 100, 16, true},
      {3100, 100, 16, false},   // 3 s after it
      {4000, 32768, 16, true},  // the lowest (-32768)
      {5000, 32768, 16, true},  // again: the 3 s start over
      {7999, 0, 16, true},
      {8000, 0, 16, false},
      {9000, -1, 16, false},
      {9100, 8388606, 24, false},
      {9200, 8388607, 24, true},
      {9300, 8388608, 24, true},
  };
  for (const auto& tick : ticks) {
    meter.Take(tick.peak, tick.bits, tick.ms);
    EXPECT_EQ(meter.Clipped(), tick.clipped) << tick.ms << " ms";
  }
  EXPECT_NEAR(meter.PeakDb(), 0.0, 1e-9);
}

TEST(SilenceWatch, TellsAnInputBelowMinus70DbForFiveSecondsAndClearsAtTheFirstSound) {
  SilenceWatch watch;
  const struct {
    DWORD ms;
    int peak;
    int bits;
    bool silent;
  } ticks[] = {
      {0, 20000, 16, false},
      {100, 10, 16, false},   // -70.3 dBFS: below the floor from here
      {5099, 0, 16, false},
      {5100, -1, 16, false},  // no buffer measured: nothing changes
      {5100, 0, 16, true},    // 5 s below it
      {9000, 7, 16, true},
      {9100, 11, 16, false},  // -69.5 dBFS: sound, at once
      {9200, 0, 16, false},   // below again: 5 s from here
      {14100, 0, 16, false},
      {14200, 0, 16, true},
      {14300, -1, 16, true},  // kept through a tick without a buffer
      {14400, 2700, 24, false},  // -69.8 dBFS at 24 bits
      {14500, 2652, 24, false},  // -70.0: below, from here
      {19500, 0, 24, true},
  };
  for (const auto& tick : ticks) {
    EXPECT_EQ(watch.Take(tick.peak, tick.bits, tick.ms), tick.silent) << tick.ms << " ms";
    EXPECT_EQ(watch.Silent(), tick.silent) << tick.ms << " ms";
  }
  watch.Reset();
  EXPECT_FALSE(watch.Silent());
}

// A picture drawn into memory, its pixels read back.
class Picture {
 public:
  Picture(int width, int height) : width(width), height(height) {
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;  // top-down: row 0 first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    context = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(context, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    previous = SelectObject(context, bitmap);
  }
  ~Picture() {
    SelectObject(context, previous);
    DeleteObject(bitmap);
    DeleteDC(context);
  }
  Picture(const Picture&) = delete;
  Picture& operator=(const Picture&) = delete;

  HDC Context() const { return context; }
  RECT Area() const { return RECT{0, 0, width, height}; }
  COLORREF At(int x, int y) const {
    GdiFlush();
    const DWORD pixel = bits[y * width + x];  // 0x00RRGGBB
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
  }
  // The rows of column `x` that have `colour`, as [first, last] runs.
  std::vector<std::pair<int, int>> Runs(int x, COLORREF colour) const {
    std::vector<std::pair<int, int>> runs;
    for (int y = 0; y < height; ++y) {
      if (At(x, y) != colour) continue;
      if (!runs.empty() && runs.back().second == y - 1)
        runs.back().second = y;
      else
        runs.push_back({y, y});
    }
    return runs;
  }

 private:
  int width, height;
  HDC context;
  HBITMAP bitmap;
  HGDIOBJ previous;
  DWORD* bits = nullptr;
};

using Runs = std::vector<std::pair<int, int>>;

// A meter as laid out at 96 DPI, 30 x 290: the clip mark in rows 0-5, a gap
// in 6-7, and the bar's 282 rows below: 60 dB, 4.7 rows a dB, row 290 - 4.7
// x (level + 60) at a level.
TEST(MeterPicture, ShowsTheLevelTheMarkAndTheClipWhereTheyBelong) {
  using namespace meterColours;
  Picture picture(30, 290);
  PaintMeter(picture.Context(), picture.Area(), 96, -30.0, -6.0, true);
  const int x = 15;
  EXPECT_EQ(picture.Runs(x, clipLit), (Runs{{0, 5}}));
  EXPECT_EQ(picture.Runs(x, GetSysColor(COLOR_BTNFACE)), (Runs{{6, 7}}));
  EXPECT_EQ(picture.Runs(x, peakMark), (Runs{{36, 37}})) << "-6 dB: row 290 - 254";
  EXPECT_EQ(picture.Runs(x, scale), (Runs{{55, 55}, {102, 102}})) << "-10 and -20 dB, in the dark part only";
  EXPECT_EQ(picture.Runs(x, well), (Runs{{8, 35}, {38, 54}, {56, 101}, {103, 148}}));
  EXPECT_EQ(picture.Runs(x, low), (Runs{{149, 289}})) << "lit from -30 dB: row 290 - 141";
  EXPECT_TRUE(picture.Runs(x, high).empty());
  EXPECT_TRUE(picture.Runs(x, top).empty());
  EXPECT_EQ(picture.Runs(0, low), picture.Runs(29, low)) << "across the whole width";

  PaintMeter(picture.Context(), picture.Area(), 96, -3.0, -std::numeric_limits<double>::infinity(), false);
  EXPECT_EQ(picture.Runs(x, clipDark), (Runs{{0, 5}}));
  EXPECT_EQ(picture.Runs(x, top), (Runs{{22, 35}})) << "red above -6 dB";
  EXPECT_EQ(picture.Runs(x, high), (Runs{{36, 92}})) << "yellow from -18 to -6";
  EXPECT_EQ(picture.Runs(x, low), (Runs{{93, 289}}));
  EXPECT_EQ(picture.Runs(x, well), (Runs{{8, 21}}));
  EXPECT_TRUE(picture.Runs(x, peakMark).empty()) << "no peak, no mark";

  PaintMeter(picture.Context(), picture.Area(), 96, -std::numeric_limits<double>::infinity(), -60.5, false);
  EXPECT_TRUE(picture.Runs(x, low).empty()) << "nothing lit below the floor";
  EXPECT_TRUE(picture.Runs(x, peakMark).empty());
  PaintMeter(picture.Context(), picture.Area(), 96, -80.0, 0.0, false);
  EXPECT_EQ(picture.Runs(x, peakMark), (Runs{{8, 9}})) << "full scale: the bar's top row";
}

TEST(MeterPicture, IsSizedForTheDpi) {
  using namespace meterColours;
  Picture picture(ScaleToDpi(30, 144), ScaleToDpi(290, 144));  // 45 x 435
  PaintMeter(picture.Context(), picture.Area(), 144, -30.0, -30.0, true);
  EXPECT_EQ(picture.Runs(20, clipLit), (Runs{{0, 8}}));
  EXPECT_EQ(picture.Runs(20, GetSysColor(COLOR_BTNFACE)), (Runs{{9, 11}}));
  // The bar's 423 rows: -30 dB lit from row 435 - 212; the mark over its top.
  EXPECT_EQ(picture.Runs(20, peakMark), (Runs{{223, 225}}));
  EXPECT_EQ(picture.Runs(20, low), (Runs{{226, 434}}));
}

// The meter is told every tick; it repaints only when a row of its picture
// moves (a steady sine's peak wobbles by a thousandth of a dB) or the clip
// mark changes, and its words only when they change.
TEST(LevelMeterBar, RepaintsOnlyWhenItsPictureChanges) {
  TestFrame frame;
  ASSERT_TRUE(frame.Create());
  frame.SetVisible(true);  // a hidden window keeps no region to repaint
  LevelMeterBar bar;
  bar.SetBounds(RECT{10, 10, 40, 300});
  ASSERT_TRUE(frame.PlaceChild(&bar));
  auto repaintDue = [&] { return GetUpdateRect(bar.GetHWND(), nullptr, FALSE) != FALSE; };
  MeterBallistics meter;
  DWORD now = 0;
  auto tick = [&](int peak) {
    ValidateRect(bar.GetHWND(), nullptr);
    meter.Take(peak, 16, now += 100);
    bar.Show(meter, true);
    return repaintDue();
  };
  EXPECT_TRUE(tick(8231));    // -12.0 dBFS, from nothing
  EXPECT_FALSE(tick(8230));   // -12.001: the same rows
  EXPECT_FALSE(tick(8231));
  EXPECT_EQ(WindowText(bar.GetHWND()), L"-12 dBFS");
  EXPECT_TRUE(tick(4116));    // -18.0: the bar falls 2 dB a tick
  EXPECT_TRUE(tick(32767));   // the clip mark
  EXPECT_EQ(WindowText(bar.GetHWND()), L"0 dBFS, clipped");
}

}  // namespace
