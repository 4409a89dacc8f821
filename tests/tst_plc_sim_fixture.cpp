// The simulated PLC fixture: start-up, a serial exchange over its pty, and the control channel.
#include "fixtures/plc_sim.h"

#include <QDeadlineTimer>
#include <QSerialPort>
#include <QTest>

namespace {
// XORs all bytes of the body and appends the result as two uppercase hex digits and a CR. For
// "%01!61" the XOR is 0x02, so the frame ends in "02" and the CR; without the padding it would be
// one digit short. The uchar cast keeps a negative char from being printed as a sign-extended
// number.
QByteArray withBcc(const QByteArray &body)
{
    char x = 0;
    for (char c : body)
        x ^= c;
    return body + QByteArray::number(uchar(x), 16).rightJustified(2, '0').toUpper() + '\r';
}

bool openPort(QSerialPort &port, const QString &name)
{
    port.setPortName(name);
    port.setBaudRate(QSerialPort::Baud9600);
    port.setDataBits(QSerialPort::Data8);
    port.setParity(QSerialPort::NoParity);
    port.setStopBits(QSerialPort::OneStop);
    port.setFlowControl(QSerialPort::NoFlowControl);
    return port.open(QIODevice::ReadWrite);
}

// One request, the answer up to its CR (or what came within the bound).
QByteArray exchange(QSerialPort &port, const QByteArray &request)
{
    port.write(request);
    port.waitForBytesWritten(2000);
    QByteArray reply;
    QDeadlineTimer deadline(5000);
    // A reply may arrive in several pieces, so reading goes on until the CR. At the deadline the
    // partial or empty reply is returned, and the caller's comparison fails on it.
    while (!reply.endsWith('\r') && !deadline.hasExpired()) {
        if (port.waitForReadyRead(int(deadline.remainingTime())))
            reply += port.readAll();
    }
    return reply;
}
}

class TstPlcSimFixture : public QObject
{
    Q_OBJECT

private slots:
    void readsOverThePty_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QByteArray>("answer");
        // 1234 is 0x04D2, and the register's low byte goes first: hence D204 after "$RD".
        QTest::newRow("real check code") << QStringList() << withBcc("%01$RDD204");
        QTest::newRow("stars") << QStringList{"--stars"} << QByteArray("%01$RDD204**\r");
    }

    void readsOverThePty()
    {
        QFETCH(QStringList, args);
        QFETCH(QByteArray, answer);
        PlcSim sim(args);
        QVERIFY(sim.isReady());
        QVERIFY(sim.port().startsWith("/dev/"));
        QVERIFY(sim.set("DD00500", 1234));
        for (int round = 0; round < 2; ++round) {   // the pty survives a close and reopen
            QSerialPort port;
            QVERIFY2(openPort(port, sim.port()), qPrintable(port.errorString()));
            QCOMPARE(exchange(port, "%01#RDD0050000500**\r"), answer);
        }
        // The log spells the CR as a backslash and an "r", and holds one entry for each of the two
        // rounds.
        QCOMPARE(sim.requests(),
                 QStringList({"%01#RDD0050000500**\\r", "%01#RDD0050000500**\\r"}));
        sim.clearRequests();
        QCOMPARE(sim.requests(), QStringList());
    }

    void controlChannel()
    {
        PlcSim sim;
        QVERIFY(sim.isReady());
        QVERIFY(sim.set("RW0011", 65535));
        // Same 16 bits, read back signed: 65535 is 0xFFFF, so -1.
        QCOMPARE(sim.get("RW0011"), qint16(-1));
        QVERIFY(sim.set("RS010_5", 1));
        // Setting contact 5 of word 010 shows up in the whole word as 1 << 5 = 32.
        QCOMPARE(sim.get("RW0010"), qint16(32));
        QVERIFY(!sim.set("DD00499", 1));
        QVERIFY(sim.command("frob").startsWith("err "));
        QVERIFY(sim.mode("RDD", "error", "61"));
        QVERIFY(!sim.mode("RDD", "sometimes"));

        QSerialPort port;
        QVERIFY2(openPort(port, sim.port()), qPrintable(port.errorString()));
        QCOMPARE(exchange(port, "%01#RDD0050000500**\r"), withBcc("%01!61"));
        QVERIFY(sim.mode("*", "none") && sim.mode("RDD", "none"));
        // The final 1 is contact RS010_5, set above over the control channel.
        QCOMPARE(exchange(port, "%01#RCSR0105**\r"), withBcc("%01$RC1"));
    }
};

QTEST_GUILESS_MAIN(TstPlcSimFixture)
#include "tst_plc_sim_fixture.moc"
