// The operator's command latency while the four site loops and the refresh run against the
// simulated PLC at 9600 baud: 100 single reads from the GUI thread, median and worst against
// the time of one exchange (target: worst at most 6 exchanges). Every site is asked with an
// empty mask, the busiest polling the loops do.
#include "bench/bench_start.h"
#include "app/globals.h"
#include "app/pause.h"
#include "app/shutdown.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"
#include "plc/qxplc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kReads = 100;
constexpr double kTarget = 6.0;
constexpr double kByteMs = 10 / 9600.0 * 1000.0;
constexpr int kExchangeBytes = 19 + 13;   // "%01#RCCR00100010" + check code + CR, and the reply
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    QCoreApplication app(argc, argv);
    qRegisterMetaType<FL>("FL");
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
    TestDirs dirs;
    PlcSim sim({QStringLiteral("--pace")});
    if (!sim.isReady()) {
        std::fprintf(stderr, "bench_latency: the simulator did not start\n");
        return 2;
    }
    for (const char *word : {"RW0025", "RW0026", "RW0027", "RW0028"})
        sim.set(QString::fromLatin1(word), 0x0001);
    the_plc = new QxPlc();
    the_plc->init();
    if (!open_sim_port(the_plc, sim.port())) {
        std::fprintf(stderr, "bench_latency: cannot open %s\n", qPrintable(sim.port()));
        return 2;
    }
    the_head = new QxHead();
    the_head->init_workers();
    for (const char *start : {"start_a1", "start_a2", "start_b1", "start_b2", "start_refresh"})
        QMetaObject::invokeMethod(the_head, start);
    QThread::msleep(3000);   // the loops and the refresh under way

    const double exchangeMs = kExchangeBytes * kByteMs;
    std::vector<double> ms;
    int failed = 0;
    for (int i = 0; i < kReads; ++i) {
        QElapsedTimer watch;
        watch.start();
        if (!the_plc->update_RW0010())
            ++failed;
        ms.push_back(watch.nsecsElapsed() / 1e6);
        QCoreApplication::processEvents();
        QThread::msleep(20);
    }
    std::sort(ms.begin(), ms.end());
    const double median = ms[ms.size() / 2], worst = ms.back();
    std::printf("reads:        %d from the GUI thread (%d failed) while 5 loops poll\n", kReads, failed);
    std::printf("one exchange: %.1f ms on the wire at 9600 baud 8N1\n", exchangeMs);
    std::printf("latency:      median %.1f ms (%.1f exchanges), worst %.1f ms (%.1f exchanges)\n", median,
                median / exchangeMs, worst, worst / exchangeMs);
    const bool met = worst / exchangeMs <= kTarget;
    std::printf("target:       worst at most %.0f exchanges: %s\n", kTarget, met ? "met" : "missed");
    // End as the program does: the loops leave, the threads stop, then the simulator goes.
    stop_flag = 1;
    set_quitting(true);
    stop_worker_threads();
    the_plc->closePort();
    return met && failed == 0 ? 0 : 1;
}
