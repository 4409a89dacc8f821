#include "plc/qxplc.h"

#include "app/globals.h"
#include "app/qxmeat.h"

QxPlc::QxPlc() = default;

void QxPlc::init()
{
    setup_link();
    // ---- registers: each word's change fans out into its bits (once, however often init runs) ----
    connect_fan_out();
    // The profile block shown is the current profile's, as Start loads it into the PLC: a switch
    // loads and announces the new profile's values at once, inside its claim on whatever thread
    // it runs, so that no read is kept between the switch and the load.
    connect(the_meat, &QxMeat::meatChanged, this, &QxPlc::build,
            Qt::ConnectionType(Qt::DirectConnection | Qt::UniqueConnection));
    // The port opens only after this: no poll of this run has saved a site's word yet.
    take_saved_state();
}

std::vector<LineWatch::FailingKind> QxPlc::line_failing_kinds() const
{
    return link_open ? line.failing_kinds() : std::vector<LineWatch::FailingKind>();
}
