// The camera and vision paths at 1024 x 1024: the frame callback's copy, Eye::snap, the JPEG
// encoding of a request, the CPU the live capture view costs at its refresh rate, and a vision
// request's round trip, against the in-process stand-in of the service on port 9001 and against
// the simulated service (run under tests/isolated.sh when that port is taken).
#include "bench/bench_start.h"
#include "app/critical_box.h"
#include "app/globals.h"
#include "fixtures/fake_vision.h"
#include "fixtures/test_env.h"
#include "fixtures/vision_service.h"
#include "vision/capture.h"
#include "vision/eye.h"
#include "vision/jpeg_bytes.h"
#include "vision/mercurius.h"
#include "vision/qxvision.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
#include <functional>

namespace {
constexpr int kSide = 1024;
constexpr int kRefreshPerSecond = 4;   // the Camera tab asks for the live picture every 250 ms

double cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// Wall and CPU milliseconds per run of fn, over n runs after one warm-up.
void measure(const char *what, int n, const std::function<void()> &fn, double *cpuPerRun = nullptr)
{
    fn();
    QElapsedTimer wall;
    const double cpu0 = cpu_ms();
    wall.start();
    for (int i = 0; i < n; ++i)
        fn();
    const double wallMs = wall.nsecsElapsed() / 1e6 / n;
    const double cpuMs = (cpu_ms() - cpu0) / n;
    std::printf("%-44s %8.3f ms wall  %8.3f ms CPU  (%d runs)\n", what, wallMs, cpuMs, n);
    if (cpuPerRun)
        *cpuPerRun = cpuMs;
}
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    TestDirs dirs;
    QTemporaryDir work;
    QDir::setCurrent(work.path());
    set_critical_box([](const QString &, const QString &) {});
    the_eye = new Eye();
    the_vision = new QxVision();

    QByteArray pixels(kSide * kSide, '\0');
    for (int i = 0; i < pixels.size(); ++i)
        pixels[i] = char((i * 7 + (i / kSide) * 13) & 0xff);
    GX_FRAME_CALLBACK_PARAM frame;
    frame.image = pixels.constData();
    frame.size = pixels.size();
    frame.width = kSide;
    frame.height = kSide;

    std::printf("frame path at %d x %d\n", kSide, kSide);
    measure("callback copy (OnFrameCallbackFun)", 200, [&] { Mercurius::OnFrameCallbackFun(&frame); });
    measure("Eye::snap", 100, [] { the_eye->snap(); });
    const QPixmap snap = the_eye->snap();
    measure("JPEG of the frame (\"jpg\", request)", 30, [&] { jpeg_bytes(snap, "jpg"); });
    std::printf("request capture part: %d bytes\n", jpeg_bytes(snap, "jpg").size());

    Capture capture;
    double perRefresh = 0;
    measure("Capture 512 x 512 (snap, paint, scale)", 50, [&] {
        QSize size;
        capture.requestPixmap(QString(), &size, QSize(512, 512));
    }, &perRefresh);
    std::printf("live capture view at %d refreshes a second: %.1f %% of one core\n", kRefreshPerSecond,
                perRefresh * kRefreshPerSecond / 10.0);

    {
        FakeVision service;
        if (!service.isListening()) {
            std::printf("vision round trip: port 9001 is taken; run as tests/isolated.sh %s\n", argv[0]);
            return 0;
        }
        service.answer(200, R"({"result": true, "offset": {"x": 0.5, "y": -0.5}, "angle": 0.0, "quality": 0.01})");
        measure("vision request round trip, in-process fake", 20, [] { the_vision->calc(); });
    }

    // The same request against the simulated service, which really matches the template (cut
    // from the frame by save) in the 1024 x 1024 capture.
    VisionService real;
    if (!real.start()) {
        std::printf("vision round trip: the simulated service did not start\n");
        return 1;
    }
    the_vision->save();
    measure("vision request round trip, simulated service", 20, [] { the_vision->calc(); });
    const QVariantList r = the_vision->result();
    std::printf("simulated service's answer: result %d, offset %.1f, %.1f, quality %.4f\n", r.value(0).toBool(),
                r.value(1).toDouble(), r.value(2).toDouble(), r.value(4).toDouble());
    return 0;
}
