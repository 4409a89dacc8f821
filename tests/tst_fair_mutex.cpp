// The link's turn: callers are served in the order they asked, but one that asks to go first
// (what stops the machine) is served next, before everyone already in line.
#include "app/fair_mutex.h"

#include <QTest>
#include <atomic>
#include <cctype>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

class TstFairMutex : public QObject
{
    Q_OBJECT

    // One round of soonGoesBeforeTheLineBehindFirst: who asks in which order, and who is served.
    void soonRound(const QByteArray &asking, const QByteArray &served)
    {
        FairMutex link;
        std::mutex orderMutex;
        std::vector<char> order;
        link.lock();   // the transaction on the wire
        std::atomic<int> asked{0};
        std::vector<std::thread> callers;
        for (const char who : asking) {
            callers.emplace_back([&, who] {
                ++asked;
                if (std::isupper(static_cast<unsigned char>(who)))
                    link.lock_first();
                else if (std::isdigit(static_cast<unsigned char>(who)))
                    link.lock_soon();
                else
                    link.lock();
                {
                    std::lock_guard<std::mutex> lock(orderMutex);
                    order.push_back(who);
                }
                link.unlock();
            });
            QTRY_COMPARE(asked.load(), int(callers.size()));
            QTest::qWait(20);
        }
        link.unlock();
        for (std::thread &t : callers)
            t.join();
        QCOMPARE(QByteArray(order.data(), int(order.size())), served);
    }

private slots:
    void firstGoesBeforeTheLine()
    {
        FairMutex link;
        std::mutex orderMutex;
        std::vector<char> order;
        const auto take = [&](char who, bool first) {
            if (first)
                link.lock_first();
            else
                link.lock();
            {
                std::lock_guard<std::mutex> lock(orderMutex);
                order.push_back(who);
            }
            link.unlock();
        };
        link.lock();   // the transaction on the wire
        std::atomic<int> asked{0};
        std::vector<std::thread> callers;
        for (char who : {'a', 'b', 'c'}) {
            callers.emplace_back([&, who] {
                ++asked;
                take(who, false);
            });
            // In line one after the other.
            QTRY_COMPARE(asked.load(), int(who - 'a' + 1));
            QTest::qWait(50);
        }
        callers.emplace_back([&] {
            ++asked;
            take('S', true);
        });
        QTRY_COMPARE(asked.load(), 4);
        QTest::qWait(100);
        link.unlock();
        for (std::thread &t : callers)
            t.join();
        QCOMPARE(QByteArray(order.data(), int(order.size())), QByteArray("Sabc"));
    }

    // One that asks to go soon (the header's reads) is served before everyone in line, in the
    // order such callers asked, but behind whoever asks to go first. Callers ask in the order
    // given: lower case in line, a digit soon, upper case first.
    void soonGoesBeforeTheLineBehindFirst_data()
    {
        QTest::addColumn<QByteArray>("asking");
        QTest::addColumn<QByteArray>("served");
        QTest::newRow("soon after the line") << QByteArray("ab1") << QByteArray("1ab");
        QTest::newRow("two soon, in order") << QByteArray("a12b") << QByteArray("12ab");
        QTest::newRow("first after soon") << QByteArray("ab1S") << QByteArray("S1ab");
    }

    void soonGoesBeforeTheLineBehindFirst()
    {
        QFETCH(QByteArray, asking);
        QFETCH(QByteArray, served);
        // The waiters woken together race for the turn: a fault in the order shows in some rounds.
        for (int round = 0; round < 20; ++round) {
            soonRound(asking, served);
            if (QTest::currentTestFailed())
                return;
        }
    }

    // A wait given up (a request a close cuts short) leaves the line: the one behind it is
    // served when the holder ends, not held up by a turn nobody takes.
    void aWaitGivenUpLeavesTheLine()
    {
        FairMutex link;
        link.lock();
        std::atomic<bool> giveUp{false};
        std::atomic<int> gaveUp{-1};
        std::atomic<bool> behindServed{false};
        std::thread cut([&] {
            const bool got = link.lock_unless([&] { return giveUp.load(); }, std::chrono::milliseconds(10));
            if (got)
                link.unlock();
            gaveUp = got ? 0 : 1;
        });
        QTest::qWait(50);   // in line first
        std::thread behind([&] {
            link.lock();
            behindServed = true;
            link.unlock();
        });
        QTest::qWait(50);
        giveUp = true;
        QTRY_COMPARE_WITH_TIMEOUT(gaveUp.load(), 1, 5000);
        QVERIFY(!behindServed);
        link.unlock();
        QTRY_VERIFY_WITH_TIMEOUT(behindServed.load(), 5000);
        cut.join();
        behind.join();
    }
};

QTEST_MAIN(TstFairMutex)
#include "tst_fair_mutex.moc"
