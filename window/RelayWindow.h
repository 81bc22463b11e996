// Sonvire's one window: a fixed-size frame holding 21 controls, its own
// status timer (100 ms) and the listener of its buttons. It performs the
// steps of Start and Stop that touch its controls and calls the relay engine
// for the rest; it loads the settings when built and saves them on close.
#pragma once

#include "engine/RelayThread.h"
#include "window/CorrectionTip.h"
#include "framework/KComponents.h"
#include "framework/KControls.h"
#include "framework/KThreads.h"
#include "framework/KUtilities.h"

class RelayWindow : public KFrame, public KTicker, public KButtonListener {
 public:
  RelayWindow();
  ~RelayWindow() override;
  void OnClose() override;
  void Elapsed() override;
  void ButtonPressed(KButton* button) override;

  // The Start/Stop button, for pressing it at launch with "-start".
  KButton* StartButton() { return &startButton; }

  // The device list position a saved "indevice" or "outdevice" value
  // selects: the value + 1 (-1 is the mapper at 0), or -1, no selection,
  // for the largest value, which has no position after it.
  static int SavedDevicePosition(int saved);

 private:
  void fillDeviceLists();
  void setSettingsEnabled(bool enabled);
  void startRelay();
  void failStart(const wchar_t* message);
  void stopRelay();
  void releaseRelay();
  void stopRelayThread();
  void showAbout();
  void browsePlugin();
  void loadSettings();
  bool saveSettings();  // false when the file could not be written

  KStaticText inputDeviceLabel;
  KStaticText outputDeviceLabel;
  KStaticText bufferCountLabel;
  KStaticText bufferSizeLabel;
  KStaticText inputBufferLabel;
  KStaticText outputBufferLabel;
  KStaticText dspLabel;
  KStaticText overflowLabel;
  KStaticText latencyLabel;
  KDropDown inputDeviceList;
  KDropDown outputDeviceList;
  KDropDown bufferSizeList;
  KNumberBox bufferCountBox;
  KMeter inputQueueBar;
  KMeter outputQueueBar;
  KButton browseButton;
  KButton configButton;
  KButton aboutButton;
  KTickBox bypassCheck;
  KGroupFrame frameGroup;
  CorrectionTip correctionTip;
  RelayThread* relayThread;
  KIcon windowIcon;
  int statusTicks;
  KButton startButton;
};
