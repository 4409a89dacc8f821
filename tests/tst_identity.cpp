// The identity and configuration objects the operator screen reads.
#include "app/folders.h"
#include "app/globals.h"
#include "app/qxabout.h"
#include "app/qxmeat.h"
#include "app/qxpolaris.h"
#include "app/qxwitchdoctor.h"
#include "app/settings_store.h"
#include "fixtures/test_env.h"

#include <QCommandLineParser>
#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <memory>

// Checks what the operator screen is told about the machine: configuration values with their
// defaults and refusals, the folders derived at start-up, and the product identity. Values are
// read through the Qt property system or the getters, and compared with the global ini file where
// a test needs both sides. Tests that use settings or folders create a TestDirs first, then write
// settings or derive folders, and create the object to be read after that. That order matters
// because the object has to meet the prepared state.
class TstIdentity : public QObject
{
    Q_OBJECT

private slots:
    // With no value set beforehand, reading a property must give the default and also leave it in
    // the file as text, so that the person editing the file finds the key there.
    void settingsDefaultsAreWrittenBack_data()
    {
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("stored");
        QTest::newRow("cam_width") << QByteArray("cam_width") << "cam_width" << QVariant(1024) << "1024";
        QTest::newRow("cam_height") << QByteArray("cam_height") << "cam_height" << QVariant(1024) << "1024";
        QTest::newRow("machine_correct") << QByteArray("machine_correct") << "machine_correct" << QVariant(3) << "3";
        QTest::newRow("machine_port") << QByteArray("machine_port") << "machine_port" << QVariant(1000) << "1000";
        // The property name and the key differ here, which is why the table has a column for each.
        QTest::newRow("start_cell") << QByteArray("start_cell") << "auto_start_cell" << QVariant(0) << "0";
        QTest::newRow("serial_port") << QByteArray("serial_port") << "serial_port" << QVariant("com1") << "com1";
    }

