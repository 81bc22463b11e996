#include "window/LevelMeters.h"

#include <algorithm>
#include <cmath>
#include <cwchar>

#include "engine/SignalPeaks.h"
#include "framework/KDpi.h"

namespace {

const double millisecondsPerSecond = 1000.0;

// The lit bar's colours change at these levels, as on mixers: green for
// the working range, yellow close to full scale, red for the last 6 dB.
const double highZoneDb = -18.0;
const double topZoneDb = -6.0;
// A faint line across the dark part of the bar every this many dB.
const double scaleStepDb = 10.0;

// Sizes at 96 DPI.
const int clipMarkHeight = 6;
const int clipMarkGap = 2;
const int peakMarkHeight = 2;
const int scaleLineHeight = 1;

const wchar_t noSignalText[] = L"no signal";

// One colour over a rectangle, with the context's own brush: nothing to
// make or free.
void Fill(HDC context, const RECT& area, COLORREF colour) {
  if (area.bottom <= area.top) return;
  SetDCBrushColor(context, colour);
  FillRect(context, &area, static_cast<HBRUSH>(GetStockObject(DC_BRUSH)));
}

}  // namespace

void MeterBallistics::Reset() { *this = MeterBallistics(); }

void MeterBallistics::Take(int loudest, int bits, DWORD now) {
  const double taken = loudest < 0 ? -std::numeric_limits<double>::infinity() : PeakDbfs(loudest, bits);
  const double elapsedSeconds = measured ? (now - lastTick) / millisecondsPerSecond : 0.0;
  // The bar takes a louder level at once and falls to a quieter one.
  level = std::max(taken, level - fallDbPerSecond * elapsedSeconds);
  // The mark takes a louder peak at once and holds it; after the hold it
  // falls, for the part of this tick past the hold, but never below the bar.
  if (taken >= peak) {
    peak = taken;
    peakSince = now;
  } else if (now - peakSince > peakHoldMs) {
    const double fallingSeconds = std::min(elapsedSeconds, (now - peakSince - peakHoldMs) / millisecondsPerSecond);
    peak = std::max(level, peak - fallDbPerSecond * fallingSeconds);
  }
  // Whatever fell out of the figure's range is gone: nothing to count down from.
  if (level < figureFloorDb) level = -std::numeric_limits<double>::infinity();
  if (peak < figureFloorDb) peak = -std::numeric_limits<double>::infinity();
  if (loudest >= 0 && ReachesFullScale(loudest, bits)) {
    clipSeen = true;
    clippedAt = now;
  }
  clipLit = clipSeen && now - clippedAt < clipHoldMs;
  measured = true;
  lastTick = now;
}

void SilenceWatch::Reset() { *this = SilenceWatch(); }

bool SilenceWatch::Take(int loudest, int bits, DWORD now) {
  if (loudest < 0) return silent;
  if (PeakDbfs(loudest, bits) >= floorDb) {
    quiet = false;
    silent = false;
    return silent;
  }
  if (!quiet) {
    quiet = true;
    quietSince = now;
  }
  silent = now - quietSince >= silentAfterMs;
  return silent;
}

namespace {

// The bar's rows, from the bottom (the floor) to its top (full scale),
// below the clip mark and the gap.
struct BarRows {
  LONG top;
  LONG bottom;
  BarRows(const RECT& area, UINT dpi)
      : top(area.top + ScaleToDpi(clipMarkHeight, dpi) + ScaleToDpi(clipMarkGap, dpi)), bottom(area.bottom) {}
  LONG RowOf(double db) const {
    const double share = std::clamp((db - MeterBallistics::floorDb) / -MeterBallistics::floorDb, 0.0, 1.0);
    return bottom - static_cast<LONG>(std::lround(share * (bottom - top)));
  }
};

}  // namespace

MeterRows RowsOf(const RECT& area, UINT dpi, double levelDb, double peakDb) {
  const BarRows bar(area, dpi);
  const int markHeight = ScaleToDpi(peakMarkHeight, dpi);
  const LONG markTop = peakDb > MeterBallistics::floorDb ? std::min(bar.RowOf(peakDb), bar.bottom - markHeight) : -1;
  return {bar.RowOf(levelDb), markTop};
}

