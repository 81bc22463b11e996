// Writing the scrambled report file "kestrum.dat".
#pragma once

#include "framework/KString.h"

// Writes the report into `directory` + "\kestrum.dat", replacing any old
// report: true when the whole scrambled report was written and the file
// holds nothing else. An old report that cannot be replaced (another program
// holds it open, sharing neither deletion nor writing) is left as it is and
// the report goes beside it as "kestrum-new.dat", which the next report that
// replaces kestrum.dat removes. When nothing can be opened there (a
// directory of that name, say) no file is produced and the answer is false.
// An empty directory (the program's own could not be had) gets none either:
// the path would name the root of the current drive.
bool WriteReportFileIn(const KString& directory, const KString& report);

// The same, beside the running program.
bool WriteReportFile(const KString& report);
