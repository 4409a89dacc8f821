// The pure parts of the head: the site command and status words, and user units to counts.
#include "head/status_word.h"
#include "head/user_units.h"

#include <QTest>
#include <limits>

// Checks four small conversions by table: the programmed-socket mask in a command word, the pass
// mask from a result list, the status word built from both, and user units turned into counts. A
// fifth table judges from counter readings whether a status word was taken. Qt Test calls the
// function ending in _data first, then runs its partner once for each row, and QFETCH picks the
// columns by name and type. No state passes between the tests, so rows can be added or reordered
// freely.
class TstHeadWords : public QObject
{
    Q_OBJECT

private slots:
    // The mask is the command word shifted right by four: 0x0031 gives 3. Bits 0 to 3 drop out,
    // and bits 8 and up are not cut off, so 0x0311 gives 0x31 rather than 1.
    void mask_data()
    {
        QTest::addColumn<int>("command");
        QTest::addColumn<int>("mask");
        QTest::newRow("S1 and S2") << 0x0031 << 3;
        QTest::newRow("bit 0 alone") << 0x0001 << 0;
        QTest::newRow("all four") << 0x00F1 << 15;
        QTest::newRow("upper bits come along") << 0x0311 << 0x31;
        // As a short, 0x8011 is -32751. An arithmetic shift by four rounds down to -2047, where a
        // division by 16 would give -2046.
        QTest::newRow("bit 15 makes it negative") << 0x8011 << -2047;
        QTest::newRow("all bits") << 0xFFFF << -1;
    }

    void mask()
    {
        QFETCH(int, command);
        QFETCH(int, mask);
        QCOMPARE(site_mask(short(command)), mask);
    }

