/*
 * Bounds a libcurl transfer through three callbacks sharing one CurlAnswer: head and body bytes
 * add to one count held against cap, and the progress callback polls the flags that cut the
 * transfer. set_curl_bounds goes before the transfer, clear_curl_bounds before the CurlAnswer dies
 * if the handle lives on.
 */
#include "app/curl_bounds.h"

#include "app/pause.h"

namespace {
// Counts n more bytes of the answer; false once they take it past its cap.
bool count(CurlAnswer &answer, size_t n)
{
    answer.taken += qint64(n);
    // The cap itself is allowed: with cap 100 and 90 taken, 10 more pass; 11 make 101 and are
    // refused, yet stay counted in taken.
    if (answer.taken <= answer.cap)
        return true;
    answer.overCap = true;
    return false;
}

size_t take_head(char *, size_t size, size_t count_, void *answer)
{
    const size_t n = size * count_;
    return answer && count(*static_cast<CurlAnswer *>(answer), n) ? n : 0;
}

// libcurl calls it often, at least about once a second while it waits: a non-zero answer ends
// the transfer.
int keep_going(void *answer, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    const CurlAnswer *a = static_cast<const CurlAnswer *>(answer);
    return quitting() || (a && (a->cut.load() || (a->cutWhen && a->cutWhen->load()))) ? 1 : 0;
}
}

size_t write_body(char *data, size_t size, size_t count_, void *answer)
{
    if (!answer)
        return 0;
    CurlAnswer &a = *static_cast<CurlAnswer *>(answer);
    const size_t n = size * count_;
    // Counted before the append, so a chunk that crosses the cap is dropped whole.
    if (!count(a, n))
        return 0;
    a.body.append(data, int(n));
    return n;
}

CURLcode set_curl_bounds(CURL *curl, CurlAnswer &answer, long timeoutMs, const char **refused)
{
    void *const data = &answer;
    CURLcode rc = CURLE_OK;
    // Once one option is refused the rest are skipped. curl_easy_setopt is variadic, so value
    // needs the exact type: 0L, not 0.
    auto set = [&](CURLoption option, const char *name, auto value) {
        if (rc == CURLE_OK && (rc = curl_easy_setopt(curl, option, value)) != CURLE_OK)
            *refused = name;
    };
    set(CURLOPT_WRITEFUNCTION, "CURLOPT_WRITEFUNCTION", &write_body);
    set(CURLOPT_WRITEDATA, "CURLOPT_WRITEDATA", data);
    set(CURLOPT_HEADERFUNCTION, "CURLOPT_HEADERFUNCTION", &take_head);
    set(CURLOPT_HEADERDATA, "CURLOPT_HEADERDATA", data);
    set(CURLOPT_TIMEOUT_MS, "CURLOPT_TIMEOUT_MS", timeoutMs);
    set(CURLOPT_XFERINFOFUNCTION, "CURLOPT_XFERINFOFUNCTION", &keep_going);
    set(CURLOPT_XFERINFODATA, "CURLOPT_XFERINFODATA", data);
    set(CURLOPT_NOPROGRESS, "CURLOPT_NOPROGRESS", 0L);
    set(CURLOPT_NOPROXY, "CURLOPT_NOPROXY", "*");
    set(CURLOPT_NOSIGNAL, "CURLOPT_NOSIGNAL", 1L);
    return rc;
}

// The callbacks stay installed; with null data the head and body ones return 0, so a transfer
// without new bounds fails instead of touching a dead CurlAnswer.
void clear_curl_bounds(CURL *curl)
{
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, static_cast<void *>(nullptr));
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, static_cast<void *>(nullptr));
}
