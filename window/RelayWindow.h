// Sonvire's one window: a fixed-size frame holding 45 controls laid out at
// its screen's DPI, its own status timer (100 ms) and the listener of its
// buttons. It performs the steps of Start and Stop that touch its controls
// and calls the relay engine for the rest; it loads the settings when built
// and saves them on close.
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
#include "window/LevelMeters.h"
#include "window/TrayIcon.h"

class RelayWindow : public KFrame, public KTicker, public KButtonListener {
 public:
  RelayWindow();
  ~RelayWindow() override;
  void OnClose() override;
  // Logoff and shutdown, sleep and resume, the requests a modal loop held
  // back, another start's commands to the running copy, and the
  // notification icon's messages reach the window here; every other message
  // goes on to the frame.
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
  void Elapsed() override;
  void ButtonPressed(KButton* button) override;
  void DpiChanged() override;

  // The Start/Stop button, for pressing it at launch with "-start".
  KButton* StartButton() { return &startButton; }
  // Shows the window at launch, unless the relay starts at once ("-start")
  // with the icon there to bring the window back: a shell that refused the
  // icon leaves it shown.
  void ShowAtLaunch(bool relayStarting);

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
  TrayIcon& NotificationIcon() { return trayIcon; }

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
  KString openRelay();
  void showLatency(int bufferSize);
  // The level meters (LevelMeters.h): one input meter under the mono rule,
  // else two; reset when a relay starts (`measuring`) and when it stops,
  // and shown at every status tick.
  void showInputMeters(ChannelRule rule);
  void resetLevels(bool measuring);
  void showLevels();
  RelayFormat chosenFormat();  // the format frame's choices
  int chosenFrameRate();  // the rate picked, or the output device's
  void failStart(const KString& message);
  void stopRelay();
  // Stop without its box: what a Stop does when nobody would answer one.
  RelayEngine::CloseRefusal endRelay();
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
  bool relaying() const;   // started and not stopped: relaying, waiting for its devices, or asleep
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
  void releasePlugin();
  void loadSettings(const DeviceNames& names);
  bool saveSettings();  // false when the file could not be written
  // The plug-in ended, the settings saved, the window destroyed; a save that
  // failed is told in a box only when asked. Under a modal loop the plug-in
  // whose code runs there is ended, and the window destroyed, once the loop
  // has returned.
  void closeWindow(bool reportSaveFailure);
  void destroyWindow();

  // The system's events and the modal loops (RelaySystemEvents.cpp).
  // Held for as long as a modal loop runs on the window's thread: a box, the
  // open-file dialog, the icon's menu, or a call into the plug-in, which
  // may run a loop of its own (its Config a dialog or a box). The window's
  // messages are dispatched inside it, so what would end or change the code
  // running under it waits until the last such loop has returned.
  class ModalLoop {
   public:
    enum Code { ours, plugins };
    ModalLoop(RelayWindow& window, Code code);
    ~ModalLoop();
    ModalLoop(const ModalLoop&) = delete;
    ModalLoop& operator=(const ModalLoop&) = delete;

   private:
    RelayWindow& window;
    Code code;
  };
  // What was asked for while a modal loop ran.
  struct DeferredRequests {
    bool startStop = false;  // Start or Stop (the button's caption had not changed meanwhile)
    bool exit = false;       // the icon's Exit
    bool close = false;      // a close request
    bool destroy = false;    // the close is done but for the plug-in's end and the window's
    bool Any() const { return startStop || exit || close || destroy; }
  };
  // True when a modal loop runs: the request is then noted, to be done once
  // the loop has returned, and the window comes to the front with the loop
  // that holds it up.
  bool deferUnderModalLoop(bool DeferredRequests::*request);
  void runDeferredRequests();
  void exitProgram();  // the icon's Exit: a relay stopped, then the close
  void endSession();
  // Sleep: the relay ends as Stop ends it, without a box, and starts again
  // by itself at the resume, waiting for its devices as after a loss.
  void sleepRelay();
  void wakeRelay();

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
  KStaticText channelsLabel;
  KDropDown channelsList;   // the channel rules, in ChannelRule's order
  KStaticText bitsLabel;
  KDropDown bitsList;       // relaySampleBits, in their order
  KGroupFrame formatGroup;  // the rate, channels and bits, below the buttons
  KNumberBox bufferCountBox;
  KMeter inputQueueBar;
  KMeter outputQueueBar;
  KButton browseButton;
  KButton configButton;
  KButton aboutButton;
  KTickBox bypassCheck;
  KGroupFrame frameGroup;
  // The levels, right of the two frames: the input's meters and the
  // output's, each under its caption and its channel's letter, the notice
  // of a silent input, and their frame.
  KStaticText inputLevelsLabel;
  KStaticText outputLevelsLabel;
  KStaticText inputLetters[maximumChannels];
  KStaticText outputLetters[maximumChannels];
  ChannelMeter inputMeters[maximumChannels];
  ChannelMeter outputMeters[maximumChannels];
  KStaticText silenceNotice;
  KGroupFrame levelsGroup;
  SilenceWatch silenceWatch;
  CorrectionTip correctionTip;
  std::unique_ptr<RelayThread> relayThread;
  KIcon windowIcon;
  KIcon trayImage;  // the notification icon: the small icon size at the window's DPI
  // The overflow count is formatted on the first tick after the window is
  // built or a start, then on every 11th, about once a second, while the
  // bars are set on every tick.
  static constexpr int ticksPerOverflowRefresh = 11;
  int statusTicks = ticksPerOverflowRefresh;
  DeviceProgress inputProgress;
  DeviceProgress outputProgress;
  bool waitingForDevices;  // the relay lost its devices and tries them again
  bool asleep = false;     // the system sleeps; the relay starts again at the resume
  DWORD lastRestartTry;
  int restartCount;        // since the user's Start
  bool closing;            // the close has begun: the window is going
  int modalLoops = 0;      // modal loops running on the window's thread
  int pluginCalls = 0;     // of them, calls into the plug-in: its code is on the stack
  DeferredRequests deferred;
  TrayIcon trayIcon;
  bool trayChosen = false;
  KString copyInstanceName;  // the property the window carries as the file's copy; empty: none
  KButton startButton;
};
