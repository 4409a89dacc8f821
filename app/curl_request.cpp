#include "app/curl_request.h"

#include "app/pause.h"

#include <QEventLoop>
#include <QTimer>
#include <memory>
#include <mutex>
#include <thread>

namespace {
// How often the caller's stop is asked while it waits.
constexpr int kStopCheckMs = 50;

// Every option the request relies on, again: the handle may come from another request.
void set_up(CurlOptions &o, const CurlRequest &request, CurlAnswer &answer, char *errors, curl_slist *lines)
{
    o.set(CURLOPT_URL, "CURLOPT_URL", request.url.constData());
    o.set(CURLOPT_IPRESOLVE, "CURLOPT_IPRESOLVE", long(CURL_IPRESOLVE_V4));
    o.set(CURLOPT_ERRORBUFFER, "CURLOPT_ERRORBUFFER", errors);
    o.set(CURLOPT_FOLLOWLOCATION, "CURLOPT_FOLLOWLOCATION", request.maxRedirects > 0 ? 1L : 0L);
    o.set(CURLOPT_MAXREDIRS, "CURLOPT_MAXREDIRS", request.maxRedirects);
#if LIBCURL_VERSION_NUM >= 0x075500
    o.set(CURLOPT_REDIR_PROTOCOLS_STR, "CURLOPT_REDIR_PROTOCOLS_STR", "http");
#else
    o.set(CURLOPT_REDIR_PROTOCOLS, "CURLOPT_REDIR_PROTOCOLS", long(CURLPROTO_HTTP));
#endif
    set_curl_bounds(o, answer, request.timeoutMs);
    o.set(CURLOPT_FAILONERROR, "CURLOPT_FAILONERROR", request.failOnHttpError ? 1L : 0L);
    if (request.body) {
        o.set(CURLOPT_POSTFIELDSIZE_LARGE, "CURLOPT_POSTFIELDSIZE_LARGE", curl_off_t(request.body->size()));
        o.set(CURLOPT_POSTFIELDS, "CURLOPT_POSTFIELDS", request.body->constData());
    } else {
        o.set(CURLOPT_HTTPGET, "CURLOPT_HTTPGET", 1L);
    }
    o.set(CURLOPT_HTTPHEADER, "CURLOPT_HTTPHEADER", lines);
}

// libcurl's words, but for its "Out of memory" on a header line over its own limit (100 KiB):
// with the answer capped far below what the machine holds, nothing else runs it out of memory.
QString failure_words(CURLcode code, const char *errors)
{
    if (code == CURLE_OUT_OF_MEMORY)
        return QStringLiteral("answer header too large");
    return QString::fromLocal8Bit(errors[0] ? errors : curl_easy_strerror(code));
}
}

CurlResult curl_perform(CURL *curl, const CurlRequest &request, const std::atomic<bool> *cut)
{
    CurlResult r;
    if (quitting()) {
        r.code = CURLE_ABORTED_BY_CALLBACK;
        r.error = QStringLiteral("not sent, the program is quitting");
        r.cancelled = true;
        return r;
    }
    char errors[CURL_ERROR_SIZE] = {};
    curl_slist *lines = nullptr;
    for (const QByteArray &h : request.headers)
        lines = curl_slist_append(lines, h.constData());
    CurlAnswer answer(request.cap);
    answer.cut = cut;
    CurlOptions options(curl);
    set_up(options, request, answer, errors, lines);
    if (options.code != CURLE_OK) {
        r.code = options.code;
        r.refused = options.refused;
        r.error = QStringLiteral("libcurl refused %1: %2").arg(QLatin1String(r.refused),
                                                               QString::fromLocal8Bit(curl_easy_strerror(r.code)));
    } else {
        r.code = curl_easy_perform(curl);
        curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.status);
        if (r.code != CURLE_OK)
            r.error = failure_words(r.code, errors);
    }
    // The buffers die with this call: leave no pointers to them on a handle that may be shared.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, static_cast<curl_slist *>(nullptr));
    clear_curl_bounds(curl);
    curl_slist_free_all(lines);
    r.body = std::move(answer.body);
    r.taken = answer.taken;
    r.overCap = answer.overCap;
    r.cancelled = r.code == CURLE_ABORTED_BY_CALLBACK;
    return r;
}

namespace {
// Shared by the caller and the transfer's thread; the last of them to let go frees it.
struct Transfer
{
    CurlRequest request;
    std::atomic<bool> cut{false};
    CurlResult result;       // written by the transfer's thread before it sets done

    std::mutex mutex;        // guards the two below
    QEventLoop *waiter = nullptr;
    bool done = false;
};

void perform(Transfer &t)
{
    CURL *curl = curl_easy_init();
    if (curl) {
        t.result = curl_perform(curl, t.request, &t.cut);
        curl_easy_cleanup(curl);
    } else {
        t.result.code = CURLE_FAILED_INIT;
        t.result.error = QString::fromLocal8Bit(curl_easy_strerror(t.result.code));
    }

    std::lock_guard<std::mutex> lock(t.mutex);
    t.done = true;
    // Only while the caller still waits in the loop: it clears the pointer before the loop goes.
    if (t.waiter)
        QMetaObject::invokeMethod(t.waiter, &QEventLoop::quit, Qt::QueuedConnection);
}
}

CurlResult curl_request(const CurlRequest &request, const std::function<bool()> &stopped)
{
    auto t = std::make_shared<Transfer>();
    t->request = request;
    std::thread worker([t] { perform(*t); });

    bool ended = false;
    {
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (stopped && stopped())
                t->cut = true;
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
        t->cut = true;
    worker.join();
    return t->result;
}
