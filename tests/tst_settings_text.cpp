// Keys set in a settings file's text: the settings class reads back the file as it stood with
// those keys set, and every line not set is kept as it stood.
#include "app/settings_text.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

using settings_image::Change;

namespace {

// Each text in a file of its own: the settings class keeps what it read of a file whose size
// and time stay the same.
QVariantMap read_back(const QString &folder, const QByteArray &text)
{
    // Counts on over all rows, so the texts before and after a change, read within one row, never
    // share a file name.
    static int files = 0;
    QFile f(folder + QString("/%1.ini").arg(++files));
    // A file that cannot be opened reads as no keys at all; a row that sets a key then fails when
    // the values are compared.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return {};
    f.write(text);
    // Closed before it is read: the bytes may still sit in the file's write buffer, and the
    // settings class opens the file by name on its own.
    f.close();
    QSettings s(f.fileName(), QSettings::IniFormat);
    QVariantMap out;
    for (const QString &key : s.allKeys())
        out.insert(key, s.value(key));
    return out;
}

}

// Two data-driven tests: one compares the edited text with a model edited in memory, the other
// fixes which changes plain() accepts. The first requires plain() of each change before it calls
// with().
class TstSettingsText : public QObject
{
    Q_OBJECT

private slots:
    void readsBackAsSet_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QStringList>("sets");   // "group/key=value", or "group/key" removed; in order
        QTest::addColumn<QStringList>("kept");   // lines that stay as they stood