void PaintMeter(HDC context, const RECT& area, UINT dpi, double levelDb, double peakDb, bool clipped) {
  using namespace meterColours;
  const RECT clip = {area.left, area.top, area.right, area.top + ScaleToDpi(clipMarkHeight, dpi)};
  Fill(context, clip, clipped ? clipLit : clipDark);
  const BarRows bar(area, dpi);
  Fill(context, RECT{area.left, clip.bottom, area.right, bar.top}, GetSysColor(COLOR_BTNFACE));

  const MeterRows rows = RowsOf(area, dpi, levelDb, peakDb);
  const LONG litTop = rows.litTop;
  Fill(context, RECT{area.left, bar.top, area.right, litTop}, well);
  const int scaleLine = ScaleToDpi(scaleLineHeight, dpi);
  for (double db = -scaleStepDb; db > MeterBallistics::floorDb; db -= scaleStepDb) {
    const LONG row = bar.RowOf(db);
    if (row + scaleLine <= litTop) Fill(context, RECT{area.left, row, area.right, row + scaleLine}, scale);
  }
  const LONG highRow = bar.RowOf(highZoneDb);
  const LONG topRow = bar.RowOf(topZoneDb);
  Fill(context, RECT{area.left, std::max(litTop, highRow), area.right, bar.bottom}, low);
  Fill(context, RECT{area.left, std::max(litTop, topRow), area.right, std::max(litTop, highRow)}, high);
  Fill(context, RECT{area.left, litTop, area.right, std::max(litTop, topRow)}, meterColours::top);
  if (rows.markTop >= 0)
    Fill(context, RECT{area.left, rows.markTop, area.right, rows.markTop + ScaleToDpi(peakMarkHeight, dpi)}, peakMark);
}

LevelMeterBar::LevelMeterBar()
    : level(-std::numeric_limits<double>::infinity()), peak(-std::numeric_limits<double>::infinity()), clipped(false) {
  style = WS_CHILD | WS_CLIPSIBLINGS;  // no tab stop: a meter takes no focus
  text = noSignalText;
  accessibleValue = noSignalText;
}

bool LevelMeterBar::Create() {
  if (!parentWindow) return false;
  return KComponent::Create();
}

LRESULT LevelMeterBar::WindowProc(HWND target, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_ERASEBKGND:
      return 1;  // the picture covers every pixel: nothing to erase, nothing to flicker
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC context = BeginPaint(target, &paint);
      RECT area;
      GetClientRect(target, &area);
      PaintMeter(context, area, WindowDpi(target), level, peak, clipped);
      EndPaint(target, &paint);
      return 0;
    }
  }
  return KComponent::WindowProc(target, message, wParam, lParam);
}

void LevelMeterBar::Show(const MeterBallistics& meter, bool measuring) {
  if (window) {
    RECT area;
    GetClientRect(window, &area);
    const UINT dpi = WindowDpi(window);
    const bool changed = meter.Clipped() != clipped ||
                         !(RowsOf(area, dpi, meter.LevelDb(), meter.PeakDb()) == RowsOf(area, dpi, level, peak));
    if (changed) InvalidateRect(window, nullptr, FALSE);
  }
  level = meter.LevelDb();
  peak = meter.PeakDb();
  clipped = meter.Clipped();
  // In words, to whole dB: what a listener needs, and a value that does not
  // change at every tick.
  wchar_t words[32] = L"";
  if (!measuring || peak < MeterBallistics::figureFloorDb)
    std::wcscpy(words, noSignalText);
  else
    std::swprintf(words, 32, L"%d dBFS%ls", static_cast<int>(std::lround(peak)), clipped ? L", clipped" : L"");
  if (std::wcscmp(words, accessibleValue.Text()) == 0) return;
  SetShownText(words);
  SetAccessibleValue(words);
}

ChannelMeter::ChannelMeter() { figure.SetStyle(figure.GetStyle() | SS_CENTER); }

void ChannelMeter::Reset(bool measuring) {
  ballistics.Reset();
  show(measuring);
}

void ChannelMeter::Take(int peak, int bits, DWORD now) {
  ballistics.Take(peak, bits, now);
  show(true);
}

void ChannelMeter::SetVisible(bool visible) {
  bar.SetVisible(visible);
  figure.SetVisible(visible);
}

// The figure is the mark's peak to a tenth of a dB, formatted in a fixed
// buffer and set only when it differs from the one set last: no allocation
// and no reading back at the status tick.
void ChannelMeter::show(bool measuring) {
  bar.Show(ballistics, measuring);
  wchar_t shown[figureLength] = L"";
  const double peak = ballistics.PeakDb();
  if (measuring && peak < MeterBallistics::figureFloorDb)
    std::wcscpy(shown, L"-inf");
  else if (measuring)
    std::swprintf(shown, figureLength, L"%.1f", peak > -0.05 ? 0.0 : peak);  // no "-0.0"
  if (std::wcscmp(shown, shownFigure) == 0) return;
  std::wcscpy(shownFigure, shown);
  figure.SetShownText(shown);
}
