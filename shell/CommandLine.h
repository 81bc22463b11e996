// The command line beyond "-start" and "-debug": "-config FILE", the
// settings file to read and save in place of config.ini, and "-exit", which
// closes the copy that runs on that file. Both are found wherever they stand
// (before or after "-start"), and match exactly, as "-start" does.
#pragma once

#include "framework/KString.h"

struct CommandRequest {
  bool exitCopy = false;   // "-exit" was given
  bool fileNamed = false;  // "-config" was given, with a name
  KString fileName;        // that name, as written
  KString problem;         // the error to show; empty when the command line can be used
};

// Reads arguments[1 ...] (arguments[0] is the program). The argument after
// "-config" is its file; none, an empty one, or another option there is a
// missing name.
CommandRequest ReadCommandRequest(KString** arguments, int argumentCount);

// The settings file used without "-config": config.ini beside the program.
KString DefaultSettingsPath(const KString& programDirectory);

struct SettingsFile {
  KString path;     // the full path
  KString problem;  // empty unless the name cannot be a settings file
};

// The file a name after "-config" means. A relative name is taken in the
// program's folder (the working folder of a logon shortcut is anybody's
// guess), an absolute one as it is; either becomes a full path without "."
// or "..". A name that is a folder, or ends in a separator, or holds a
// character no file name may hold, is a problem.
SettingsFile ResolveSettingsFile(const KString& name, const KString& programDirectory);

// Whether two paths name the same file however they are spelled (relative
// parts resolved, short names made long, in any letter case).
bool SameSettingsFile(const KString& first, const KString& second);

// What the title shows of the settings file: nothing for the default file,
// else the file's name without its folder and extension (b.ini: "b").
KString SettingsName(const KString& settingsPath, const KString& defaultPath);

// The name of the claim on a settings file and of the property its copy's
// window carries: the same for every spelling of the file. A hash of the
// path: a kernel object's name may hold no backslash past its namespace
// prefix and is limited to MAX_PATH characters, and a path may be longer.
KString SettingsInstanceName(const KString& settingsPath);

// What the restart after an input overflow passes to the new copy:
// "-start", and the same settings file unless it is the default one.
KString RelaunchParameters(const KString& settingsPath, const KString& defaultPath);
