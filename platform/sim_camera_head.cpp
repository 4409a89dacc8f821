/*
 * Finds the simulated head's position by asking the PLC simulator two questions over a Unix stream
 * socket. position() connects when needed and asks for x, then y; a failure goes through lost(),
 * which closes the connection and sets the time of the next try. The caller gets a point in either
 * case: the newest complete one, or the fallback before there is one.
 */
#include "platform/sim_camera_head.h"

#include <QDebug>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace sim_camera {

namespace {
constexpr int kBoundMs = 200;
constexpr auto kRetry = std::chrono::seconds(1);
}

bool parse_ok_line(const QByteArray &line, int *value)
{
    // "ok -35" gives -35; "ok x" gives false and leaves value unchanged.
    if (!line.startsWith("ok "))
        return false;
    bool ok = false;
    const int v = line.mid(3).trimmed().toInt(&ok);
    if (ok)
        *value = v;
    return ok;
}

HeadSource::HeadSource(const QByteArray &socketPath, Point fallback) : path(socketPath), last(fallback) {}

HeadSource::~HeadSource()
{
    drop();
}

void HeadSource::drop()
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
    // Half a reply from the old connection must not be read as the start of the next one's.
    pending.clear();
}

bool HeadSource::connectSocket()
{
    sockaddr_un addr{};
    // Equality is refused too, since the path needs a terminating zero, which the zeroed addr
    // supplies.
    if (size_t(path.size()) >= sizeof(addr.sun_path))
        return false;
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.constData(), size_t(path.size()));
    if (::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof(addr)) != 0) {
        drop();
        return false;
    }
    return true;
}

// One request line and its reply line, each within the bound.
bool HeadSource::ask(const char *request, int *value)
{
    const size_t len = std::strlen(request);
    // MSG_NOSIGNAL turns a closed peer into an error here instead of a SIGPIPE, which by default
    // ends the process.
    if (::send(fd, request, len, MSG_NOSIGNAL) != ssize_t(len))
        return false;
    // One deadline covers the whole reply, so neither a trickle of bytes nor interrupted polls
    // extend it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
    while (!pending.contains('\n')) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd p{fd, POLLIN, 0};
        const int r = ::poll(&p, 1, int(left.count()));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;
        char buf[256];
        const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        pending.append(buf, int(n));
    }
    const int end = pending.indexOf('\n');
    const QByteArray line = pending.left(end);
    pending.remove(0, end + 1);
    return parse_ok_line(line, value);
}

Point HeadSource::position()
{
    if (path.isEmpty())
        return last;
    if (fd < 0) {
        const auto now = std::chrono::steady_clock::now();
        if (now < nextTry)
            return last;
        if (!connectSocket())
            return lost();
    }
    int x = 0, y = 0;
    // last changes only when both answers came, so a new x is never paired with an old y.
    if (ask("get DD00500\n", &x) && ask("get DD00502\n", &y)) {
        last = {x, y};
        warned = false;
        return last;
    }
    return lost();
}

Point HeadSource::lost()
{
    drop();
    nextTry = std::chrono::steady_clock::now() + kRetry;
    if (!warned) {
        qWarning().noquote() << QStringLiteral("simulated camera: no head position from %1; the head stays at %2, %3")
                                    .arg(QString::fromLocal8Bit(path)).arg(last.x).arg(last.y);
        warned = true;
    }
    return last;
}

}
