// The hold of the profile on its own: a read of a word of the profile's block stores only what no
// command's write of the block came across, and a write of the block waits for a store under way,
// so that a read's older answer never lands in the cache after the value written.
#include "app/profile_hold.h"

#include <QScopeGuard>
#include <QTest>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

namespace {

// A thread of its own that runs the steps it is given, in order: the hold counts each thread's
// own claims apart, so the other side of a race must be another thread.
class OtherThread
{
public:
    OtherThread() : worker([this] { loop(); }) {}
    ~OtherThread()
    {
        post({});
        worker.join();
    }
    std::future<void> post(std::function<void()> step)
    {
        const bool last = !step;
        std::packaged_task<void()> task(last ? std::function<void()>([] {}) : std::move(step));
        std::future<void> done = task.get_future();
        {
            const std::lock_guard<std::mutex> lock(m);
            steps.push_back(std::move(task));
            ending = ending || last;
        }
        posted.notify_one();
        return done;
    }

private:
    void loop()
    {
        for (;;) {
            std::packaged_task<void()> task;
            bool last = false;
            {
                std::unique_lock<std::mutex> lock(m);
                posted.wait(lock, [this] { return !steps.empty(); });
                task = std::move(steps.front());
                steps.pop_front();
                last = ending && steps.empty();
            }
            task();
            if (last)
                return;
        }
    }

    std::mutex m;
    std::condition_variable posted;
    std::deque<std::packaged_task<void()>> steps;
    bool ending = false;
    std::thread worker;
};

constexpr auto kBound = std::chrono::seconds(10);

bool ready(std::future<void> &f, std::chrono::milliseconds within)
{
    return f.wait_for(within) == std::future_status::ready;
}

// What a read of a block word comes across, on another thread: each the step of the writer's
// claim or its end, taken before the read's request, or between its answer and its store.
enum class Writer { Value, Push, PushNow, Switch };

// Whether the claim was granted.
bool begin(ProfileHold &hold, Writer writer)
{
    switch (writer) {
    case Writer::Value:
        hold.begin_write(ProfileHold::Writer::Value);
        return true;
    case Writer::Push:
        hold.begin_write(ProfileHold::Writer::Push);
        return true;
    case Writer::PushNow:
        return hold.begin_write_now(ProfileHold::Writer::Push);
    case Writer::Switch:
        return hold.claim_switch();
    }
    return false;
}

void end(ProfileHold &hold, Writer writer)
{
    switch (writer) {
    case Writer::Value:
        hold.end_write(ProfileHold::Writer::Value);
        break;
    case Writer::Push:
    case Writer::PushNow:
        hold.end_write(ProfileHold::Writer::Push);
        break;
    case Writer::Switch:
        hold.end_switch();
        break;
    }
}

}  // namespace

Q_DECLARE_METATYPE(Writer)

