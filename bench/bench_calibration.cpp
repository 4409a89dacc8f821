// Calibration of A1's four sockets against the simulated machine, the PLC simulator paced at
// 9600 baud, with real pauses: iterations and time per socket, and how the time splits between
// PLC traffic, vision requests and fixed pauses (the 500 ms settle pause, and the axis wait's
// 200 ms polls). The vision service listens on port 9001: run under tests/isolated.sh.
#include "bench/bench_start.h"
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/a1_sockets.h"
#include "fixtures/sim_machine.h"
#include "head/calibration_run.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QThread>
#include <cmath>
#include <cstdio>

namespace {
// The stored positions' errors at the start, A1/S1 to A1/S4.
const int kStartErrors[4][2] = {{150, -90}, {-200, 120}, {20, -20}, {-300, -40}};

// Milliseconds spent in each kind of work, for one socket.
struct Split
{
    double plc = 0;       // PLC calls, without the axis wait's pauses
    double vision = 0;
    double settle = 0;    // the 500 ms pause after the corrections
    double polls = 0;     // the axis wait's pauses between status polls
    int iterations = 0;
};

QElapsedTimer clock_;
Split now_;
bool inPlc = false;
double pausedInPlc = 0;

double ms() { return clock_.nsecsElapsed() / 1e6; }

// Times fn as PLC work, less the pauses it makes.
template <typename R, typename... A>
std::function<R(A...)> timed_plc(std::function<R(A...)> fn)
{
    return [fn](A... a) {
        const double t0 = ms();
        pausedInPlc = 0;
        inPlc = true;
        const R r = fn(a...);
        inPlc = false;
        now_.plc += ms() - t0 - pausedInPlc;
        return r;
    };
}
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    clock_.start();
    SimMachine machine({QStringLiteral("--pace")});
    if (!machine.start()) {
        std::printf("the simulated machine did not start (port 9001 taken? run as tests/isolated.sh %s)\n", argv[0]);
        return 1;
    }
    set_pause([](int pause) {
        const double t0 = ms();
        QThread::msleep(static_cast<unsigned long>(pause));
        const double spent = ms() - t0;
        if (inPlc) {
            pausedInPlc += spent;
            now_.polls += spent;
        } else {
            now_.settle += spent;
        }
    });
    the_plc->camerato(short(kA1Sockets[0].trueX), short(kA1Sockets[0].trueY));
    machine.showsHead();
    the_vision->save();

    for (int k = 0; k < 4; ++k) {
        const A1Socket &s = kA1Sockets[k];
        (the_plc->*s.set_x)(short(s.trueX + kStartErrors[k][0]));
        (the_plc->*s.set_y)(short(s.trueY + kStartErrors[k][1]));
    }
    FL list = a1_list();

    CalibrationRun run;
    QList<Split> splits;
    double started = 0;
    QStringList outcome;
    run.camerato = timed_plc(run.camerato);
    run.moveright = timed_plc(run.moveright);
    run.moverear = timed_plc(run.moverear);
    run.head_x = timed_plc(run.head_x);
    run.head_y = timed_plc(run.head_y);
    for (FlEntry &e : list) {
        e.set_xy = timed_plc(e.set_xy);
    }
    const auto locate = run.locate;
    run.locate = [locate] {
        const double t0 = ms();
        const QVariantList r = locate();
        now_.vision += ms() - t0;
        ++now_.iterations;
        return r;
    };
    run.with = [&](const QString &) { now_ = Split(); started = ms(); };
    run.done = [&] { splits << now_; outcome << QString::number(ms() - started, 'f', 0); };
    run.error_at = [&](const QString &text) { std::printf("run ended early: %s\n", qPrintable(text)); };

    std::printf("calibration of A1's four sockets, PLC at 9600 baud, real pauses\n");
    std::printf("%-6s %9s %5s %9s %9s %9s %9s %9s %9s\n", "socket", "start", "iter", "total ms", "PLC ms",
                "vision ms", "settle ms", "polls ms", "other ms");
    const double t0 = ms();
    run.request(list);
    const double total = ms() - t0;
    Split sum;
    for (int k = 0; k < splits.size(); ++k) {
        const Split &s = splits[k];
        const double all = outcome[k].toDouble();
        // What the four kinds leave over: the callbacks and the loop itself.
        const double other = std::round(all - s.plc - s.vision - s.settle - s.polls) + 0.0;
        sum.plc += s.plc;
        sum.vision += s.vision;
        sum.settle += s.settle;
        sum.polls += s.polls;
        sum.iterations += s.iterations;
        const QString start = QStringLiteral("%1,%2").arg(kStartErrors[k][0]).arg(kStartErrors[k][1]);
        std::printf("%-6s %9s %5d %9.0f %9.0f %9.0f %9.0f %9.0f %9.0f\n", kA1Sockets[k].label, qPrintable(start),
                    s.iterations, all, s.plc, s.vision, s.settle, s.polls, other);
        const short x = (the_plc->*kA1Sockets[k].get_x)(), y = (the_plc->*kA1Sockets[k].get_y)();
        std::printf("       stored %d, %d (true %d, %d)\n", x, y, kA1Sockets[k].trueX, kA1Sockets[k].trueY);
    }
    std::printf("whole run: %.1f s, %d iterations; PLC %.0f %%, vision %.0f %%, settle pauses %.0f %%, axis-wait polls %.0f %%\n",
                total / 1000, sum.iterations, 100 * sum.plc / total, 100 * sum.vision / total,
                100 * sum.settle / total, 100 * sum.polls / total);
    set_pause({});
    return splits.size() == 4 ? 0 : 1;
}
