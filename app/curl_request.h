#pragma once
// One HTTP request to a service on this machine, set up, bounded and cut short the same way for
// both services: every option again on each request (a shared handle keeps the last one's), the
// bounds of curl_bounds.h, IPv4 only.
#include "app/curl_bounds.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <optional>

struct CurlRequest
{
    QByteArray url;
    QList<QByteArray> headers;        // header lines of the caller's own; "Name:" leaves out libcurl's
    std::optional<QByteArray> body;   // POSTed when given (libcurl counts its length); a GET otherwise
    long timeoutMs = 0;               // the whole transfer
    qint64 cap = 0;                   // the answer, head and body together
    long maxRedirects = 0;            // redirects followed, over HTTP only
    bool failOnHttpError = false;     // an HTTP status from 400 up fails the transfer (curl error 22)
};

struct CurlResult
{
    CURLcode code = CURLE_OK;
    long status = 0;                  // the answer's HTTP status; 0 when none was read
    QByteArray body;
    QString error;                    // why the transfer failed, in a few words
    const char *refused = nullptr;    // the option libcurl refused, when one was: nothing was sent
    qint64 taken = 0;                 // bytes of the answer taken in, head and body
    bool overCap = false;             // ended by the cap
    bool cancelled = false;           // cut short, or not sent: the program quits, or the caller said so
};

// Performs request on curl on the calling thread and leaves no pointer into this call on the
// handle. Once the program quits nothing is sent; *cut, set from any thread, ends the transfer.
CurlResult curl_perform(CURL *curl, const CurlRequest &request, const std::atomic<bool> *cut = nullptr);

// request on a handle and a thread of its own, while the calling thread waits in a local event
// loop: its queued calls go on being delivered (the screen stays live; a calibration's stop
// reaches its worker). stopped, when given, is asked on the calling thread while it waits;
// true cuts the request short. A wait ended from outside (the thread's or the application's
// event loops asked to end) cuts it short too.
CurlResult curl_request(const CurlRequest &request, const std::function<bool()> &stopped = {});