class TstProfileHold : public QObject
{
    Q_OBJECT

private slots:
    void aReadStoresOnlyWhatNoWriteOfTheBlockCameAcross_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::addColumn<bool>("begunBeforeAsked");
        QTest::addColumn<bool>("endedBeforeAsked");
        QTest::addColumn<bool>("endedBeforeStore");
        QTest::addColumn<bool>("kept");
        // A teach (or a typed value, a probe's height) still under way when the read stores.
        QTest::newRow("value running from before the request") << Writer::Value << true << false << false << false;
        QTest::newRow("value begun after the request, running") << Writer::Value << false << false << false << false;
        // Its end too: the answer may be older than the value written.
        QTest::newRow("value running at the request, ended before the store")
            << Writer::Value << true << false << true << false;
        QTest::newRow("value begun and ended between request and store")
            << Writer::Value << false << false << true << false;
        QTest::newRow("value ended before the request") << Writer::Value << true << true << true << true;
        QTest::newRow("push running from before the request") << Writer::Push << true << false << false << false;
        QTest::newRow("push begun and ended between request and store")
            << Writer::Push << false << false << true << false;
        QTest::newRow("push ended before the request") << Writer::Push << true << true << true << true;
        QTest::newRow("switch running at the request, ended before the store")
            << Writer::Switch << true << false << true << false;
        QTest::newRow("switch begun and ended between request and store")
            << Writer::Switch << false << false << true << false;
        QTest::newRow("switch ended before the request") << Writer::Switch << true << true << true << true;
    }

    void aReadStoresOnlyWhatNoWriteOfTheBlockCameAcross()
    {
        QFETCH(Writer, writer);
        QFETCH(bool, begunBeforeAsked);
        QFETCH(bool, endedBeforeAsked);
        QFETCH(bool, endedBeforeStore);
        QFETCH(bool, kept);
        constexpr int kRead = 900;    // what the PLC answered before the write
        constexpr int kWritten = 10000;
        ProfileHold hold;
        std::atomic<int> cache{kRead};
        std::atomic<bool> granted{false};
        OtherThread other;
        // The writer stores its value as it begins: the cache holds it from then on.
        const auto write = [&] {
            granted = begin(hold, writer);
            if (writer != Writer::Switch)
                cache = kWritten;
        };
        const auto finish = [&] { end(hold, writer); };
        bool ended = false;
        if (begunBeforeAsked) {
            auto begun = other.post(write);
            QVERIFY(ready(begun, kBound));
            QVERIFY(granted);
            if (endedBeforeAsked) {
                auto done = other.post(finish);
                QVERIFY(ready(done, kBound));
                ended = true;
            }
        }
        // The read's request goes out; its answer is the value from before the write.
        const ProfileHold::Asked asked = hold.asked();
        if (!begunBeforeAsked) {
            auto begun = other.post(write);
            QVERIFY(ready(begun, kBound));
            QVERIFY(granted);
        }
        if (endedBeforeStore && !ended) {
            auto done = other.post(finish);
            QVERIFY(ready(done, kBound));
            ended = true;
        }
        const bool stored = hold.begin_keep(asked, true, false);
        if (stored) {
            cache = kRead;
            hold.end_keep();
        }
        if (!ended) {
            auto done = other.post(finish);
            QVERIFY(ready(done, kBound));
        }
        QCOMPARE(stored, kept);
        // What the next Start would push: the value written, never the older answer over it.
        if (!kept && writer != Writer::Switch)
            QCOMPARE(cache.load(), kWritten);
    }

    // A read made by the command that writes a word of the block, on its own thread: a word the
    // profile does not own yet takes the PLC's only from the value the command made the PLC
    // hold; what a read-back of its write in doubt finds may be another profile's.
    void aCommandsOwnReadTakesOnlyWhatItMade_data()
    {
        QTest::addColumn<bool>("made");
        QTest::newRow("read back after a write in doubt") << false;
        QTest::newRow("the value the command made the PLC hold") << true;
    }

    void aCommandsOwnReadTakesOnlyWhatItMade()
    {
        QFETCH(bool, made);
        ProfileHold hold;
        hold.begin_write(ProfileHold::Writer::Value);
        const ProfileHold::Asked asked = hold.asked();
        const bool stored = hold.begin_keep(asked, true, false, made);
        if (stored)
            hold.end_keep();
        hold.end_write(ProfileHold::Writer::Value);
        QCOMPARE(stored, made);
    }

    void aWriteOfTheBlockWaitsForAStoreUnderWay_data()
    {
        QTest::addColumn<Writer>("writer");
        QTest::newRow("teach, typed value or probe") << Writer::Value;
        QTest::newRow("push") << Writer::Push;
        QTest::newRow("Start's push") << Writer::PushNow;
        QTest::newRow("switch") << Writer::Switch;
    }

    // A read let into its store before the write is asked: the write goes on only once the store
    // has ended, so what it writes is stored last.
    void aWriteOfTheBlockWaitsForAStoreUnderWay()
    {
        QFETCH(Writer, writer);
        constexpr int kRead = 900;
        constexpr int kWritten = 10000;
        ProfileHold hold;
        std::atomic<int> cache{0};
        std::atomic<bool> granted{false};
        // Ends after the keep below: a write it waits for goes on first.
        OtherThread other;
        const ProfileHold::Asked asked = hold.asked();
        QVERIFY(hold.begin_keep(asked, true, false));
        // Ended on every way out: this thread's keeps are counted beyond this hold's life.
        bool keeping = true;
        const auto kept = qScopeGuard([&] {
            if (keeping)
                hold.end_keep();
        });
        auto begun = other.post([&] {
            granted = begin(hold, writer);
            cache = kWritten;
        });
        // Nothing to wait for but what must not come: a write let through at once shows here.
        QVERIFY(!ready(begun, std::chrono::milliseconds(300)));
        cache = kRead;
        keeping = false;
        hold.end_keep();
        QVERIFY(ready(begun, kBound));
        QVERIFY(granted);
        auto done = other.post([&] { end(hold, writer); });
        QVERIFY(ready(done, kBound));
        QCOMPARE(cache.load(), kWritten);
    }
};

QTEST_GUILESS_MAIN(TstProfileHold)
#include "tst_profile_hold.moc"
