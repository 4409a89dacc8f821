// The programming-service client against the simulated service on 127.0.0.1:8080.
#include "app/globals.h"
#include "app/pause.h"
#include "fixtures/curl_handle.h"
#include "fixtures/prog_service.h"
#include "fixtures/unreachable_proxy.h"
#include "head/programming_client.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QScopeGuard>
#include <atomic>
#include <memory>
#include <vector>

namespace {
// The service fixture is keyed by the path alone, while query() needs scheme, host and port in
// front, so the slots give root to the service and url_root to the client.
const QString root = QStringLiteral("/api/v1/json/device");
const QString url_root = QStringLiteral("http://127.0.0.1:8080") + root;
}

// The slots share one curl handle and one service and run in the order they are declared.
// serviceDown needs port 8080 without a listener, startService then brings the service up for the
// slots after it, and the slowest slot comes last. A new slot that needs answers has to stand
// after startService.
class TstProgClient : public QObject
{
    Q_OBJECT

    CurlHandle curl;

    ProgService service;

private slots:
    void initTestCase()
    {
        // Qt Test skips the other slots when this one fails, so a missing handle is told once here
        // and not as a failure of each request.
        QVERIFY(the_curl);
    }

    void cleanupTestCase()
    {
        service.stop();
    }

    // Checks every wrapper against a refused connection: each gives -1 and an empty result of its
    // own type.
    void serviceDown()
    {
        service.stop();
        const auto q = query(url_root + "/conf");
        QCOMPARE(q.first, -1);
        // The error text is made of curl's result code, a slash and the whole URL. Code 7 is a
        // connection that could not be made.
        QCOMPARE(q.second, "failed to curl_easy_perform [7]/" + url_root + "/conf");
        QCOMPARE(device_conf_(), (std::pair<int, std::map<QString, QString>>{-1, {}}));
        QCOMPARE(device_run_("A1", 15), (std::pair<int, bool>{-1, false}));
        // The first number is what tells failure from an answer: {-1, 0} means no answer, while
        // status() gets {0, 0} for an answer whose status is 0.
        QCOMPARE(device_status_("A2"), (std::pair<int, int>{-1, 0}));
        const auto opinfo = device_opinfo_("B1");
        QCOMPARE(opinfo.first, -1);
        // No answer is an empty optional. An answer without sockets is a present but empty list,
        // as the "array body" row of opinfo_data shows.
        QVERIFY(!opinfo.second.has_value());
    }

    void noHandle()
    {
        CURL *kept = the_curl;
        the_curl = nullptr;
        const auto q = query(url_root + "/conf");
        // The handle is put back before the compare, because a failing QCOMPARE leaves the slot at
        // once and the later slots would then run without a handle.
        the_curl = kept;
        QCOMPARE(q, (std::pair<int, QString>{-1, "{}"}));
    }

    void startService()
    {
        QVERIFY(service.start());
    }

