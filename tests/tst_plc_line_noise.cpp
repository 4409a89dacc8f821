// A paced line that babbles in bursts while register after register is read, each holding a value
// of its own. Noise may cost an exchange, but an answer must never be taken for another request's:
// a read either fails or gives its own register's value.
#include "fixtures/plc_sim.h"
#include "fixtures/test_env.h"
#include "plc/frames.h"
#include "plc/qxplc.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QTest>

#include <memory>

namespace {
constexpr int kFirst = 12000;          // DD12000..DD12199, the block no machine sequence touches
constexpr int kRegisters = 200;
constexpr int kFailuresWanted = 250;   // failed exchanges the noise must have caused
constexpr int kBoundMs = 250000;       // the run gives up here rather than hang

int own_value(int n)
{
    return 1000 + 37 * (n - kFirst);    // distinct for every register of the block
}

QByteArray field(int n)
{
    return QByteArray::number(n).rightJustified(5, '0');
}
}

class TstPlcLineNoise : public QObject
{
    Q_OBJECT

    TestDirs dirs;
    std::unique_ptr<PlcSim> sim;
    QxPlc *plc = nullptr;   // lives as long as the process, as in the program

private slots:
    void initTestCase()
    {
        QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false\n*.warning=false"));
        sim.reset(new PlcSim());
        QVERIFY(sim->isReady());
        QCOMPARE(sim->command(QStringLiteral("pace on")), QStringLiteral("ok"));
        for (int n = kFirst; n < kFirst + kRegisters; ++n)
            QVERIFY(sim->set(QStringLiteral("DD%1").arg(n), own_value(n)));
        plc = new QxPlc();
        plc->init();
        plc->openPort(sim->port());
        QTRY_VERIFY(plc->is_port_ready());
    }

    // Reads follow each other at once, as a poll loop's do: the case where an answer left on the
    // line would be taken by the next request.
    void everyAcceptedValueIsTheRegistersOwn()
    {
        QCOMPARE(sim->command(QStringLiteral("babble bursts 40 250")), QStringLiteral("ok"));
        int reads = 0;
        int failed = 0;
        QStringList wrong;
        const QDeadlineTimer bound(kBoundMs);
        while (failed < kFailuresWanted && !bound.hasExpired()) {
            const int n = kFirst + reads % kRegisters;
            ++reads;
            QByteArray data;
            if (!plc->rdd(field(n), field(n), data)) {
                ++failed;
                continue;
            }
            const int got = word2u16(data);
            if (got != own_value(n))
                wrong << QStringLiteral("DD%1 gave %2").arg(n).arg(got);
        }
        QCOMPARE(sim->command(QStringLiteral("babble off")), QStringLiteral("ok"));
        qInfo("%d reads, %d failed, %d took a value not their register's", reads, failed,
              int(wrong.size()));
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong.mid(0, 10).join(QStringLiteral("; "))));
        QVERIFY2(failed >= kFailuresWanted, "the noise did not reach enough exchanges in time");
        QVERIFY2(reads > failed, "no read got through the noise");
    }
};

QTEST_GUILESS_MAIN(TstPlcLineNoise)
#include "tst_plc_line_noise.moc"
