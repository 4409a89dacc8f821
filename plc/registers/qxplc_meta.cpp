// The meta-object of QxPlc (several MB of moc output) compiles in this unit of its own, at low
// optimisation (see CMakeLists.txt), so a clean build stays short.
#include "plc/qxplc.h"

#include "../moc_qxplc.cpp"
