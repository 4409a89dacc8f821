// Link efficiency: single-register reads against the simulated PLC pacing bytes at 9600 baud,
// time per transaction against the time its bytes need on the wire (target: at most 1.05x).
#include "bench/bench_start.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "plc/frames.h"
#include "plc/qxplc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <cstdio>

namespace {
constexpr int kReads = 200;
constexpr double kTarget = 1.05;
constexpr double kBitsPerByte = 10;   // 8N1: start bit, 8 data bits, stop bit
constexpr double kBaud = 9600;
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    TestDirs dirs;
    PlcSim sim({QStringLiteral("--pace")});
    if (!sim.isReady() || !sim.set(QStringLiteral("RW0010"), 4660)) {
        std::fprintf(stderr, "bench_link: the simulator did not start\n");
        return 2;
    }
    QxPlc plc;
    plc.init();
    plc.openPort(sim.port());
    const QDeadlineTimer bound(5000);
    while (!plc.is_port_ready() && !bound.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    if (!plc.is_port_ready()) {
        std::fprintf(stderr, "bench_link: cannot open %s\n", qPrintable(sim.port()));
        return 2;
    }

    // One exchange by hand gives the bytes on the wire, and warms the path up.
    const QByteArray request = request_frame("RCCR", "0010", "0010");
    QByteArray reply;
    if (!plc.rw(request, reply)) {
        std::fprintf(stderr, "bench_link: no answer from the simulator\n");
        return 2;
    }
    const int bytes = request.size() + reply.size();
    const double wireMs = bytes * kBitsPerByte / kBaud * 1000.0;

    int failed = 0;
    QByteArray data;
    QElapsedTimer watch;
    watch.start();
    for (int i = 0; i < kReads; ++i)
        if (!plc.rccr("0010", "0010", data) || word2u16(data) != 4660)
            ++failed;
    const double perMs = watch.nsecsElapsed() / 1e6 / kReads;
    const double ratio = perMs / wireMs;

    std::printf("reads:            %d (%d failed)\n", kReads, failed);
    std::printf("bytes on the wire: %d a transaction (%d request, %d reply)\n", bytes,
                int(request.size()), int(reply.size()));
    std::printf("wire time:        %.3f ms a transaction at 9600 baud 8N1\n", wireMs);
    std::printf("measured:         %.3f ms a transaction\n", perMs);
    std::printf("ratio:            %.3fx (target at most %.2fx: %s)\n", ratio, kTarget,
                ratio <= kTarget ? "met" : "missed");
    plc.closePort();
    return failed == 0 && ratio <= kTarget ? 0 : 1;
}
