// One refresh iteration (the count and the counters in one read, its answer in two frames, then
// ten single-register reads) against the simulated PLC pacing bytes at 9600 baud: its time
// against the time its frames need on the wire, every frame of every answer and the requests for
// the next frames included (target: at most 1.05x).
#include "bench/bench_start.h"
#include "app/globals.h"
#include "fixtures/head_watch.h"
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "head/refresh_worker.h"
#include "plc/answer_frames.h"
#include "plc/qxplc.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QLoggingCategory>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {
constexpr int kIterations = 5;
constexpr double kTarget = 1.05;
constexpr double kByteMs = 10 / 9600.0 * 1000.0;   // 8N1 at 9600 baud

// The bytes of every frame of the answer to a read, as the logged request (CR shown as "\r")
// asks it: "%01$RD" or "%01$RC", 4 digits a register, check code, CR; split where a frame is
// full, the first "%01$RD" + data + check code + "&" + CR, each next "%01" + data + check code
// (+ "&") + CR. A request for a next frame is logged on its own: its answer is counted here.
int answer_bytes(const QString &request)
{
    if (!request.startsWith(QStringLiteral("%01#R")))
        return 0;
    // "%01#RDD" first last, or "%01#RCCR" first last, as the simulator logs it.
    const bool dd = request.startsWith(QStringLiteral("%01#RDD"));
    const int digits = dd ? 5 : 4;
    const int at = dd ? 7 : 8;
    const int first = request.mid(at, digits).toInt();
    const int last = request.mid(at + digits, digits).toInt();
    int data = 4 * (last - first + 1);
    int head = 6;
    int bytes = 0;
    for (;;) {
        const int room = frame_limit - head - 3;
        if (data <= room)
            return bytes + head + data + 3;
        bytes += frame_limit;
        data -= room - 1;   // "&" takes a character
        head = 3;
    }
}
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    TestDirs dirs;
    PlcSim sim({QStringLiteral("--pace")});
    if (!sim.isReady()) {
        std::fprintf(stderr, "bench_refresh: the simulator did not start\n");
        return 2;
    }
    QxPlc plc;
    the_plc = &plc;
    plc.init();
    if (!open_sim_port(&plc, sim.port())) {
        std::fprintf(stderr, "bench_refresh: cannot open %s\n", qPrintable(sim.port()));
        return 2;
    }

    refresh_registers(&plc);   // warms the caches and the settings up
    std::vector<double> ratios;
    int frames = 0;
    double wireMs = 0;
    for (int i = 0; i < kIterations; ++i) {
        sim.clearRequests();
        QElapsedTimer watch;
        watch.start();
        refresh_registers(&plc);
        const double ms = watch.nsecsElapsed() / 1e6;
        const QStringList sent = sim.requests();
        frames = sent.size();
        int bytes = 0;
        for (const QString &f : sent)
            bytes += f.size() - 1 + answer_bytes(f);   // the log shows CR as two characters
        wireMs = bytes * kByteMs;
        ratios.push_back(ms / wireMs);
    }
    std::sort(ratios.begin(), ratios.end());
    const double median = ratios[ratios.size() / 2];
    std::printf("iterations:   %d of %d request frames each (the asks for a next frame included)\n",
                kIterations, frames);
    std::printf("wire time:    %.1f ms an iteration at 9600 baud 8N1\n", wireMs);
    std::printf("ratio:        median %.3fx, best %.3fx, worst %.3fx (target at most %.2fx: %s)\n", median,
                ratios.front(), ratios.back(), kTarget, median <= kTarget ? "met" : "missed");
    plc.closePort();
    return median <= kTarget ? 0 : 1;
}
