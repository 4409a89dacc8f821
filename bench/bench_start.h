#pragma once
// How every benchmark starts. None needs a display: it runs offscreen unless one is asked for
// (QT_QPA_PLATFORM, a -platform option, DISPLAY or WAYLAND_DISPLAY), so that it runs as the
// README says on a machine without one. Each result line is printed as it comes, into a pipe too.
#include <QByteArray>
#include <QtGlobal>
#include <cstdio>
#include <cstring>

inline bool bench_display_asked_for(int argc, char **argv)
{
    for (const char *name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"})
        if (!qEnvironmentVariableIsEmpty(name))
            return true;
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    return false;
}

// Before the application object is made.
inline void bench_start(int argc, char **argv)
{
    if (!bench_display_asked_for(argc, argv))
        qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
}
