#include "head/programming_client.h"

#include "app/curl_bounds.h"
#include "app/globals.h"
#include "app/pause.h"

#include <QByteArray>
#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QUrl>

#include <curl/curl.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

// The service listens on the loopback address only; IPv4 is forced on the handle as well.
const QString base_url = QStringLiteral("http://127.0.0.1:8080/api/v1/json/device");

// A misbehaving service must not run the program out of memory or loop it forever.
constexpr long kMaxRedirects = 5;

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

template <typename T>
CURLcode set_option(CURLoption option, T value)
{
    return curl_easy_setopt(the_curl, option, value);
}

} // namespace

std::pair<int, QString> query(const QString &url, const std::atomic<bool> *cut)
{
    std::lock_guard<std::mutex> lock(curl_mutex);
    char error_buffer[CURL_ERROR_SIZE + 0 > 256 ? CURL_ERROR_SIZE : 256];
    std::memset(error_buffer, 0, sizeof error_buffer);
    CurlAnswer answer(kMaxReplyBytes);

    if (!the_curl) {
        qDebug() << "curl == null.";
        return {-1, QStringLiteral("{}")};
    }
    if (quitting())
        return {-1, QStringLiteral("not sent, the program is quitting: %1").arg(url)};
    if (cut && cut->load())
        return {-1, QStringLiteral("not sent, the program is closing: %1").arg(url)};
    answer.cutWhen = cut;
    qDebug() << "query: " << url;

    // Each option is set again on every request: the handle is shared and never reset.
    auto fail = [&](const char *name, CURLcode rc) {
        qDebug() << curl_easy_strerror(rc);
        return std::pair<int, QString>(
            -1, QStringLiteral("failed to set %1 [%2]/%3").arg(QLatin1String(name)).arg(int(rc)).arg(url));
    };
    CURLcode rc;
    if ((rc = set_option(CURLOPT_URL, url.toUtf8().constData())) != CURLE_OK)
        return fail("CURLOPT_URL", rc);
    if ((rc = set_option(CURLOPT_IPRESOLVE, long(CURL_IPRESOLVE_V4))) != CURLE_OK)
        return fail("CURLOPT_IPRESOLVE", rc);
    if ((rc = set_option(CURLOPT_ERRORBUFFER, error_buffer)) != CURLE_OK)
        return fail("CURLOPT_ERRORBUFFER", rc);
    if ((rc = set_option(CURLOPT_FOLLOWLOCATION, 1L)) != CURLE_OK)
        return fail("CURLOPT_FOLLOWLOCATION", rc);
    if ((rc = set_option(CURLOPT_MAXREDIRS, kMaxRedirects)) != CURLE_OK)
        return fail("CURLOPT_MAXREDIRS", rc);
#if LIBCURL_VERSION_NUM >= 0x075500
    if ((rc = set_option(CURLOPT_REDIR_PROTOCOLS_STR, "http")) != CURLE_OK)
        return fail("CURLOPT_REDIR_PROTOCOLS_STR", rc);
#else
    if ((rc = set_option(CURLOPT_REDIR_PROTOCOLS, long(CURLPROTO_HTTP))) != CURLE_OK)
        return fail("CURLOPT_REDIR_PROTOCOLS", rc);
#endif
    const char *refused = nullptr;
    if ((rc = set_curl_bounds(the_curl, answer, 10000L, &refused)) != CURLE_OK)
        return fail(refused, rc);
    if ((rc = set_option(CURLOPT_FAILONERROR, 1L)) != CURLE_OK)
        return fail("CURLOPT_FAILONERROR", rc);

    rc = curl_easy_perform(the_curl);
    // The buffers die with this call: leave no pointers to them on the shared handle.
    curl_easy_setopt(the_curl, CURLOPT_ERRORBUFFER, static_cast<char *>(nullptr));
    clear_curl_bounds(the_curl);
    if (rc != CURLE_OK) {
        qDebug() << "CURLcode: " << int(rc);
        qDebug() << "CURLcode: " << curl_easy_strerror(rc);
        if (answer.overCap) {
            const QString text = QStringLiteral("reply body over %1 bytes [%2]/%3").arg(kMaxReplyBytes).arg(int(rc)).arg(url);
            qWarning().noquote() << text;
            return {-1, text};
        }
        return {-1, QStringLiteral("failed to curl_easy_perform [%1]/%2").arg(int(rc)).arg(url)};
    }
    qDebug() << "raw buffer: " << answer.body;
    return {0, QString::fromUtf8(answer.body)};
}

std::pair<int, std::map<QString, QString>> device_conf_(const std::atomic<bool> *cut)
{
    const auto reply = query(service_url(QStringLiteral("/conf")), cut);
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

std::pair<int, bool> device_run_(const QString &site, int mask)
{
    const auto reply = query(service_url(QStringLiteral("/%1/run/%2?mask=%3").arg(site).arg(0).arg(mask)));
    if (reply.first != 0)
        return {reply.first, false};
    return {0, reply.second == QLatin1String("pass")};
}

std::pair<int, int> device_status_(const QString &site)
{
    const auto reply = query(service_url(QStringLiteral("/%1/status").arg(site)));
    if (reply.first != 0)
        return {reply.first, 0};
    return {0, whole_int(top_object(reply.second).value(QLatin1String("status")))};
}

std::pair<int, std::optional<QList<int>>> device_opinfo_(const QString &site)
{
    const auto reply = query(service_url(QStringLiteral("/%1/opinfo").arg(site)));
    if (reply.first != 0)
        return {reply.first, std::nullopt};
    // The object iterates in ascending key order, whatever the order in the reply text.
    QList<int> results;
    const QJsonObject object = top_object(reply.second);
    for (auto it = object.begin(); it != object.end(); ++it)
        results.append(whole_int(it.value()));
    return {0, results};
}
