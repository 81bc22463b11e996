// Sonvire's application object: finds the program's directory and settings
// file, builds and shows the main window (or hands over to the copy already
// running on that file), honours "-start", "-debug", "-config" and "-exit",
// and runs the message loop until the window is gone.
#pragma once

#include "framework/KRuntime.h"

class TrayIcon;

class RelayApplication : public KApplication {
 public:
  int Main(KString** arguments, int argumentCount) override;
  ~RelayApplication() override;
};

// The scan of the command line: exact matches only; it ends at the first "-start".
void ReadOptions(KString** arguments, int argumentCount, bool* start, bool* debug);

// What an overrun capture ring does before the engine ends the process:
// the notification icon is taken away first (the relay thread ends the
// process, and the shell would keep the dead icon beside the new copy's);
// started with "-start" (at logon) it then beeps and starts the program
// again with "-start" on the same settings file; else it tells the user.
void AnnounceInputOverflow();
// The icon that takes away: the window's, once it is built.
void RemoveIconAtInputOverflow(TrayIcon* icon);
