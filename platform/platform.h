#pragma once
// Stand-ins for the Windows calls the program makes at start-up.
#include <QString>

// COM initialisation in apartment mode; a negative result is a failure (HRESULT convention).
long platform_co_initialize();

// Resets the display idle timer once; 0 means refused.
unsigned long platform_keep_display_on();

// The machine-wide application data folder. KR71_DATA_DIR chooses it (tests use that);
// otherwise the per-user generic data folder (~/.local/share on Linux).
QString platform_common_appdata();
