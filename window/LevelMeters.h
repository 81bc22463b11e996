// The signal's levels as the window shows them: a meter for each channel of
// the input and of the output, as mixers show them: a bar for the level in
// dBFS, a mark for the recent peak that holds and then falls, the peak's
// figure below, and a clip mark above, lit for a while once a sample
// reached full scale. And an input that has been silent for a while, told.
//
// Everything is driven by the window's status tick: each tick hands a meter
// the loudest sample since the last one (the engine's peaks) and the time.
#pragma once

#include <windows.h>

#include <limits>

#include "framework/KComponents.h"
#include "framework/KControls.h"

// What one meter shows, from the peaks it is given tick by tick.
class MeterBallistics {
 public:
  // The bar's scale: from the floor to full scale, 0 dBFS.
  static constexpr double floorDb = -60.0;
  // The bar falls this fast to a lower level, and so does the peak mark
  // once its hold is over: a peak meter's fall (from full scale to the
  // floor in 3 s).
  static constexpr double fallDbPerSecond = 20.0;
  // A new peak's mark stays this long before it falls.
  static constexpr DWORD peakHoldMs = 1500;
  // The clip mark stays lit this long after the last sample at full scale.
  static constexpr DWORD clipHoldMs = 3000;
  // Below this the figure reads "-inf": no sound worth a number (16-bit
  // sound has nothing between -90.3 dBFS and silence).
  static constexpr double figureFloorDb = -99.95;

  // Nothing measured yet: the bar and the mark at the bottom, no clip.
  void Reset();
  // One tick at `now`: the loudest sample since the last tick, as a
  // magnitude at `bits` (-1: no buffer was measured since).
  void Take(int peak, int bits, DWORD now);

  // In dBFS; minus infinity for nothing.
  double LevelDb() const { return level; }
  double PeakDb() const { return peak; }
  bool Clipped() const { return clipLit; }

 private:
  double level = -std::numeric_limits<double>::infinity();
  double peak = -std::numeric_limits<double>::infinity();
  bool measured = false;  // a tick has come since the reset
  DWORD lastTick = 0;
  DWORD peakSince = 0;    // when the mark's peak came
  bool clipSeen = false;
  DWORD clippedAt = 0;
  bool clipLit = false;
};

// An input whose samples have all stayed below the floor for a while is
// silent: a muted microphone (digital silence) or an input where nothing
// is plugged in (its own noise, far below the floor). A pause in speech
// keeps a live microphone's room noise above it.
class SilenceWatch {
 public:
  static constexpr double floorDb = -70.0;  // 10 at 16 bits
  static constexpr DWORD silentAfterMs = 5000;

  void Reset();  // not relaying: nothing told
  // One tick at `now`: the loudest input sample heard since the last tick
  // (-1: none was measured since, which changes nothing). True while the
  // input is silent.
  bool Take(int peak, int bits, DWORD now);
  bool Silent() const { return silent; }

 private:
  bool quiet = false;
  DWORD quietSince = 0;  // the first tick that found it below the floor
  bool silent = false;
};

// A meter's picture in a rectangle: the clip mark at the top, the bar below
// it rising from the bottom, lit green below -18 dBFS, yellow up to -6 and
// red above, the peak mark across it, and a faint line every 10 dB where it
// is not lit. `dpi` sizes the clip mark and the lines.
void PaintMeter(HDC context, const RECT& area, UINT dpi, double levelDb, double peakDb, bool clipped);

// The rows where a meter's picture changes with the levels, in a rectangle
// at `dpi`: the top of its lit part, and of the peak mark (-1: none).
struct MeterRows {
  LONG litTop;
  LONG markTop;
  bool operator==(const MeterRows& other) const { return litTop == other.litTop && markTop == other.markTop; }
};
MeterRows RowsOf(const RECT& area, UINT dpi, double levelDb, double peakDb);

// The meter's colours, for the picture's readers (tests).
namespace meterColours {
constexpr COLORREF well = RGB(24, 24, 24);
constexpr COLORREF scale = RGB(72, 72, 72);
constexpr COLORREF low = RGB(0, 192, 0);
constexpr COLORREF high = RGB(224, 192, 0);
constexpr COLORREF top = RGB(232, 0, 0);
constexpr COLORREF peakMark = RGB(240, 240, 240);
constexpr COLORREF clipLit = RGB(255, 0, 0);
constexpr COLORREF clipDark = RGB(64, 0, 0);
}  // namespace meterColours

// The drawn meter, a control of the window's own class; it takes no focus.
// Its window text is what it shows in words, the same as its value for a
// screen reader: "-12 dBFS", "-12 dBFS, clipped", "no signal", or nothing
// while no level is measured.
class LevelMeterBar : public KComponent {
 public:
  LevelMeterBar();
  bool Create() override;
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  // Repainted only when the picture changed: a steady level costs nothing.
  void Show(const MeterBallistics& meter, bool measuring);

 private:
  double level;
  double peak;
  bool clipped;
};

// One channel's meter: the bar, the peak's figure under it ("-12.3",
// "-inf"; nothing while no level is measured) and what drives them.
class ChannelMeter {
 public:
  ChannelMeter();
  // Nothing measured yet: the bar empty and, `measuring` (a relay begins),
  // the figure "-inf" until sound comes, else (stopped) none.
  void Reset(bool measuring);
  void Take(int peak, int bits, DWORD now);
  void SetVisible(bool visible);

  LevelMeterBar bar;
  KStaticText figure;

 private:
  void show(bool measuring);
  MeterBallistics ballistics;
  static constexpr int figureLength = 16;  // "-99.9", "-inf" and room
  wchar_t shownFigure[figureLength] = L"";  // the figure's text as last set
};
