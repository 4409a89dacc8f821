// The link's turn: callers are served in the order they asked, but one that asks to go first
// (what stops the machine) is served next, before everyone already in line.
#include "plc/fair_mutex.h"

#include <QTest>
#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

class TstFairMutex : public QObject
{
    Q_OBJECT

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
};

QTEST_MAIN(TstFairMutex)
#include "tst_fair_mutex.moc"
