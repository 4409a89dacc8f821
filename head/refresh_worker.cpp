#include "head/refresh_worker.h"

#include "app/pause.h"
#include "app/raise_message.h"
#include "head/caught.h"
#include "head/stop_flag.h"
#include "plc/qxplc.h"

#include <QDebug>

namespace {
using Poll = bool (QxPlc::*)();
using Cached = short (QxPlc::*)();

const Cached command_words[4] = {&QxPlc::get_RW0025, &QxPlc::get_RW0026, &QxPlc::get_RW0027,
                                 &QxPlc::get_RW0028};

// Pass and fail of S1 to S4, per site, in register order.
const Poll counters[4][8] = {
    {&QxPlc::update_DD12070, &QxPlc::update_DD12071, &QxPlc::update_DD12072, &QxPlc::update_DD12073,
     &QxPlc::update_DD12074, &QxPlc::update_DD12075, &QxPlc::update_DD12076, &QxPlc::update_DD12077},
    {&QxPlc::update_DD12078, &QxPlc::update_DD12079, &QxPlc::update_DD12080, &QxPlc::update_DD12081,
     &QxPlc::update_DD12082, &QxPlc::update_DD12083, &QxPlc::update_DD12084, &QxPlc::update_DD12085},
    {&QxPlc::update_DD12086, &QxPlc::update_DD12087, &QxPlc::update_DD12088, &QxPlc::update_DD12089,
     &QxPlc::update_DD12090, &QxPlc::update_DD12091, &QxPlc::update_DD12092, &QxPlc::update_DD12093},
    {&QxPlc::update_DD12094, &QxPlc::update_DD12095, &QxPlc::update_DD12096, &QxPlc::update_DD12097,
     &QxPlc::update_DD12098, &QxPlc::update_DD12099, &QxPlc::update_DD12100, &QxPlc::update_DD12101},
};

const Poll after_counters[] = {
    &QxPlc::update_DD12062, &QxPlc::update_DD12063, &QxPlc::update_DD12064, &QxPlc::update_DD12065,
    &QxPlc::update_DD12066, &QxPlc::update_DD12067, &QxPlc::update_RW0012, &QxPlc::update_RW0011,
    &QxPlc::update_RW0010, &QxPlc::update_RW0020,
};

}

void refresh_registers(QxPlc *plc)
{
    for (int site = 0; site < 4; ++site) {
        if ((plc->*command_words[site])() & 1)
            continue;
        for (Poll poll : counters[site]) {
            if (quitting())
                return;
            (plc->*poll)();
        }
    }
    for (Poll poll : after_counters) {
        if (quitting())
            return;
        (plc->*poll)();
    }
}

Fresh::Fresh(std::function<void()> task) : QObject(nullptr), task(std::move(task)) {}

Fresh::~Fresh() = default;

void Fresh::fresh()
{
    gate.begun();
    for (;;) {
        if (stop_flag.load() != 0 || quitting())
            return;
        pause_ms(2000);
        if (quitting())
            return;
        // One bad iteration must not end the refresh for the rest of the run.
        const QString error = caught(task);
        if (!error.isEmpty())
            raise_message(this, error, Severity::Error, Logged::Yes);   // logged where caught
        qDebug() << "freshing ... index";
        emit indexChanged();
    }
}
