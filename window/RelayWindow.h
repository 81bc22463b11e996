// Sonvire's one window: a fixed-size frame holding 24 controls, its own
// status timer (100 ms) and the listener of its buttons. It performs the
// steps of Start and Stop that touch its controls and calls the relay engine
// for the rest; it loads the settings when built and saves them on close.
#pragma once

#include <iterator>
#include <memory>
#include <vector>

#include "engine/RelayEngine.h"
#include "engine/RelayFormat.h"
#include "engine/RelayThread.h"
#include "framework/KComponents.h"
#include "framework/KControls.h"
#include "framework/KTicker.h"
#include "framework/KUtilities.h"
#include "window/CorrectionTip.h"
#include "window/TrayIcon.h"

class RelayWindow : public KFrame, public KTicker, public KButtonListener {
 public:
  RelayWindow();
  ~RelayWindow() override;
  void OnClose() override;
  // Logoff and shutdown, and the notification icon's messages, reach the
  // window here; every other message goes on to the frame.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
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
  // The device a saved or selected name and position mean in `names`: the
  // position while the device listed there has the name (two devices may
  // share one), else the first that has it; -1 when none has.
  static int NamedDevicePosition(const std::vector<KString>& names, int position, const KString& name);

  // "tray=1" in the settings, or the system menu's item: the icon in the
  // notification area is shown, minimising hides the window to it, and a
  // start with "-start" leaves the window hidden.
  bool TrayChosen() const { return trayChosen; }
  // The id of that item. The system menu's own commands use the ids from
  // 0xF000 up, and the platform keeps the low four bits of every id there.
  static constexpr UINT traySystemMenuItem = 0x0010;
  const TrayIcon& NotificationIcon() const { return trayIcon; }

  // The title: "Sonvire", or "Sonvire - NAME" for the settings file NAME
  // (empty: the default file); the icon's tooltip begins with it.
  void ShowSettingsName(const KString& name);
  // From now on the window is the running copy for the settings file that
  // `instanceName` names: a start on the same file finds it and has it come
  // to the front, start, or close (window/RunningCopy.h).
  void ServeAsCopy(const KString& instanceName);

 private:
  // The names the device lists show, as the wave API lists the devices now.
  struct DeviceNames {
    std::vector<KString> inputs;
    std::vector<KString> outputs;
  };
  DeviceNames readDeviceNames();
  void showDeviceNames(const DeviceNames& names);  // both lists, the mapper selected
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
  RelayEngine::CloseRefusal releaseRelay();
  void endRefusedPlayback();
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
  // Every box of the window: one behind a hidden window would wait unseen.
  void showBox(const wchar_t* text, const wchar_t* caption, UINT type);

  // The notification icon (RelayTray.cpp).
  void appendTrayMenuItem();  // the system menu's item that turns the icon on and off
  void useTray(bool chosen);
  void showTrayState();       // the icon's tooltip, at every change of state and once a second
  void bringToFront();
  void trayEvent(WORD event, POINT anchor);
  bool trayCommand(UINT command);  // false for an id that is not the icon menu's
  bool trayMessage(HWND target, UINT message, WPARAM wParam, LPARAM lParam);  // false: not one of the icon's
  // Another copy's command (RelayCopy.cpp); false: not one, the message goes on.
  bool copyMessage(HWND target, UINT message, WPARAM wParam, LRESULT* answer);
  void browsePlugin();
  void loadSettings(const DeviceNames& names);
  bool saveSettings();  // false when the file could not be written
  // The plug-in ended, the settings saved, the window destroyed; a save that
  // failed is told in a box only when asked.
  void closeWindow(bool reportSaveFailure);
  void endSession();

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
  // The overflow count is formatted on the first tick after the window is
  // built or a start, then on every 11th, about once a second, while the
  // bars are set on every tick.
  static constexpr int ticksPerOverflowRefresh = 11;
  int statusTicks = ticksPerOverflowRefresh;
  DeviceProgress inputProgress;
  DeviceProgress outputProgress;
  bool waitingForDevices;  // the relay lost its devices and tries them again
  DWORD lastRestartTry;
  int restartCount;        // since the user's Start
  bool closing;            // the close has begun: the window is going
  TrayIcon trayIcon;
  bool trayChosen = false;
  KString copyInstanceName;  // the property the window carries as the file's copy; empty: none
  KButton startButton;
};
