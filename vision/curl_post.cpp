#include "vision/curl_post.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// How often the caller's stop is asked while it waits.
constexpr int kStopCheckMs = 50;

// Shared by the caller and the transfer's thread; the last of them to let go frees it.
struct Transfer
{
    explicit Transfer(qint64 cap) : answer(cap) {}

    QByteArray url;
    QList<QByteArray> headers;
    QByteArray body;
    long timeoutMs = 0;
    CurlAnswer answer;
    CurlPostResult result;   // written by the transfer's thread before it sets done

    std::mutex mutex;        // guards the two below
    QEventLoop *waiter = nullptr;
    bool done = false;
};

void perform(Transfer &t)
{
    CurlPostResult &r = t.result;
    char errors[CURL_ERROR_SIZE] = {};
    curl_slist *lines = nullptr;
    // No 100-continue wait and no Accept line of libcurl's own; one request per connection.
    for (const QByteArray &h : t.headers + QList<QByteArray>{"Connection: close", "Accept:", "Expect:"})
        lines = curl_slist_append(lines, h.constData());
    CURL *curl = curl_easy_init();
    const char *refused = nullptr;
    if (!curl) {
        r.code = CURLE_FAILED_INIT;
    } else if ((r.code = set_curl_bounds(curl, t.answer, t.timeoutMs, &refused)) == CURLE_OK) {
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errors);
        curl_easy_setopt(curl, CURLOPT_URL, t.url.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, t.body.constData());
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(t.body.size()));
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, lines);
        r.code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
    }
    r.error = QString::fromLocal8Bit(errors[0] ? errors : curl_easy_strerror(r.code));
    if (refused)
        r.error = QStringLiteral("libcurl refused %1: %2").arg(QLatin1String(refused), r.error);
    // libcurl's word for a header line over its own limit (100 KiB): with the answer capped
    // far below what this machine holds, nothing else runs it out of memory.
    else if (r.code == CURLE_OUT_OF_MEMORY)
        r.error = QStringLiteral("answer header too large");
    r.body = std::move(t.answer.body);
    r.taken = t.answer.taken;
    r.overCap = t.answer.overCap;
    r.cancelled = r.code == CURLE_ABORTED_BY_CALLBACK;
    curl_easy_cleanup(curl);
    curl_slist_free_all(lines);

    std::lock_guard<std::mutex> lock(t.mutex);
    t.done = true;
    // Only while the caller still waits in the loop: it clears the pointer before the loop goes.
    if (t.waiter)
        QMetaObject::invokeMethod(t.waiter, &QEventLoop::quit, Qt::QueuedConnection);
}
}

CurlPostResult curl_post(const QString &url, const QList<QByteArray> &headers, const QByteArray &body,
                         long timeoutMs, qint64 cap, const std::function<bool()> &stopped)
{
    auto t = std::make_shared<Transfer>(cap);
    t->url = url.toUtf8();
    t->headers = headers;
    t->body = body;
    t->timeoutMs = timeoutMs;
    std::thread worker([t] { perform(*t); });

    bool ended = false;
    {
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (stopped && stopped())
                t->answer.cut = true;
        });
        bool wait = false;
        {
            std::lock_guard<std::mutex> lock(t->mutex);
            wait = !t->done;
            if (wait)
                t->waiter = &loop;
        }
        if (wait) {
            watch.start(kStopCheckMs);
            loop.exec();
        }
        std::lock_guard<std::mutex> lock(t->mutex);
        t->waiter = nullptr;
        ended = t->done;
    }
    // The wait was ended from outside: the transfer must not outlive it.
    if (!ended)
        t->answer.cut = true;
    worker.join();
    return t->result;
}
