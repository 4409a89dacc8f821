// The vision path end to end on the simulated machine: the camera over the PLC simulator's
// head, a template saved over a socket, and the real vision service finding it again after the
// head moved off: the offset, in counts, is the head's error.
#include "app/globals.h"
#include "fixtures/sim_machine.h"
#include "plc/qxplc.h"
#include "vision/qxvision.h"

#include <QJsonArray>
#include <QTest>
#include <cmath>
#include <memory>

namespace {
// A1/S1's true place in the simulated camera's default scene.
constexpr int kSocketX = 4000;
constexpr int kSocketY = 3000;

int counts(double offset)
{
    return int(std::trunc(offset * 25 * 0.08));
}
}

class TstVisionEndToEnd : public QObject
{
    Q_OBJECT
    std::unique_ptr<SimMachine> machine;

private slots:
    void initTestCase()
    {
        machine = std::make_unique<SimMachine>();
        QVERIFY(machine->start());
        QVERIFY(the_plc->camerato(kSocketX, kSocketY));
        QVERIFY(machine->showsHead());
        the_vision->save();
        QVERIFY(!ini_value(machine->profileIni(), "VISION", "templ").isEmpty());
        QCOMPARE(the_vision->templ().size(), QSize(100, 100));
    }

    void cleanupTestCase()
    {
        machine.reset();
    }

    void offsetIsTheHeadsError_data()
    {
        QTest::addColumn<int>("ex");
        QTest::addColumn<int>("ey");
        QTest::newRow("over the socket") << 0 << 0;
        QTest::newRow("right and ahead") << 40 << -30;
        QTest::newRow("left and behind, odd") << -125 << 77;
        QTest::newRow("a few hundred") << 301 << -299;
    }

    void offsetIsTheHeadsError()
    {
        QFETCH(int, ex);
        QFETCH(int, ey);
        QVERIFY(machine->service().clear());
        QVERIFY(the_plc->camerato(kSocketX + ex, kSocketY + ey));
        QVERIFY(machine->showsHead());
        const QVariantList r = the_vision->calc();
        QCOMPARE(r.size(), 5);
        QVERIFY(r.at(0).toBool());
        QVERIFY2(r.at(4).toDouble() < 0.05, qPrintable(QString::number(r.at(4).toDouble())));
        QVERIFY2(std::abs(counts(r.at(1).toDouble()) - ex) <= 1, qPrintable(QString::number(r.at(1).toDouble())));
        QVERIFY2(std::abs(counts(r.at(2).toDouble()) - ey) <= 1, qPrintable(QString::number(r.at(2).toDouble())));

        const QList<QJsonObject> log = machine->service().log();
        QCOMPARE(log.size(), 1);
        QCOMPARE(log[0]["path"].toString(), QString("/scenarios/socket_cell"));
        QCOMPARE(log[0]["error"].isNull(), true);
        QCOMPARE(log[0]["capture"].toArray(), (QJsonArray{1024, 1024}));
        QCOMPARE(log[0]["template"].toArray(), (QJsonArray{100, 100}));
    }

    // A scripted failure of the service reaches the result as a failed match.
    void failedServiceIsNoMatch()
    {
        QVERIFY(machine->service().reply(500, R"({"result": true, "offset": {"x": 1, "y": 1}, "angle": 0, "quality": 0})"));
        const QVariantList r = the_vision->calc();
        QCOMPARE(r, (QVariantList{false, 0.0, 0.0, 0.0, 0.0}));
        QCOMPARE(machine->service().log().last()["status"].toInt(), 500);
        QVERIFY(machine->service().clear());
    }
};

QTEST_MAIN(TstVisionEndToEnd)
#include "tst_vision_end_to_end.moc"
