#pragma once
// Where the simulated camera's head stands: read from the PLC simulator's control socket
// ("get DD00500", "get DD00502", one "ok N" line each), with bounded waits. When the socket is
// gone the last position is kept; a new connection is tried at most once a second.
#include "platform/sim_camera_scene.h"

#include <QByteArray>
#include <chrono>

namespace sim_camera {

class HeadSource
{
public:
    // An empty path: the head stands at fallback for good.
    HeadSource(const QByteArray &socketPath, Point fallback);
    ~HeadSource();
    HeadSource(const HeadSource &) = delete;
    HeadSource &operator=(const HeadSource &) = delete;

    Point position();

private:
    bool connectSocket();
    bool ask(const char *request, int *value);
    void drop();
    Point lost();

    QByteArray path;
    Point last;
    int fd = -1;
    bool warned = false;
    std::chrono::steady_clock::time_point nextTry{};
    QByteArray pending;
};

// Parses one reply line "ok N" (N a signed decimal); false for anything else.
bool parse_ok_line(const QByteArray &line, int *value);

}