    void settingsDefaultsAreWrittenBack()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(QVariant, expected);
        QFETCH(QString, stored);
        TestDirs dirs;
        QxWitchDoctor wd;
        QCOMPARE(wd.property(property.constData()), expected);
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", key), stored);
    }

    // A configuration number the file holds as text that is no whole number in its range is said
    // (file, key, text) once, and its default is used; a good one is taken as it is.
    void configurationNumbersOutOfTheirRange_data()
    {
        // The range column doubles as the switch: a text there means a refusal with the default
        // used, an empty one means the value is taken without a message.
        QTest::addColumn<QByteArray>("property");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("range");   // as said; empty when the text is taken
        const QString port = "from 1 to 65535";
        QTest::newRow("port, letters after digits") << QByteArray("machine_port") << "machine_port" << "12ab" << 1000 << port;
        QTest::newRow("port, past its range") << QByteArray("machine_port") << "machine_port" << "70000" << 1000 << port;
        QTest::newRow("port, zero") << QByteArray("machine_port") << "machine_port" << "0" << 1000 << port;
        // Blanks around the number and a leading plus sign are accepted, so this is 8080 and not a
        // refusal.
        QTest::newRow("port, blanks and a sign") << QByteArray("machine_port") << "machine_port" << " +8080 " << 8080 << "";
        // The default is also 1024, so the value alone cannot show whether the separator was
        // accepted. The expected message proves the refusal.
        QTest::newRow("width, a separator") << QByteArray("cam_width") << "cam_width" << "1,024" << 1024 << port;
        QTest::newRow("height, negative") << QByteArray("cam_height") << "cam_height" << "-640" << 1024 << port;
        QTest::newRow("height, taken") << QByteArray("cam_height") << "cam_height" << "640" << 640 << "";
        QTest::newRow("correction, a fraction") << QByteArray("machine_correct") << "machine_correct" << "3.5" << 3
                                                << "from -2147483648 to 2147483647";
        QTest::newRow("correction, negative") << QByteArray("machine_correct") << "machine_correct" << "-2" << -2 << "";
        QTest::newRow("start cell, negative") << QByteArray("start_cell") << "auto_start_cell" << "-1" << 0
                                              << "from 0 to 2147483647";
        // One more than the largest int, so it must be refused rather than wrap to a negative
        // cell.
        QTest::newRow("start cell, past an int") << QByteArray("start_cell") << "auto_start_cell" << "2147483648" << 0
                                                 << "from 0 to 2147483647";
    }

    void configurationNumbersOutOfTheirRange()
    {
        QFETCH(QByteArray, property);
        QFETCH(QString, key);
        QFETCH(QString, text);
        QFETCH(int, expected);
        QFETCH(QString, range);
        TestDirs dirs;
        // The spy has to exist before the object does, or a message raised during construction
        // would be missed.
        QSignalSpy said(the_meat, &QxMeat::messageRaised);
        db_set_g("CONF", key, text);
        QxWitchDoctor wd;
        QCOMPARE(wd.property(property.constData()).toInt(), expected);
        // The second read must give the same value without raising a second message. The
        // comparison of the whole list below would show a repeat.
        QCOMPARE(wd.property(property.constData()).toInt(), expected);
        QStringList texts;
        for (const QList<QVariant> &args : said)
            texts << args.first().toString();
        // The four-argument arg fills %1 to %4 in one pass and the second call fills %5. For the
        // text 70000 the end reads: "70000" is not a whole number from 1 to 65535; 1000 is used
        // instead.
        const QStringList saying
            = range.isEmpty() ? QStringList()
                              : QStringList{QStringLiteral("Settings value refused: %1: CONF/%2 = \"%3\" is not a whole "
                                                           "number %4; %5 is used instead.")
                                                .arg(dirs.globalIni(), key, text, range)
                                                .arg(expected)};
        QCOMPARE(texts, saying);
        // The file keeps what it holds: the person who wrote it mends it.
        QCOMPARE(ini_value(dirs.globalIni(), "CONF", key), text);
    }

    // The folders as start-up derives them from the executable's folder and the command line.
    // An empty inst column stands for the executable's parent.
    void foldersFromExecutableAndCommandLine_data()
    {
        // The first argument is the program name, which the parser skips.
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("parsed");
        QTest::addColumn<QString>("inst");      // as dirInst shows it
        QTest::addColumn<QString>("instAbs");   // the folder the derived ones lie in
        const QString here = QDir::currentPath();
        QTest::newRow("executable's parent") << QStringList{"kr71"} << true << "" << "";
        QTest::newRow("--inst absolute") << QStringList{"kr71", "--inst", "/srv/inst"} << true << "/srv/inst"
                                         << "/srv/inst";
        // The folder is shown as it was typed, but the folders derived from it are made absolute
        // against the current directory.
        QTest::newRow("-i relative stays relative") << QStringList{"kr71", "-i", "relative/inst"} << true
                                                    << "relative/inst" << here + "/relative/inst";
        // A command line that fails to parse still has to leave usable folders: both failing rows
        // expect the executable's parent.
        QTest::newRow("unknown option") << QStringList{"kr71", "--bogus"} << false << "" << "";
        QTest::newRow("missing value") << QStringList{"kr71", "--inst"} << false << "" << "";
    }

    void foldersFromExecutableAndCommandLine()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, parsed);
        QFETCH(QString, inst);
        QFETCH(QString, instAbs);
        TestDirs dirs;
        const QString parent = dirs.path() + "/kr71";
        QVERIFY(QDir().mkpath(parent + "/bin"));
        // The table cannot name the parent, because its path is known only once TestDirs exists,
        // so the empty cells are filled in here.
        if (inst.isEmpty())
            inst = instAbs = parent;

        QCommandLineParser parser;
        QCOMPARE(parse_command_line(parser, arguments), parsed);
        // Called even when parsing failed, with the same parser, so that the fallback is tested
        // too. It has to come before the getters are read.
        fix_folders(parent + "/bin", parser);

        QxWitchDoctor wd;
        QCOMPARE(wd.getDirInst(), inst);
        QCOMPARE(wd.getDirBin(), instAbs + "/bin");
        QCOMPARE(wd.getDirXip(), instAbs + "/xip");
        QCOMPARE(wd.getDirRes(), instAbs + "/qml");
        // The library folder is checked through the global dirLib, the others through the object.
        QCOMPARE(dirLib.path(), instAbs + "/shrub");
        // The data folder does not follow the installation folder; it stays at the test's own
        // directory in every row.
        QCOMPARE(wd.getDirData(), dirs.path());
    }

    // Creates the identity object from QML source, as a screen would, so the type registration is
    // tested along with the values. The engine is declared before the component and the objects,
    // and so outlives them.
    void aboutInQml()
    {
        TestDirs dirs;
        qmlRegisterType<QxAbout>("about", 1, 0, "Aix");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport about 1.0\nAix {}", QUrl());
        // The caller owns what create returns, hence the unique_ptr. A null result means the
        // source did not load, and the check below then prints the component's errors.
        std::unique_ptr<QObject> first(component.create());
        QVERIFY2(first, qPrintable(component.errorString()));
        QCOMPARE(first->property("version").toString(), QString("2.1.1"));
        QCOMPARE(first->property("company").toString(), QString("CORVANE"));
        QCOMPARE(first->property("product").toString(), QString("Automated Programming Machine"));
        QCOMPARE(first->property("model").toString(), QString("vantora-kr71"));
        // A day below 10 has a blank in place of its first digit, so the class [ 1-3] accepts both
        // forms.
        QVERIFY(QRegularExpression("^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$")
                    .match(first->property("date").toString()).hasMatch());
        QVERIFY(QRegularExpression("^[0-9]{2}:[0-9]{2}:[0-9]{2}$")
                    .match(first->property("time").toString()).hasMatch());

        // An edit of the global file shows without a restart.
        db_set_g("CONF", "company", "Elsewhere");
        // A new object is created after the edit, so this shows that the company is not kept from
        // the first one.
        std::unique_ptr<QObject> second(component.create());
        QCOMPARE(second->property("company").toString(), QString("Elsewhere"));
    }

    void polarisIsZero()
    {
        // The expected value is a float, so the literal needs its f suffix to put the same type in
        // the QVariant.
        QCOMPARE(QxPolaris().property("cell_start"), QVariant(0.0f));
    }

    // The screen and its tools list the identity in declaration order.
    void aboutPropertyOrder()
    {
        const QMetaObject &meta = QxAbout::staticMetaObject;
        QStringList names;
        // Starting at propertyOffset leaves out what is inherited, such as objectName from
        // QObject. Moving a property in the class declaration changes this list.
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            names << QString::fromLatin1(meta.property(i).name());
        QCOMPARE(names, (QStringList{"version", "date", "time", "company", "model", "product"}));
    }
};

// The QML engine needs an application object, which this macro creates.
QTEST_MAIN(TstIdentity)
#include "tst_identity.moc"
