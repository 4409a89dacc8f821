#pragma once
// HTTP client of the programming service that drives the four programmer sites.
// Every function blocks its caller for the whole request (up to the 10 s time-out, plus
// the wait for curl_mutex) and reports failure as code -1; callers do the reporting.
#include <QList>
#include <QtGlobal>
#include <QString>
#include <atomic>
#include <map>
#include <optional>
#include <utility>

// One HTTP GET of url on the_curl under curl_mutex: (0, body as UTF-8) or (-1, failure text).
// Redirects are followed over HTTP only, at most five. Once `cut` (when given) holds, the
// request is not sent, or is cut short. On a failure `why` (when given) says in the operator's
// words what the service did; each operation below passes it on.
std::pair<int, QString> query(const QString &url, const std::atomic<bool> *cut = nullptr, QString *why = nullptr);

// The largest answer a request takes, head and body together; a larger one fails the request.
constexpr qint64 kMaxReplyBytes = 1 << 20;

// The service's configuration: string values as they are, any other JSON type as "".
std::pair<int, std::map<QString, QString>> device_conf_(const std::atomic<bool> *cut = nullptr,
                                                        QString *why = nullptr);
// Asks the site to program the sockets of mask; true when the reply body is exactly "pass".
std::pair<int, bool> device_run_(const QString &site, int mask, QString *why = nullptr);
// The site's "status" member as a whole number (1 while programming), 0 for anything else.
std::pair<int, int> device_status_(const QString &site, QString *why = nullptr);
// Per-socket results in ascending key order (0 = passed); no list when the request failed.
std::pair<int, std::optional<QList<int>>> device_opinfo_(const QString &site, QString *why = nullptr);
