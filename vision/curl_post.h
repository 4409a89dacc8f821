#pragma once
// One HTTP POST to a service on this machine, by libcurl on a thread of its own, while the
// calling thread waits in a local event loop: its queued calls go on being delivered (the
// screen stays live; a calibration's stop reaches its worker).
#include "app/curl_bounds.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

struct CurlPostResult
{
    CURLcode code = CURLE_OK;
    long status = 0;       // the answer's HTTP status; 0 when none was read
    QByteArray body;
    QString error;         // libcurl's own words for a failed transfer
    qint64 taken = 0;      // bytes of the answer taken in, head and body
    bool overCap = false;  // ended by the cap
    bool cancelled = false;   // cut short: the program quits, or stopped() said so
};

// POSTs body to url with these header lines and "Connection: close" (libcurl's own Accept and
// Expect are left out)
// and waits, at most timeoutMs, for an answer of at most cap bytes. stopped, when given, is
// asked on the calling thread while it waits; true cuts the request short. A wait ended from
// outside (the thread's or the application's event loops asked to end) cuts it short too.
CurlPostResult curl_post(const QString &url, const QList<QByteArray> &headers, const QByteArray &body,
                         long timeoutMs, qint64 cap, const std::function<bool()> &stopped = {});
