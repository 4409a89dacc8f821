#pragma once
// What every request to a service on this machine sets on its libcurl handle, for both the
// programming and the vision service: a bound on the whole transfer, a cap on the answer (head
// and body together, counted as they arrive, since an announced size alone stops nothing),
// never a proxy (an http_proxy of the machine must not divert them from 127.0.0.1), no signals
// (worker threads), and a way to cut the transfer short: the program quits, or the caller says so.
#include <QByteArray>
#include <atomic>
#include <curl/curl.h>

struct CurlAnswer
{
    explicit CurlAnswer(qint64 cap) : cap(cap) {}
    CurlAnswer(const CurlAnswer &) = delete;
    CurlAnswer &operator=(const CurlAnswer &) = delete;

    const qint64 cap;
    QByteArray body;
    qint64 taken = 0;               // bytes of the head and the body so far
    bool overCap = false;           // ended because the answer passed the cap
    std::atomic<bool> cut{false};   // set from any thread: the transfer ends at libcurl's next progress call
    const std::atomic<bool> *cutWhen = nullptr;   // when given, the transfer also ends once it holds
};

// Sets the bound, the cap and the cut on curl, with answer as the receiver of the body.
// Returns CURLE_OK, or the code of the first option refused, whose name goes to *refused.
CURLcode set_curl_bounds(CURL *curl, CurlAnswer &answer, long timeoutMs, const char **refused);

// Takes answer's pointers off a handle that outlives it.
void clear_curl_bounds(CURL *curl);

// The libcurl write callback: appends size * count bytes to the CurlAnswer that answer points
// to. Bytes that take the answer past its cap, or a null answer, return 0, which makes libcurl
// end the transfer with a write error; nothing past the cap is ever kept.
size_t write_body(char *data, size_t size, size_t count, void *answer);
