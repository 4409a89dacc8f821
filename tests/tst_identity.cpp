// The identity and configuration objects the operator screen reads.
#include "app/globals.h"
#include "app/qxabout.h"
#include "app/qxpolaris.h"
#include "app/qxwitchdoctor.h"
#include "app/settings_store.h"
#include "fixtures/test_env.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QTest>
#include <memory>

class TstIdentity : public QObject
{
    Q_OBJECT

private slots:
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

    void textThatIsNoNumberReadsZero()
    {
        TestDirs dirs;
        db_set_g("CONF", "machine_port", "12ab");
        QCOMPARE(QxWitchDoctor().getMachinePort(), 0);
    }

    void foldersAsMainSetThem()
    {
        dirInst = QDir("relative/inst");
        dirRes = QDir(dirInst.absoluteFilePath("qml"));
        QxWitchDoctor wd;
        QCOMPARE(wd.getDirInst(), QString("relative/inst"));
        QVERIFY(QDir::isAbsolutePath(wd.getDirRes()));
        QVERIFY(wd.getDirRes().endsWith("relative/inst/qml"));
    }

    void aboutInQml()
    {
        TestDirs dirs;
        qmlRegisterType<QxAbout>("about", 1, 0, "Aix");
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData("import QtQml 2.15\nimport about 1.0\nAix {}", QUrl());
        std::unique_ptr<QObject> first(component.create());
        QVERIFY2(first, qPrintable(component.errorString()));
        QCOMPARE(first->property("version").toString(), QString("2.1.1"));
        QCOMPARE(first->property("company").toString(), QString("CORVANE"));
        QCOMPARE(first->property("product").toString(), QString("Automated Programming Machine"));
        QCOMPARE(first->property("model").toString(), QString("vantora-kr71"));
        QVERIFY(QRegularExpression("^[A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}$")
                    .match(first->property("date").toString()).hasMatch());
        QVERIFY(QRegularExpression("^[0-9]{2}:[0-9]{2}:[0-9]{2}$")
                    .match(first->property("time").toString()).hasMatch());

        // An edit of the global file shows without a restart.
        db_set_g("CONF", "company", "Elsewhere");
        std::unique_ptr<QObject> second(component.create());
        QCOMPARE(second->property("company").toString(), QString("Elsewhere"));
    }

    void polarisIsZero()
    {
        QCOMPARE(QxPolaris().property("cell_start"), QVariant(0.0f));
    }

    // The screen and its tools list the identity in declaration order.
    void aboutPropertyOrder()
    {
        const QMetaObject &meta = QxAbout::staticMetaObject;
        QStringList names;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i)
            names << QString::fromLatin1(meta.property(i).name());
        QCOMPARE(names, (QStringList{"version", "date", "time", "company", "model", "product"}));
    }
};

QTEST_MAIN(TstIdentity)
#include "tst_identity.moc"
