// Sonvire's one window: a fixed-size frame holding 24 controls, its own
// status timer (100 ms) and the listener of its buttons. It performs the
// steps of Start and Stop that touch its controls and calls the relay engine
// for the rest; it loads the settings when built and saves them on close.
#pragma once

#include <iterator>
#include <memory>
#include <vector>

#include "engine/RelayFormat.h"
#include "engine/RelayThread.h"
#include "framework/KComponents.h"
#include "framework/KControls.h"
#include "framework/KTicker.h"
#include "framework/KUtilities.h"
#include "window/CorrectionTip.h"

class RelayWindow : public KFrame, public KTicker, public KButtonListener {
 public:
  RelayWindow();
  ~RelayWindow() override;
  void OnClose() override;
  void Elapsed() override;
  void ButtonPressed(KButton* button) override;

  // The Start/Stop button, for pressing it at launch with "-start".
  KButton* StartButton() { return &startButton; }

  // The plug-in chosen with Browse replaces the one in use; one that cannot
  // be used leaves none and is reported in a box.
  void UsePlugin(const KString& path);

  // The device list position a saved "indevice" or "outdevice" value
  // selects: the value + 1 (-1 is the mapper at 0), or -1, no selection,
  // for the largest value, which has no position after it.
  static int SavedDevicePosition(int saved);

 private:
  // The names the device lists show, as the wave API lists the devices now.
  struct DeviceNames {
    std::vector<KString> inputs;
    std::vector<KString> outputs;
  };
  DeviceNames readDeviceNames();
  void showDeviceNames(const DeviceNames& names);  // both lists, the mapper selected
  void fillDeviceLists();
  void setSettingsEnabled(bool enabled);
  void startRelay();
  // Start's steps between the window's first and last: the devices, the ring
  // and the relay thread. Null when relaying began, else the refusal's text
  // with all that had opened undone.
  const wchar_t* openRelay();
  void showLatency(int bufferSize);
  int chosenFrameRate();  // the rate picked, or the output device's
  void failStart(const wchar_t* message);
  void stopRelay();
  void releaseRelay();
  void stopRelayThread();

  // The watch over the devices (RelayWatchdog.cpp).
  // What the watch last saw of one device.
  struct DeviceProgress {
    unsigned returned;  // headers it had handed back
    DWORD quietSince;   // since when it has handed none back while holding some
    // Takes this tick's figures; true once the device has been quiet for `limit` ms.
    bool QuietFor(DWORD limit, unsigned nowReturned, bool holding, DWORD now);
  };
  bool relaying() const;   // started and not stopped: relaying, or waiting for its devices
  void beginDeviceWatch(); // at every start that relays
  void watchDevices();     // at every status tick
  void tryRestart(DWORD now);
  bool selectLostDevices();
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
  KStaticText frameRateLabel;
  KDropDown frameRateList;  // relayFrameRates, in their order, then the device's rate
  static constexpr int deviceRatePosition = static_cast<int>(std::size(relayFrameRates));
  KStaticText rateNotice;   // the device rates, when the device's rate is picked
  KNumberBox bufferCountBox;
  KMeter inputQueueBar;
  KMeter outputQueueBar;
  KButton browseButton;
  KButton configButton;
  KButton aboutButton;
  KTickBox bypassCheck;
  KGroupFrame frameGroup;
  CorrectionTip correctionTip;
  std::unique_ptr<RelayThread> relayThread;
  KIcon windowIcon;
  int statusTicks;
  DeviceProgress inputProgress;
  DeviceProgress outputProgress;
  bool waitingForDevices;  // the relay lost its devices and tries them again
  DWORD lastRestartTry;
  int restartCount;        // since the user's Start
  KButton startButton;
};