    void httpErrorStatus_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("404") << 404;
        QTest::newRow("500") << 500;
    }

    // The body is a valid status of 1, so a client that read the body in spite of the HTTP status
    // would return {0, 1} here. Code 22 is curl's result for an HTTP status of 400 or above.
    void httpErrorStatus()
    {
        QFETCH(int, status);
        QVERIFY(service.setReply(root + "/A1/status", status, R"({"status":1})"));
        QCOMPARE(device_status_("A1"), (std::pair<int, int>{-1, 0}));
        const auto q = query(url_root + "/A1/status");
        QCOMPARE(q.second, "failed to curl_easy_perform [22]/" + url_root + "/A1/status");
    }

    void run_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("pass") << QByteArray("pass") << true;
        QTest::newRow("capitals") << QByteArray("PASS") << false;
        QTest::newRow("trailing blank") << QByteArray("pass ") << false;
        QTest::newRow("line break") << QByteArray("pass\n") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    // Only the exact four bytes "pass" count as accepted. Any other body still gives 0 as the
    // first number, since the request itself was answered. The mask is part of the query string,
    // so the reply is stored under the path with "?mask=5".
    void run()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, accepted);
        QVERIFY(service.setReply(root + "/B2/run/0?mask=5", 200, body));
        QCOMPARE(device_run_("B2", 5), (std::pair<int, bool>{0, accepted}));
    }

    // Only the URL is of interest, so no reply is set and the result is not looked at. The minus
    // sign must arrive as typed, neither escaped nor turned into a large unsigned number.
    void runNegativeMaskInUrl()
    {
        QVERIFY(service.clear());
        device_run_("A1", -2048);
        QCOMPARE(service.requests(), QStringList{root + "/A1/run/0?mask=-2048"});
    }

    // Only a JSON number that is a whole int is taken. The fraction, the string and the boolean
    // are not converted, and 1e12 lies beyond the largest int, 2147483647, so all of them read as
    // 0.
    void status_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("status");
        QTest::newRow("one") << QByteArray(R"({"status":1})") << 1;
        QTest::newRow("zero") << QByteArray(R"({"status":0})") << 0;
        QTest::newRow("fraction") << QByteArray(R"({"status":1.5})") << 0;
        QTest::newRow("string") << QByteArray(R"({"status":"1"})") << 0;
        QTest::newRow("boolean") << QByteArray(R"({"status":true})") << 0;
        QTest::newRow("empty object") << QByteArray("{}") << 0;
        QTest::newRow("not json") << QByteArray("running") << 0;
        QTest::newRow("too large") << QByteArray(R"({"status":1e12})") << 0;
    }

    void status()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, status);
        QVERIFY(service.setReply(root + "/A2/status", 200, body));
        QCOMPARE(device_status_("A2"), (std::pair<int, int>{0, status}));
    }

    // Results are listed by key and not by place in the body: {"S2":1,"S1":0} gives 0 for S1, then
    // 1 for S2. A member that is no number still holds its place, as 0, so the results after it do
    // not shift.
    void opinfo_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QList<int>>("results");
        QTest::newRow("key order wins") << QByteArray(R"({"S2":1,"S1":0})") << QList<int>{0, 1};
        QTest::newRow("string member") << QByteArray(R"({"S1":"bad"})") << QList<int>{0};
        QTest::newRow("array body") << QByteArray("[]") << QList<int>{};
        QTest::newRow("four sockets") << QByteArray(R"({"S1":0,"S2":3,"S3":0,"S4":-1})") << QList<int>{0, 3, 0, -1};
    }

    void opinfo()
    {
        QFETCH(QByteArray, body);
        QFETCH(QList<int>, results);
        QVERIFY(service.setReply(root + "/B1/opinfo", 200, body));
        const auto reply = device_opinfo_("B1");
        QCOMPARE(reply.first, 0);
        QVERIFY(reply.second.has_value());
        QCOMPARE(*reply.second, results);
    }

    // A member that is no string keeps its key and gets an empty text, as "rev" does here. A body
    // that is no object is an answered request with an empty map, so the code stays 0.
    void conf()
    {
        QVERIFY(service.setReply(root + "/conf", 200, R"({"name":"Job","mode":"S1","rev":3})"));
        const std::map<QString, QString> expected{{"mode", "S1"}, {"name", "Job"}, {"rev", ""}};
        QCOMPARE(device_conf_(), (std::pair<int, std::map<QString, QString>>{0, expected}));
        QVERIFY(service.setReply(root + "/conf", 200, "[1]"));
        QCOMPARE(device_conf_(), (std::pair<int, std::map<QString, QString>>{0, {}}));
    }

    void bodyIsUtf8()
    {
        QVERIFY(service.setReply(root + "/conf", 200, QString(R"({"name":"Prüfung"})").toUtf8()));
        QCOMPARE(device_conf_().second.at("name"), QString("Prüfung"));
    }

    // The bytes of the head the service sends before a made body of a 7-digit size.
    qint64 madeHeadBytes()
    {
        // 1000000 has as many digits as the body sizes just below 1048576 that bodyCap_data works
        // out, so a head that states the size is equally long for both.
        if (!service.setMadeReply(root + "/head", 1000000))
            return -1;
        QTcpSocket s;
        s.connectToHost("127.0.0.1", 8080);
        if (!s.waitForConnected(10000))
            return -1;
        s.write("GET " + root.toLatin1() + "/head HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
        QByteArray got;
        // The head may come in several pieces, so reading goes on until the blank line that ends
        // it, or until nothing arrives for 10 s. In the second case the search below finds nothing
        // and the result is -1.
        while (!got.contains("\r\n\r\n") && s.waitForReadyRead(10000))
            got += s.read(4096);
        s.abort();
        const int end = got.indexOf("\r\n\r\n");
        // The four bytes of the blank line belong to the head: if it is found at index 100, the
        // head is 104 bytes long.
        return end < 0 ? -1 : end + 4;
    }

    // An answer is taken up to 1 MiB, head and body together; a larger one fails the request
    // and its transfer stops there, however much the service would send.
    void bodyCap_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("taken");
        // The cap counts the head too, so the limit for the body depends on the head's length.
        // With a head of 104 bytes the first row asks for 1048472 bytes of body and the second for
        // 1048473.
        const qint64 head = madeHeadBytes();
        QVERIFY(head > 0);
        QTest::newRow("exactly 1 MiB with the head") << qint64(1 << 20) - head << true;
        QTest::newRow("one byte more") << qint64(1 << 20) - head + 1 << false;
        // The cast comes before the shift because 1 << 34 does not fit an int.
        QTest::newRow("16 GiB") << (qint64(1) << 34) << false;
    }

    void bodyCap()
    {
        QFETCH(qint64, size);
        QFETCH(bool, taken);
        QVERIFY(service.clear());
        QVERIFY(service.setMadeReply(root + "/A1/status", size));
        if (taken) {
            QCOMPARE(query(url_root + "/A1/status"), (std::pair<int, QString>{0, QString(int(size), QLatin1Char('x'))}));
            return;
        }
        const QString text = "reply body over 1048576 bytes [23]/" + url_root + "/A1/status";
        // Each ignoreMessage covers one warning. The direct query and device_status_ below each
        // make a request that warns, so the message is announced twice.
        QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        QCOMPARE(query(url_root + "/A1/status"), (std::pair<int, QString>{-1, text}));
        // The service stopped when the client hung up: far short of the whole body.
        QTRY_VERIFY_WITH_TIMEOUT(service.sent() > 0, 10000);
        // The 64 MiB leave room for data already in the socket buffers when the client hangs up.
        // The bound tells something only in the 16 GiB row; the other body is far smaller than
        // that anyway.
        QVERIFY2(service.sent() < qint64(64) << 20, qPrintable(QString::number(service.sent())));
        QTest::ignoreMessage(QtWarningMsg, qPrintable(text));
        QCOMPARE(device_status_("A1"), (std::pair<int, int>{-1, 0}));
    }

    // hop1 to hop5 each point to the next, so hop6 is reached by the fifth redirect, the last one
    // allowed.
    void redirectsFollowedUpToFive()
    {
        for (int i = 1; i <= 5; ++i)
            QVERIFY(service.setRedirect(root + QStringLiteral("/hop%1").arg(i), root + QStringLiteral("/hop%1").arg(i + 1)));
        QVERIFY(service.setReply(root + "/hop6", 200, R"({"status":1})"));
        QCOMPARE(query(url_root + "/hop1"), (std::pair<int, QString>{0, R"({"status":1})"}));
    }

    void redirectLoopEnds()
    {
        QVERIFY(service.clear());
        QVERIFY(service.setRedirect(root + "/A2/status", root + "/A2/status"));
        const auto q = query(url_root + "/A2/status");
        QCOMPARE(q, (std::pair<int, QString>{-1, "failed to curl_easy_perform [47]/" + url_root + "/A2/status"}));
        QCOMPARE(service.requests().size(), 6); // the request and five redirects
    }

    // The targets differ from the request in their scheme. Curl answers a scheme it may not use
    // with code 1, and the list of requests shows that nothing more reached the service.
    void redirectsOverHttpOnly_data()
    {
        QTest::addColumn<QString>("location");
        QTest::newRow("https") << "https://127.0.0.1:8080" + root + "/conf";
        QTest::newRow("ftp") << "ftp://127.0.0.1:8080/conf";
        QTest::newRow("file") << "file:///etc/hostname";
    }

    void redirectsOverHttpOnly()
    {
        QFETCH(QString, location);
        QVERIFY(service.clear());
        QVERIFY(service.setRedirect(root + "/B1/status", location));
        const auto q = query(url_root + "/B1/status");
        QCOMPARE(q, (std::pair<int, QString>{-1, "failed to curl_easy_perform [1]/" + url_root + "/B1/status"}));
        QCOMPARE(service.requests(), QStringList{root + "/B1/status"});
    }

    // A proxy named in the environment is never used: the service is on this machine.
    void proxyIsNeverUsed()
    {
        QVERIFY(service.setReply(root + "/conf", 200, R"({"name":"direct"})"));
        // The result outlives the inner block, so the proxy fixture is already gone when a failing
        // compare leaves the slot.
        std::pair<int, QString> q;
        {
            UnreachableProxy proxy;
            q = query(url_root + "/conf");
        }
        QCOMPARE(q, (std::pair<int, QString>{0, R"({"name":"direct"})"}));
    }

    // Quitting cuts a request that the service holds short, as it does the vision request's,
    // and sends no other.
    void quittingCutsTheRequestShort()
    {
        QVERIFY(service.clear());
        QVERIFY(service.setReply(root + "/A1/status", 200, R"({"status":1})", 12000));
        std::pair<int, QString> held;
        std::unique_ptr<QThread> asker(QThread::create([&] { held = query(url_root + "/A1/status"); }));
        asker->start();
        // The request must have reached the service before quitting is set. Set earlier, it would
        // stop the request before it is sent, which is the other case, checked by the query for
        // A2.
        QTRY_COMPARE_WITH_TIMEOUT(service.requests().size(), 1, 10000);
        set_quitting(true);
        QVERIFY(asker->wait(20000));
        const auto later = query(url_root + "/A2/status");
        // Quitting is a global state, so it is taken back before the compares below, which may
        // leave the slot early.
        set_quitting(false);
        QCOMPARE(held.first, -1);
        QVERIFY2(held.second.endsWith("[42]/" + url_root + "/A1/status"), qPrintable(held.second));
        QCOMPARE(later, (std::pair<int, QString>{-1, "not sent, the program is quitting [42]/" + url_root + "/A2/status"}));
        QCOMPARE(service.requests(), QStringList{root + "/A1/status"});
    }

    // A request that may be cut short (a site's conf) waits in line like any other: while three
    // sites poll the service back to back, it gets the handle after at most one turn of each.
    void aRequestThatMayBeCutWaitsInLine()
    {
        QVERIFY(service.clear());
        std::atomic<bool> polling{true};
        std::atomic<int> polled{0};
        std::vector<std::unique_ptr<QThread>> pollers;
        for (const char *site : {"A1", "A2", "B1"}) {
            // The site is captured by value, as the loop variable changes while the thread runs.
            // The two counters are shared by reference and must outlive the threads.
            pollers.emplace_back(QThread::create([&polling, &polled, site] {
                while (polling) {
                    device_status_(site);
                    ++polled;
                    QThread::msleep(3);
                }
            }));
            pollers.back()->start();
        }
        // Runs on every way out of the slot, a failed check included. It is declared after the
        // pollers and so destroyed before them: the threads have been told to end and waited for
        // when their QThread objects are deleted.
        const auto stopPolling = qScopeGuard([&] {
            polling = false;
            for (const auto &t : pollers)
                t->wait(20000);
        });
        QTRY_VERIFY_WITH_TIMEOUT(polled >= 9, 10000);
        // Never set to true: passing its address makes the request one that may be cut, without
        // cutting it.
        const std::atomic<bool> cut{false};
        for (int round = 0; round < 5; ++round) {
            const int before = polled;
            const auto conf = device_conf_(&cut);
            // Counts the polls that ended between asking and getting the answer: 20 before and 23
            // after gives 3, one turn of each site.
            const int passed = polled - before;
            QCOMPARE(conf.first, 0);
            // One turn of each ahead of it, and room for polls that end while this thread is
            // put off before it asks: a starved request sees dozens go first.
            QVERIFY2(passed <= 8, qPrintable(QStringLiteral("round %1: %2 polls went first").arg(round).arg(passed)));
        }
    }

    // The slowest case last: a silent service ends the request after its 10 s time-out.
    void silentServiceTimesOut()
    {
        // The reply is held for 12 s, past the client's 10 s, so the request ends by its time-out
        // and not by an answer.
        QVERIFY(service.setReply(root + "/A1/status", 200, R"({"status":1})", 12000));
        QElapsedTimer took;
        took.start();
        const auto q = query(url_root + "/A1/status");
        // Not before the 10 s (a later end would have taken the answer at 12 s).
        QVERIFY2(took.elapsed() >= 9900, qPrintable(QString::number(took.elapsed())));
        QCOMPARE(q.first, -1);
        // Code 28 is curl's time-out.
        QCOMPARE(q.second, "failed to curl_easy_perform [28]/" + url_root + "/A1/status");
    }
};

QTEST_GUILESS_MAIN(TstProgClient)
#include "tst_prog_client.moc"
