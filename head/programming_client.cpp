#include "head/programming_client.h"

#include "app/curl_request.h"
#include "app/globals.h"
#include "app/pause.h"
#include "head/contact_failure.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <chrono>
#include <cmath>
#include <limits>

namespace {

// The service listens on the loopback address only; IPv4 is forced on the handle as well.
const QString base_url = QStringLiteral("http://127.0.0.1:8080/api/v1/json/device");

// A misbehaving service must not run the program out of memory or loop it forever.
constexpr long kMaxRedirects = 5;
constexpr long kTimeoutMs = 10000;

QString service_url(const QString &path)
{
    // Parse-and-print normalises the text; for our URLs it comes back unchanged.
    return QUrl(base_url + path).toString();
}

QJsonObject top_object(const QString &text)
{
    // Arrays, scalars and unparsable text all give an empty object.
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// A whole JSON number within the int range; anything else counts as 0.
int whole_int(const QJsonValue &value)
{
    if (!value.isDouble())
        return 0;
    const double d = value.toDouble();
    if (!std::isfinite(d) || std::trunc(d) != d)
        return 0;
    if (d < std::numeric_limits<int>::min() || d > std::numeric_limits<int>::max())
        return 0;
    return static_cast<int>(d);
}

// The handle's lock, in line with the others; with `cut`, the wait is given up once it is set:
// a request that may be cut short must not wait for the others' (each up to its time bound).
bool take_handle(const std::atomic<bool> *cut)
{
    if (!cut) {
        curl_mutex.lock();
        return true;
    }
    if (!curl_mutex.lock_unless([cut] { return cut->load() || quitting(); }, std::chrono::milliseconds(50)))
        return false;
    if (!cut->load())
        return true;
    curl_mutex.unlock();
    return false;
}

} // namespace

std::pair<int, QString> query(const QString &url, const std::atomic<bool> *cut, QString *why)
{
    const auto said = [why](const QString &text) {
        if (why)
            *why = text;
    };
    if (!take_handle(cut)) {
        said(QStringLiteral("The request was not sent: the program is closing."));
        return {-1, QStringLiteral("not sent, the program is closing: %1").arg(url)};
    }
    const std::lock_guard<FairMutex> lock(curl_mutex, std::adopt_lock);
    if (!the_curl) {
        qDebug() << "curl == null.";
        said(QStringLiteral("The request was not sent: the program has no HTTP client."));
        return {-1, QStringLiteral("{}")};
    }
    qDebug() << "query: " << url;

    CurlRequest request;
    request.url = url.toUtf8();
    request.timeoutMs = kTimeoutMs;
    request.cap = kMaxReplyBytes;
    request.maxRedirects = kMaxRedirects;
    request.failOnHttpError = true;
    const CurlResult r = curl_perform(the_curl, request, cut);
    const auto fail = [&](const QString &what) {
        said(contact_failure_why(r, kTimeoutMs));
        return std::pair<int, QString>(-1, QStringLiteral("%1 [%2]/%3").arg(what).arg(int(r.code)).arg(url));
    };
    if (r.refused) {
        qDebug() << curl_easy_strerror(r.code);
        return fail(QStringLiteral("failed to set ") + QLatin1String(r.refused));
    }
    if (r.code != CURLE_OK) {
        qDebug() << "CURLcode: " << int(r.code);
        qDebug() << "CURLcode: " << r.error;
        if (r.cancelled)
            return fail(r.error);
        if (r.overCap) {
            const auto failed = fail(QStringLiteral("reply body over %1 bytes").arg(kMaxReplyBytes));
            qWarning().noquote() << failed.second;
            return failed;
        }
        return fail(QStringLiteral("failed to curl_easy_perform"));
    }
    qDebug() << "raw buffer: " << r.body;
    return {0, QString::fromUtf8(r.body)};
}

std::pair<int, std::map<QString, QString>> device_conf_(const std::atomic<bool> *cut, QString *why)
{
    const auto reply = query(service_url(QStringLiteral("/conf")), cut, why);
    if (reply.first != 0)
        return {reply.first, {}};
    std::map<QString, QString> conf;
    const QJsonObject object = top_object(reply.second);
    for (auto it = object.begin(); it != object.end(); ++it) {
        qDebug() << it.key() << " -> " << it.value();
        conf.emplace(it.key(), it.value().isString() ? it.value().toString() : QString());
    }
    return {0, conf};
}

std::pair<int, bool> device_run_(const QString &site, int mask, QString *why)
{
    const auto reply
        = query(service_url(QStringLiteral("/%1/run/%2?mask=%3").arg(site).arg(0).arg(mask)), nullptr, why);
    if (reply.first != 0)
        return {reply.first, false};
    return {0, reply.second == QLatin1String("pass")};
}

std::pair<int, int> device_status_(const QString &site, QString *why)
{
    const auto reply = query(service_url(QStringLiteral("/%1/status").arg(site)), nullptr, why);
    if (reply.first != 0)
        return {reply.first, 0};
    return {0, whole_int(top_object(reply.second).value(QLatin1String("status")))};
}

std::pair<int, std::optional<QList<int>>> device_opinfo_(const QString &site, QString *why)
{
    const auto reply = query(service_url(QStringLiteral("/%1/opinfo").arg(site)), nullptr, why);
    if (reply.first != 0)
        return {reply.first, std::nullopt};
    // The object iterates in ascending key order, whatever the order in the reply text.
    QList<int> results;
    const QJsonObject object = top_object(reply.second);
    for (auto it = object.begin(); it != object.end(); ++it)
        results.append(whole_int(it.value()));
    return {0, results};
}