    // A zero result sets the bit of its position, so {0, 1, 0, 0} gives 1 + 4 + 8 = 0xD.
    void passMask_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QList<int>>("results");
        QTest::addColumn<int>("pass");
        QTest::newRow("no list") << false << QList<int>{} << 0;
        QTest::newRow("empty list") << true << QList<int>{} << 0;
        QTest::newRow("two passed") << true << QList<int>{0, 0} << 3;
        QTest::newRow("worked example") << true << QList<int>{0, 1, 0, 0} << 0xD;
        // Were the fifth value counted, its zero would set bit 4 and the mask would be 16.
        QTest::newRow("a fifth value does not count") << true << QList<int>{1, 1, 1, 1, 0} << 0;
        QTest::newRow("any non-zero fails") << true << QList<int>{-1, 2, 0, 7} << 4;
    }

    void passMask()
    {
        QFETCH(bool, present);
        QFETCH(QList<int>, results);
        QFETCH(int, pass);
        // The present column separates a missing list from an empty one, since a table cell cannot
        // hold the nullopt itself. Both must give 0, which means no socket passed.
        QCOMPARE(pass_mask(present ? std::optional<QList<int>>(results) : std::nullopt), pass);
    }

    // The steps build on each other: done clears bits 4 to 7 of the old word, marked adds the mask
    // at bits 8 to 11, result adds the pass bits at 12 to 15. Bits are added and not replaced, so
    // in the worked example 0x1205 with mask 3 becomes 0x1305, and pass 0xD makes it 0xD305.
    void status_data()
    {
        QTest::addColumn<int>("old");
        QTest::addColumn<int>("mask");
        QTest::addColumn<int>("pass");
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("marked");
        QTest::addColumn<int>("result");
        QTest::newRow("worked example") << 0x12F5 << 3 << 0xD << 0x1205 << 0x1305 << 0xD305;
        QTest::newRow("service down") << 0x000F << 0xF << 0 << 0x000F << 0x0F0F << 0x0F0F;
        // -2047 ends in the bits 0x801, so its low four bits are 1 and just bit 8 is added. The
        // sign bits must not spill into the pass bits.
        QTest::newRow("negative mask keeps bits 8-11 of it") << 0x0003 << -2047 << 1 << 0x0003 << 0x0103 << 0x1103;
        QTest::newRow("pass bits beyond the mask stay") << 0x0001 << 1 << 0xF << 0x0001 << 0x0101 << 0xF101;
    }

    void status()
    {
        QFETCH(int, old);
        QFETCH(int, mask);
        QFETCH(int, pass);
        QFETCH(int, done);
        QFETCH(int, marked);
        QFETCH(int, result);
        // The columns are int because 0xD305 does not fit a signed short as a literal value. The
        // casts bring both sides to the same 16 bits.
        const StatusSteps s = compose_status(short(old), mask, pass);
        QCOMPARE(s.raw, short(old));
        QCOMPARE(s.done, short(done));
        QCOMPARE(s.marked, short(marked));
        QCOMPARE(s.result, short(result));
        // What the cycle logs for the worked example, as signed numbers.
        if (old == 0x12F5)
            QCOMPARE((QList<int>{s.raw, s.done, s.marked, s.result}), (QList<int>{4853, 4613, 4869, -11515}));
    }

    // The product is cut toward zero, not rounded: 90 x 11.111111111 is just under 1000 and gives
    // 999, and -0.1 x 318 = -31.8 gives -31.
    void counts_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("factor");
        QTest::addColumn<int>("count");  // -99999: refused
        const double nozzle = 11.111111111;
        QTest::newRow("90 degrees") << 90.0 << nozzle << 999;
        QTest::newRow("9 degrees") << 9.0 << nozzle << 99;
        QTest::newRow("0.09 degrees") << 0.09 << nozzle << 0;
        QTest::newRow("40.04 units") << 40.04 << 25.0 << 1001;
        QTest::newRow("5.0 units") << 5.0 << 25.0 << 125;
        QTest::newRow("5.01 units") << 5.01 << 25.0 << 125;
        QTest::newRow("0.04 units") << 0.04 << 25.0 << 1;
        QTest::newRow("0.03 units") << 0.03 << 25.0 << 0;
        QTest::newRow("clamp -0.1 toward zero") << -0.1 << 318.0 << -31;
        QTest::newRow("clamp 1") << 1.0 << 318.0 << 318;
        // 1310.7 x 25 = 32767.5 is cut to 32767 and still fits, whereas 1310.8 x 25 = 32770 is
        // refused.
        QTest::newRow("largest") << 1310.7 << 25.0 << 32767;
        QTest::newRow("smallest") << -1310.72 << 25.0 << -32768;
        QTest::newRow("just beyond") << 1310.8 << 25.0 << -99999;
        QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN() << 25.0 << -99999;
        QTest::newRow("infinity") << -std::numeric_limits<double>::infinity() << 25.0 << -99999;
    }

    void counts()
    {
        QFETCH(double, value);
        QFETCH(double, factor);
        QFETCH(int, count);
        const auto got = to_count(value, factor);
        // -99999 lies outside a short, so it cannot be mistaken for a real count. No row expects
        // -1, so an unexpected refusal fails the comparison below.
        if (count == -99999)
            QVERIFY(!got);
        else
            QCOMPARE(got.value_or(-1), short(count));
    }

    // Whether the PLC took a status word, from its counters of the programmed sockets before
    // the write and now (S1 pass, S1 fail ... S4 fail).
    void tookStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QList<int>>("before");
        QTest::addColumn<QList<int>>("now");
        QTest::addColumn<int>("took");   // Took: 0 yes, 1 no, 2 cannot tell
        const QList<int> seven{7, 7, 7, 7, 7, 7, 7, 7};
        QTest::newRow("S1 passed, counted") << 0x1101 << seven << QList<int>{8, 7, 7, 7, 7, 7, 7, 7} << 0;
        QTest::newRow("S1 passed, nothing moved") << 0x1101 << seven << seven << 1;
        QTest::newRow("S1 passed, counted as a fail") << 0x1101 << seven << QList<int>{7, 8, 7, 7, 7, 7, 7, 7} << 2;
        QTest::newRow("S1 passed, counted twice") << 0x1101 << seven << QList<int>{9, 7, 7, 7, 7, 7, 7, 7} << 2;
        // 0x130F has S1 and S2 programmed (3 at bits 8 to 11) and S1 passed (1 at bits 12 to 15).
        // The pass counter of S1 (index 0) and the fail counter of S2 (index 3) must therefore
        // each rise by one.
        QTest::newRow("S1 passed S2 failed, counted") << 0x130F << seven << QList<int>{8, 7, 7, 8, 7, 7, 7, 7} << 0;
        QTest::newRow("S1 and S2, only S1 counted") << 0x130F << seven << QList<int>{8, 7, 7, 7, 7, 7, 7, 7} << 2;
        QTest::newRow("an unprogrammed socket moved") << 0x1101 << seven << QList<int>{8, 7, 7, 7, 7, 7, 9, 7} << 0;
        QTest::newRow("counters set back") << 0x1101 << seven << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << 2;
        // Counters are 16 bits wide and wrap, so a step from -1 to 0 or from 32767 to -32768 still
        // counts as one.
        QTest::newRow("S4 failed, counter wraps") << 0x0800 << QList<int>{0, 0, 0, 0, 0, 0, 0, -1}
                                                  << QList<int>{0, 0, 0, 0, 0, 0, 0, 0} << 0;
        QTest::newRow("S4 passed, counter wraps") << 0x8800 << QList<int>{0, 0, 0, 0, 0, 0, 32767, 0}
                                                  << QList<int>{0, 0, 0, 0, 0, 0, -32768, 0} << 0;
        QTest::newRow("no socket programmed") << 0x1001 << seven << QList<int>{8, 7, 7, 7, 7, 7, 7, 7} << 2;
    }

    void tookStatus()
    {
        QFETCH(int, status);
        QFETCH(QList<int>, before);
        QFETCH(QList<int>, now);
        QFETCH(int, took);
        SiteCounters b{}, n{};
        for (int j = 0; j < 8; ++j) {
            b[j] = qint16(before[j]);
            n[j] = qint16(now[j]);
        }
        QCOMPARE(int(took_status(short(status), b, n)), took);
    }
};

// Runs without an application object, which is enough while the functions under test need no event
// loop.
QTEST_APPLESS_MAIN(TstHeadWords)
#include "tst_head_words.moc"