        const QStringList mark{"PLC/profile_partial=1"};
        QTest::newRow("no file yet") << QByteArray() << mark << QStringList();
        QTest::newRow("key rewritten in its place")
            << QByteArray("[CONF]\ncompany=\"Acme, Inc.\"\n\n[PLC]\nDD12010=54\nprofile_partial=0\nz=\"a;b\"\n")
            << mark << QStringList{"company=\"Acme, Inc.\"", "DD12010=54", "z=\"a;b\""};
        // Put at the end of the text instead, the new line would read back as
        // CONF/profile_partial.
        QTest::newRow("key added at its group's end, before the next group")
            << QByteArray("[PLC]\nDD12010=54\n\n[CONF]\nmodel=M\n") << mark << QStringList{"DD12010=54", "[CONF]", "model=M"};
        // Without a break put in first, the new header would run on from the value model=M.
        QTest::newRow("group added, the last line without a break")
            << QByteArray("[CONF]\nmodel=M") << mark << QStringList{"model=M"};
        QTest::newRow("only a header, without a break") << QByteArray("[PLC]") << mark << QStringList{"[PLC]"};
        QTest::newRow("the key twice: the last would win")
            << QByteArray("[PLC]\nprofile_partial=0\nx=1\nprofile_partial=0\n") << mark << QStringList{"x=1"};
        // Both [PLC] parts read as one group, so the 0 in the later part would win over a 1
        // written only into the first.
        QTest::newRow("the group twice") << QByteArray("[PLC]\nx=1\n[CONF]\nm=2\n[PLC]\nprofile_partial=0\n") << mark
                                         << QStringList{"x=1", "m=2"};
        QTest::newRow("the same key in another group and at the top")
            << QByteArray("profile_partial=7\n[PLC2]\nprofile_partial=5\n[General]\ny=2\n[PLC]\n") << mark
            << QStringList{"profile_partial=7", "[PLC2]", "profile_partial=5", "y=2"};
        // The second lines of note and q belong to their values. The kept list names just their
        // first lines; a change to the rest shows when the values are read back.
        QTest::newRow("a comment, a continued and a quoted value that look like the key")
            << QByteArray("[PLC]\n;profile_partial=0\nnote=first\\\nprofile_partial=0\nq=\"x\nprofile_partial=0\"\n")
            << mark << QStringList{";profile_partial=0", "note=first\\", "q=\"x"};
        QTest::newRow("sub-keys and a key that starts the same")
            << QByteArray("[PLC]\nprofile_partial\\sub=3\nprofile_partial2=4\n") << mark
            << QStringList{"profile_partial\\sub=3", "profile_partial2=4"};
        // The later value of DD12010, 8, must win over -7. "NEW/b=" sets an empty value and
        // removes nothing, as it has an equals sign. The kept headers end in \r because the result
        // is split at \n alone.
        QTest::newRow("windows line ends, several keys, one set twice")
            << QByteArray("[PLC]\r\nDD12010=54\r\n\r\n[CONF]\r\nmodel=M\r\n")
            << QStringList{"PLC/DD12010=-7", "CONF/model=N.2", "NEW/a=+1", "PLC/DD12010=8", "NEW/b="}
            << QStringList{"[PLC]\r", "[CONF]\r"};
        // a\b reads back as PLC/a/b, a sub-key of PLC/a, while ab merely starts with the same
        // letter and must outlive the removal of a.
        const QByteArray subKeys("[PLC]\na=1\na\\b=2\nab=3\n[CONF]\na=4\n");
        const QStringList others{"ab=3", "[CONF]", "a=4"};
        QTest::newRow("removed with its sub-keys") << subKeys << QStringList{"PLC/a"} << others;
        QTest::newRow("removed, then set") << subKeys << QStringList{"PLC/a", "PLC/a=5"} << others;
        QTest::newRow("set, then removed") << subKeys << QStringList{"PLC/a=5", "PLC/a"} << others;
        QTest::newRow("what is not there removed") << subKeys << QStringList{"PLC/c", "NEW/c"} << others + QStringList{"a=1"};
        // The quote stands in a comment and opens no string. Were it counted, the next line would
        // look like a part of x and not like the key to set.
        QTest::newRow("a comment after a value, with a quote in it")
            << QByteArray("[PLC]\nx=1 ; \"note\nprofile_partial=0\ny=2\n") << mark << QStringList{"x=1 ; \"note", "y=2"};
        QTest::newRow("a group's name between spaces")
            << QByteArray("[ PLC ]\nprofile_partial=0\nx=1\n") << QStringList{"PLC/profile_partial", "PLC/x=2"} << QStringList{"[ PLC ]"};
        QTest::newRow("a byte order mark before the group")
            << QByteArray("\xEF\xBB\xBF[PLC]\nprofile_partial=0\nx=1\n") << mark << QStringList{"x=1"};
        QTest::newRow("non-ASCII and escaped values kept") << QByteArray("[CONF]\nname=\\x4e0a\xc3\xa9\nx=@Variant(\\0\\0\\0\\x7f)\n")
                                                           << mark << QStringList{"name=\\x4e0a\xc3\xa9", "x=@Variant(\\0\\0\\0\\x7f)"};
    }

    void readsBackAsSet()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, sets);
        QFETCH(QStringList, kept);
        QTemporaryDir dir;
        const QString path = dir.path();
        // The settings class itself reads the starting text, so the expected values rest on its
        // parsing; the changes are then made in this map, in order.
        QVariantMap expected = read_back(path, text);
        std::vector<Change> changes;
        for (const QString &s : sets) {
            const QString key = s.section('=', 0, 0);
            // The value is all that follows the first equals sign; without one there is no value,
            // which means removal.
            changes.push_back(Change{key, s.contains('=') ? std::optional<QString>(s.section('=', 1)) : std::nullopt});
            QVERIFY(settings_text::plain(changes.back()));
            expected.remove(key);
            // Removing a key takes its sub-keys along, setting it leaves them. keys() returns a
            // list of its own, so the map can shrink inside the loop.
            for (const QString &k : expected.keys())
                if (!changes.back().value && k.startsWith(key + '/'))
                    expected.remove(k);
            if (changes.back().value)
                expected.insert(key, *changes.back().value);
        }
        const QByteArray result = settings_text::with(text, changes);
        const QVariantMap got = read_back(path, result);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(got.value(it.key()) == it.value(), qPrintable(it.key() + " read " + got.value(it.key()).toString()));
        // The loop above looks up expected keys only; this finds keys that should be gone or were
        // never asked for.
        QCOMPARE(got.keys(), expected.keys());
        const QList<QByteArray> lines = result.split('\n');
        for (const QString &line : kept)
            QVERIFY2(lines.contains(line.toUtf8()), qPrintable(line + " gone from:\n" + QString::fromUtf8(result)));
        // Set again, the text stays as it is.
        QCOMPARE(settings_text::with(result, changes), result);
    }

    void onlyWhatNeedsNoEscapingIsPlain_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<bool>("plain");
        QTest::newRow("the mark") << "PLC/profile_partial" << "1" << true;
        QTest::newRow("a negative word") << "PLC/DD12010" << "-32768" << true;
        QTest::newRow("empty") << "PLC/a" << "" << true;
        QTest::newRow("a comma") << "CONF/company" << "Acme, Inc." << false;
        QTest::newRow("a space") << "CONF/company" << "Acme" + QString(" ") << false;
        QTest::newRow("an at sign") << "CONF/x" << "@x" << false;
        QTest::newRow("non-ASCII") << "CONF/x" << QString::fromUtf8("\xc3\xa9") << false;
        QTest::newRow("top level") << "x" << "1" << false;
        // In lower case too, since the settings class reads this group's name in any case as the
        // top level.
        QTest::newRow("the top level's group") << "general/x" << "1" << false;
        QTest::newRow("a sub-group") << "PLC/a/b" << "1" << false;
        QTest::newRow("a key with a space") << "PLC/a b" << "1" << false;
        // A null string stands for removal here, unlike the empty but non-null value in the row
        // named "empty".
        QTest::newRow("a removal") << "PLC/a" << QString() << true;
        QTest::newRow("a group's removal") << "PLC" << QString() << false;
    }

    void onlyWhatNeedsNoEscapingIsPlain()
    {
        QFETCH(QString, key);
        QFETCH(QString, value);
        QFETCH(bool, plain);
        Change c{key, value.isNull() ? std::nullopt : std::optional<QString>(value)};
        QCOMPARE(settings_text::plain(c), plain);
    }
};

QTEST_GUILESS_MAIN(TstSettingsText)
#include "tst_settings_text.moc"
