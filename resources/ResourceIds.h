// Resource numbers shared by the programs' .rc files and the code that loads them.
#pragma once

// Sonvire's program icon; the lowest icon number in the file, so Explorer shows it.
#define SONVIRE_ICON_RESOURCE 101
