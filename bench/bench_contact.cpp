// Profile switch with a large service configuration: QxMeat::handleContact against the simulated
// programming service answering 10,000 keys, over a profile that already holds 10,000 from the
// contact before (target: under 1 s). Uses the service's port 8080: run it through
// tests/isolated.sh where another program may hold that port.
#include "bench/bench_start.h"
#include "app/globals.h"
#include "app/qxmeat.h"
#include "app/settings_store.h"
#include "fixtures/curl_handle.h"
#include "fixtures/prog_service.h"
#include "fixtures/test_env.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLoggingCategory>

#include <cstdio>

namespace {
constexpr int kKeys = 10000;
constexpr double kTargetMs = 1000;

QByteArray configuration(const QString &prefix)
{
    QJsonObject object;
    for (int i = 0; i < kKeys; ++i)
        object.insert(QStringLiteral("%1%2").arg(prefix).arg(i, 5, 10, QLatin1Char('0')),
                      QStringLiteral("value of key %1").arg(i));
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// One contact with the configuration of prefix; its time in ms, or -1 when it went wrong.
double contact(ProgService &service, const QString &prefix)
{
    if (!service.setReply(QStringLiteral("/api/v1/json/device/conf"), 200, configuration(prefix)))
        return -1;
    QElapsedTimer watch;
    watch.start();
    the_meat->handleContact();
    const double ms = watch.nsecsElapsed() / 1e6;
    const QStringList keys = db_get_keys(QStringLiteral("P7"));
    return keys.size() == kKeys && keys.first().startsWith(prefix) ? ms : -1;
}
}

int main(int argc, char **argv)
{
    bench_start(argc, argv);
    QCoreApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    TestDirs dirs;
    CurlHandle curl;
    ProgService service;
    if (!service.start()) {
        std::fprintf(stderr, "bench_contact: the programming service did not start\n");
        return 2;
    }
    const double first = contact(service, QStringLiteral("first"));
    const double second = contact(service, QStringLiteral("second"));
    if (first < 0 || second < 0) {
        std::fprintf(stderr, "bench_contact: group \"P7\" does not hold the service's keys\n");
        return 2;
    }
    std::printf("keys:              %d\n", kKeys);
    std::printf("into an empty P7:  %.1f ms\n", first);
    std::printf("replacing P7:      %.1f ms (target under %.0f ms: %s)\n", second, kTargetMs,
                second < kTargetMs ? "met" : "missed");
    return second < kTargetMs ? 0 : 1;
}
