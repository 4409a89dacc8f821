#pragma once
// One request to the vision service.
#include <QByteArray>
#include <QString>
#include <functional>

// The longest a vision request may take, and the largest answer (head and body) taken.
constexpr int kVisionTimeoutMs = 10000;
constexpr qint64 kVisionMaxReply = 1024 * 1024;

// The box of a failed request, and the first words of what the message list says of it.
inline constexpr char kVisionFailureTitle[] = "Critical";
inline constexpr char kVisionFailureText[] = "Unexpected failure.";

// How a request ended, beside its body.
struct VisionOutcome
{
    bool failed = false;   // no usable answer came: the result reads as a failed match
    QString why;           // the reason for the operator, when the box was shown; empty otherwise
};

// POSTs the multipart body to url and waits in a local event loop (the calling thread's
// queued calls go on being delivered) for at most kVisionTimeoutMs. A network error, an HTTP
// status other than 2xx, the time bound or an answer above kVisionMaxReply is a failed request:
// the outcome says so and why, the log says why in one warning line, and a "Critical" /
// "Unexpected failure." box is shown on the GUI thread (handed over, not waited for, from another
// thread). A request cut short (the program quits, or stopped() turns true while it waits) fails
// without a box or a reason. Returns the body as UTF-8 text.
QString post(const QString &url, const QByteArray &capture, const QByteArray &templ, const QString &unique,
             VisionOutcome *outcome = nullptr, const std::function<bool()> &stopped = {});
