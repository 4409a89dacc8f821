#include "plc/qxplc.h"

QxPlc::QxPlc() = default;

void QxPlc::init()
{
    setup_link();
    // ---- registers: each word's change fans out into its bits (once, however often init runs) ----
    connect_fan_out();
}
