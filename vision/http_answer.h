#pragma once
// An HTTP/1.1 answer read as it arrives: the status line, the headers, and a body delimited by
// its length, by chunks or by the end of the connection. The answer as a whole (head, chunk
// framing and body) may not pass a cap, so that no service can make the client hold more.
#include <QByteArray>
#include <QString>

class HttpAnswer
{
public:
    enum class State { Reading, Done, Failed };

    explicit HttpAnswer(qint64 cap);

    // Takes the next bytes of the connection.
    State take(const QByteArray &bytes);
    // The service closed the connection: an answer that runs to the close ends here; any other
    // that is not complete has failed.
    State closed();

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    // The bytes kept: those not yet read through and the body.
    qint64 held() const { return m_pending.size() + m_body.size(); }
    // Failed because the answer passed the cap.
    bool oversize() const { return m_oversize; }
    QString error() const { return m_error; }

private:
    enum class Part { Head, Length, ToClose, ChunkSize, ChunkData, ChunkEnd, Trailer };

    bool step();
    bool readHead();
    bool readChunkSize();
    bool takeBody();
    bool readLine(QByteArray &line);
    void fail(const QString &why);

    qint64 m_cap;
    qint64 m_received = 0;
    State m_state = State::Reading;
    Part m_part = Part::Head;
    QByteArray m_pending;
    QByteArray m_body;
    qint64 m_left = 0;
    int m_status = 0;
    bool m_oversize = false;
    QString m_error;
};
