// The I/O tab's bits panel: families and words, reading, polling and switching bits.
#include "fixtures/operator_screen.h"

#include "app/globals.h"
#include "fixtures/plc_sim.h"
#include "fixtures/screen_app.h"
#include "fixtures/screen_state.h"
#include "plc/qxplc.h"

#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

class TstOperatorIo : public OperatorScreenSuite
{
    Q_OBJECT

private slots:
    void initTestCase() { setUpOpenScreen(true); }

    // Switching the family from the relays to the outputs lands on the outputs' word 0, read
    // from the PLC, without a script error on the way.
    void bitsFamilySwitchStartsOnWordZero()
    {
        QVERIFY(the_plc->is_port_ready());
        TabShown shown(named("tabs"), ioTab);
        chooseEntry("bitsFamily", "RS relays");
        QVERIFY(sim->set("YW0000", 0x0041));
        typeWord("50");
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("RW0050"));
        sim->clearRequests();
        chooseEntry("bitsFamily", "YS outputs");
        QVERIFY(commandsEnded());
        QCOMPARE(screen->warnings(), QStringList());
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("YW0000"));
        QCOMPARE(named("bitsWord")->property("value").toInt(), 0);
        // The new family's word 0, read once, and no word between.
        const QStringList frames = sim->requests();
        QCOMPARE(frames.filter("RCCY00000000").size(), 1);
        QCOMPARE(frames.filter("RCCY00090009").size(), 0);
        QCOMPARE(wordShown(), QString("YW0000 = 0x0041"));
        QCOMPARE(checkState("YS000_6"), int(Qt::Checked));
        chooseEntry("bitsFamily", "RS relays");
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("RW0000"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The word's value follows a bit switched with the mouse (the write announces only the bit)
    // and Poll, which finds the PLC holding what the cache holds.
    void bitsWordFollowsASwitchedBit()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("YW0002", 0));
        chooseEntry("bitsFamily", "YS outputs");
        if (QTest::currentTestFailed())
            return;
        typeWord("2");
        QVERIFY(commandsEnded());
        QCOMPARE(wordShown(), QString("YW0002 = 0x0000"));
        QQuickItem *light = item("ioBit_YS002_3");
        QTRY_VERIFY(light->isEnabled());
        mouseOn(light);
        QVERIFY(commandsEnded());
        QCOMPARE(sim->get("YW0002"), qint16(8));
        QCOMPARE(wordShown(), QString("YW0002 = 0x0008"));
        mouseOn(item("bitsPoll"));
        QVERIFY(commandsEnded());
        QCOMPARE(wordShown(), QString("YW0002 = 0x0008"));
        QVERIFY(sim->set("YW0002", 0x000A));   // changed on the machine: Poll brings it
        mouseOn(item("bitsPoll"));
        QVERIFY(commandsEnded());
        QCOMPARE(wordShown(), QString("YW0002 = 0x000A"));
        mouseOn(light);
        QVERIFY(commandsEnded());
        QCOMPARE(sim->get("YW0002"), qint16(2));
        QCOMPARE(wordShown(), QString("YW0002 = 0x0002"));
        chooseEntry("bitsFamily", "RS relays");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The bits of a word the PLC writes show their state in boxes that cannot be clicked; the
    // writable bits beside them can.
    void readOnlyBitsLookReadOnly()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("RW0010", 0x0020));
        QVERIFY(sim->set("RW0020", 0x0001));
        typeWord("10");
        QTRY_COMPARE(checkState("RS010_5"), int(Qt::Checked));
        QVERIFY(!item("ioBit_RS010_5")->isEnabled());
        QVERIFY(!item("ioBit_RS010_0")->isEnabled());
        typeWord("20");
        QTRY_COMPARE(checkState("RS020_0"), int(Qt::Checked));
        QVERIFY(item("ioBit_RS020_0")->isEnabled());
        QVERIFY(sim->set("RW0010", 0));
        QVERIFY(sim->set("RW0020", 0));
        typeWord("0");
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The panel starts on the first relay word (its range was once clamped before the family was
    // known, starting it on word 9); a change of family starts on its word 0, and a word past the
    // family's last is refused as typed, the panel keeping its word.
    void bitsPanelStartsOnWordZero()
    {
        QObject *panel = named("bitsPanel");
        QVERIFY(panel);
        QCOMPARE(panel->property("wordName").toString(), QString("RW0000"));
        QVERIFY(item("ioBit_RS000_0"));
        QVERIFY(item("ioBit_RS000_F"));

        chooseWord(0, 50);
        QCOMPARE(panel->property("wordName").toString(), QString("RW0050"));
        chooseWord(1, 50);
        QCOMPARE(panel->property("wordName").toString(), QString("YW0000"));
        QCOMPARE(named("bitsWord")->property("text").toString(), QString("50"));
        QCOMPARE(panel->property("wordRefusal").toString(), QString("Word: 50 is outside 0 to 9."));
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A word typed into the word field is taken at Return, and read from the PLC at once.
    void bitsPanelTakesATypedWord()
    {
        QVERIFY(the_plc->is_port_ready());
        TabShown shown(named("tabs"), ioTab);
        chooseWord(0, 0);
        QVERIFY(sim->set("RW0091", 0x0002));
        typeWord("91");
        QVERIFY(commandsEnded());
        QCOMPARE(named("bitsPanel")->property("wordName").toString(), QString("RW0091"));
        QCOMPARE(checkState("RS091_1"), int(Qt::Checked));
        QCOMPARE(checkState("RS091_0"), int(Qt::Unchecked));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // "Poll" reads the whole word in one request, not its sixteen bits one by one; the boxes, the
    // value and its hex follow. Until then the bits show as unknown.
    void bitsPanelPollsOneWord()
    {
        chooseWord(0, 90);   // not shown: nothing read on the choice
        QCOMPARE(checkState("RS090_1"), int(Qt::PartiallyChecked));
        QVERIFY(sim->set("RW0090", 0x8002));
        sim->clearRequests();
        click("bitsPoll");
        QVERIFY(commandsEnded());
        const QStringList frames = sim->requests();
        QCOMPARE(frames.filter("RCCR00900090").size(), 1);
        QCOMPARE(frames.filter("RCS").size(), 0);
        QCOMPARE(checkState("RS090_1"), int(Qt::Checked));
        QCOMPARE(checkState("RS090_F"), int(Qt::Checked));
        QCOMPARE(checkState("RS090_2"), int(Qt::Unchecked));
        QCOMPARE(named("bitsWordValue")->property("text").toString(), QString("RW0090 = 0x8002"));
        QCOMPARE(screen->warnings(), QStringList());
    }

    // The bits and words the program uses are named by what they mean to it.
    void bitsPanelNamesKnownBits_data()
    {
        QTest::addColumn<int>("family");
        QTest::addColumn<int>("word");
        QTest::addColumn<QString>("bit");
        QTest::addColumn<QString>("meaning");
        QTest::addColumn<QString>("wordMeaning");
        QTest::newRow("door") << 0 << 10 << "RS010_5" << "door not in position (read only)" << "machine status word";
        QTest::newRow("run") << 0 << 20 << "RS020_0" << "system running" << "system word";
        QTest::newRow("buzzer") << 0 << 91 << "RS091_1" << "buzzer" << "";
        QTest::newRow("light") << 1 << 2 << "YS002_3" << "light" << "";
        QTest::newRow("unnamed") << 0 << 91 << "RS091_0" << "" << "";
        QTest::newRow("site command") << 0 << 28 << "RS028_0" << "(read only)" << "site B2 command word";
    }

    void bitsPanelNamesKnownBits()
    {
        QFETCH(int, family);
        QFETCH(int, word);
        QFETCH(QString, bit);
        QFETCH(QString, meaning);
        QFETCH(QString, wordMeaning);
        chooseWord(family, word);
        QQuickItem *label = item("ioMeaning_" + bit);
        QVERIFY(label);
        QCOMPARE(label->property("text").toString(), meaning);
        QCOMPARE(named("bitsWordMeaning")->property("text").toString(), wordMeaning);
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A click on a box switches that bit on the PLC; a refused write reads the word back, so the
    // box shows what the PLC holds rather than what was asked.
    void bitsPanelSwitchesABit()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("YW0002", 0));
        chooseWord(1, 2);   // read when chosen
        QQuickItem *light = item("ioBit_YS002_3");
        QTRY_VERIFY(light->isEnabled() && light->width() > 0);
        for (const bool on : {true, false}) {
            clickItem(light);
            QVERIFY(commandsEnded());
            QCOMPARE(sim->get("YS002_3"), qint16(on));
            QCOMPARE(light->property("checkState").toInt(), int(on ? Qt::Checked : Qt::Unchecked));
        }

        QVERIFY(sim->mode("WCSY", "error", "61"));
        sim->clearRequests();
        clickItem(light);
        QVERIFY(commandsEnded());
        const QStringList frames = sim->requests();
        QVERIFY(sim->mode("WCSY", "none"));
        QCOMPARE(sim->get("YS002_3"), qint16(0));
        QCOMPARE(frames.filter("WCSY").size(), 1);
        QCOMPARE(frames.filter("RCCY00020002").size(), 1);
        QCOMPARE(light->property("checkState").toInt(), int(Qt::Unchecked));
        QVERIFY2(newestMessage().startsWith("YS002_3 could not be switched"), qPrintable(newestMessage()));
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }

    // A bit of a word the PLC writes (the door) is shown, never switched from the panel.
    void bitsPanelLeavesThePlcsWordsAlone()
    {
        TabShown shown(named("tabs"), ioTab);
        QVERIFY(sim->set("RW0010", 0));
        chooseWord(0, 10);
        QQuickItem *door = item("ioBit_RS010_5");
        QTRY_VERIFY(checkState("RS010_5") != Qt::PartiallyChecked && door->width() > 0);
        sim->clearRequests();
        clickItem(door);
        QVERIFY(commandsEnded());
        QCOMPARE(sim->requests().filter("WCS"), QStringList());
        QCOMPARE(sim->get("RW0010"), qint16(0));
        QCOMPARE(door->property("checkState").toInt(), int(Qt::Unchecked));
        chooseWord(0, 0);
        QCOMPARE(screen->warnings(), QStringList());
    }
};

QTEST_MAIN(TstOperatorIo)
#include "tst_operator_io.moc"
