// The benchmarks run as the README says on a machine without a display: each gets as far as its
// first result line (they are not run to their end here), while a platform asked for explicitly
// is still the one used.
#include <QProcess>
#include <QProcessEnvironment>
#include <QTest>

class TstBenchDisplay : public QObject
{
    Q_OBJECT

    // Started with no display and no platform named, unless the caller names some.
    static QProcessEnvironment withoutDisplay()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            env.remove(QLatin1String(name));
        return env;
    }

    // Runs the bench until its first line of output or its end; its output so far.
    static void firstLine(const QString &bench, const QProcessEnvironment &env, QByteArray &out, QByteArray &err)
    {
        QProcess process;
        process.setProcessEnvironment(env);
        process.start(QStringLiteral(KR71_BENCH_DIR "/") + bench, QStringList());
        QVERIFY2(process.waitForStarted(10000), qPrintable(bench));
        QTRY_VERIFY_WITH_TIMEOUT(process.canReadLine() || process.state() == QProcess::NotRunning, 120000);
        out = process.readAllStandardOutput();
        err = process.readAllStandardError();
        process.kill();
        process.waitForFinished(10000);
    }

private slots:
    void runsWithoutADisplay_data()
    {
        QTest::addColumn<QString>("bench");
        for (const char *name : {"bench_vision", "bench_calibration", "bench_link", "bench_contact",
                                 "bench_refresh", "bench_latency", "bench_screen_stall"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void runsWithoutADisplay()
    {
        QFETCH(QString, bench);
        QByteArray out, err;
        firstLine(bench, withoutDisplay(), out, err);
        QVERIFY2(!err.contains("could not connect to display"), err.constData());
        QVERIFY2(!err.contains("platform plugin"), err.constData());
        QVERIFY2(!out.isEmpty(), err.constData());
    }

    // The X platform asked for where there is no X server: the bench tries it and says so.
    void anExplicitPlatformIsHonoured()
    {
        QProcessEnvironment env = withoutDisplay();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        QByteArray out, err;
        firstLine(QStringLiteral("bench_vision"), env, out, err);
        QVERIFY2(err.contains("could not connect to display"), err.constData());
        QVERIFY(out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstBenchDisplay)
#include "tst_bench_display.moc"
