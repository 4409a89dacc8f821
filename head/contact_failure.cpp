/*
 * Turns the outcome of a failed request into one sentence for the operator, looking at the
 * result's own flags first and at the libcurl code after them.
 */
#include "head/contact_failure.h"

QString contact_failure_why(const CurlResult &r, long timeoutMs)
{
    // The flags come before the code because they are more exact: a request cut short or over the
    // cap also carries a failing code, and the switch would word it as some other failure.
    if (r.refused)
        return QStringLiteral("The request was not sent: %1.").arg(r.error);
    if (r.cancelled)
        return QStringLiteral("The request was cut short: the program is closing.");
    if (r.overCap)
        return QStringLiteral("The programming service answered something unreadable: an answer too large.");
    switch (r.code) {
    case CURLE_HTTP_RETURNED_ERROR:
        return QStringLiteral("The programming service answered with error status %1.").arg(r.status);
    case CURLE_OPERATION_TIMEDOUT:
        // Dividing by 1000.0 keeps fractions of a second: 10000 gives "10 s", 2500 gives "2.5 s".
        return QStringLiteral("The programming service did not answer within %1 s.").arg(timeoutMs / 1000.0);
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
        return QStringLiteral("The programming service did not answer.");
    case CURLE_UNSUPPORTED_PROTOCOL:   // an answer that is no HTTP (HTTP/0.9 is refused)
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_PARTIAL_FILE:
    case CURLE_BAD_CONTENT_ENCODING:
    case CURLE_TOO_MANY_REDIRECTS:
    case CURLE_OUT_OF_MEMORY:          // a header line over libcurl's own limit
        return QStringLiteral("The programming service answered something unreadable (%1).").arg(r.error);
    default:
        return QStringLiteral("The request to the programming service failed: %1.").arg(r.error);
    }
}
