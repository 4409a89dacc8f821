/*
 * Parses an HTTP answer incrementally, however the connection happens to split it. take() appends
 * bytes to m_pending and runs step() until more input is needed or the state leaves Reading.
 * step() works by m_part: readHead() picks how the body is delimited, and the later parts move
 * bytes from m_pending to m_body. closed() must be called when the connection ends, since a body
 * without length or chunks is complete only then. Done and Failed are final: later calls change
 * nothing.
 */
#include "vision/http_answer.h"

#include <QList>

namespace {
// The end of the head: a blank line, also with bare line feeds (as browsers take it).
int headEnd(const QByteArray &b, int &markLength)
{
    const int crlf = b.indexOf("\r\n\r\n");
    const int lf = b.indexOf("\n\n");
    // The earlier blank line wins, so a CRLF pair inside the body cannot be taken for the end of a
    // head written with bare line feeds.
    if (lf >= 0 && (crlf < 0 || lf < crlf)) {
        markLength = 2;
        return lf;
    }
    // With neither mark found crlf is -1, which tells readHead() to wait for more.
    markLength = 4;
    return crlf;
}
}

HttpAnswer::HttpAnswer(qint64 cap) : m_cap(cap) {}

HttpAnswer::State HttpAnswer::take(const QByteArray &bytes)
{
    if (m_state != State::Reading)
        return m_state;
    // Bytes beyond the cap are never kept: an answer that has not ended within it has failed.
    const qint64 room = m_cap - m_received;
    // With a cap of 100 and 90 received, 15 new bytes leave room for 10: those are kept and
    // parsed, the other 5 dropped.
    const bool over = bytes.size() > room;
    m_received += bytes.size();
    m_pending += over ? bytes.left(int(room)) : bytes;
    while (m_state == State::Reading && step()) {
    }
    // Checked after parsing, because an answer that completes within the kept bytes is still good.
    if (over && m_state == State::Reading) {
        m_oversize = true;
        fail(QStringLiteral("the answer passed %1 bytes").arg(m_cap));
    }
    return m_state;
}

HttpAnswer::State HttpAnswer::closed()
{
    if (m_state != State::Reading)
        return m_state;
    if (m_part == Part::ToClose) {
        m_body += m_pending;
        m_pending.clear();
        m_state = State::Done;
    } else {
        fail(m_part == Part::Head && m_received == 0 ? QStringLiteral("the service closed the connection without an answer")
                                                      : QStringLiteral("the service closed the connection before the answer was complete"));
    }
    return m_state;
}

void HttpAnswer::fail(const QString &why)
{
    // Leaving Reading ends the loop in take(). The partial body is dropped, but a status already
    // read stays available.
    m_state = State::Failed;
    m_error = why;
    m_pending.clear();
    m_body.clear();
}

bool HttpAnswer::readLine(QByteArray &line)
{
    const int end = m_pending.indexOf('\n');
    if (end < 0)
        return false;
    line = m_pending.left(end);
    if (line.endsWith('\r'))
        line.chop(1);
    m_pending.remove(0, end + 1);
    return true;
}

// Moves up to m_left bytes at hand into the body; true once m_left are all in.
bool HttpAnswer::takeBody()
{
    // With m_left 10 and 4 bytes pending, 4 are moved, m_left becomes 6 and the result is false.
    const int n = int(qMin<qint64>(m_left, m_pending.size()));
    m_body += m_pending.left(n);
    m_pending.remove(0, n);
    m_left -= n;
    return m_left == 0;
}

// One step on the bytes at hand; false when more bytes are needed (or the answer ended).
bool HttpAnswer::step()
{
    switch (m_part) {
    case Part::Head:
        return readHead();
    case Part::Length:
        if (takeBody())
            m_state = State::Done;
        return false;
    case Part::ToClose:
        m_body += m_pending;
        m_pending.clear();
        return false;
    case Part::ChunkSize:
        return readChunkSize();
    case Part::ChunkData:
        if (!takeBody())
            return false;
        m_part = Part::ChunkEnd;
        return true;
    case Part::ChunkEnd: {
        QByteArray line;
        if (!readLine(line))
            return false;
        // The line break after the chunk's data must follow at once; anything before it means the
        // size was wrong.
        if (!line.isEmpty()) {
            fail(QStringLiteral("a chunk is longer than its size says"));
            return false;
        }
        m_part = Part::ChunkSize;
        return true;
    }
    case Part::Trailer: {
        QByteArray line;
        if (!readLine(line))
            return false;
        // Trailer fields are read and discarded; the empty line ends the answer.
        if (line.isEmpty())
            m_state = State::Done;
        return true;
    }
    }
    return false;
}

bool HttpAnswer::readHead()
{
    int markLength = 0;
    const int end = headEnd(m_pending, markLength);
    if (end < 0)
        return false;
    // Splitting at the line feed leaves a carriage return on each line, which trimmed() removes
    // below.
    const QList<QByteArray> lines = m_pending.left(end).split('\n');
    m_pending.remove(0, end + markLength);

    const QByteArray statusLine = lines.first().trimmed();
    const QList<QByteArray> words = statusLine.split(' ');
    bool isNumber = false;
    const int status = words.value(1).toInt(&isNumber);
    // value(1) yields an empty array when the line has no second word, so a malformed line fails
    // here without an index out of range.
    if (!statusLine.startsWith("HTTP/1.") || words.value(1).size() != 3 || !isNumber || status < 100) {
        fail(QStringLiteral("the answer does not begin with an HTTP status line"));
        return false;
    }
    m_status = status;
    // m_part stays Head, so the next step parses the following head from what is left in
    // m_pending.
    if (status < 200)   // an interim answer; the real one follows
        return true;

    bool chunked = false, hasLength = false;
    qint64 length = 0;
    for (int k = 1; k < lines.size(); ++k) {
        const QByteArray line = lines[k].trimmed();
        const int colon = line.indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        if (name == "transfer-encoding") {
            chunked = value.toLower().endsWith("chunked");
        } else if (name == "content-length") {
            bool ok = false;
            const qint64 n = value.toLongLong(&ok);
            // A repeated Content-Length passes only if it gives the same number.
            if (!ok || n < 0 || (hasLength && n != length)) {
                fail(QStringLiteral("the answer's Content-Length is not one number"));
                return false;
            }
            hasLength = true;
            length = n;
        }
    }
    // These statuses carry no body, whatever the headers announce, so this comes before the
    // framing is chosen. Chunked framing then takes precedence over a length.
    if (status == 204 || status == 304) {
        m_state = State::Done;
    } else if (chunked) {
        m_part = Part::ChunkSize;
    } else if (hasLength) {
        // Refused before any body is read. A smaller length can still fail in take(), where the
        // head counts towards the cap too.
        if (length > m_cap) {
            m_oversize = true;
            fail(QStringLiteral("the answer announces %1 bytes").arg(length));
            return false;
        }
        m_left = length;
        m_part = Part::Length;
        if (length == 0)
            m_state = State::Done;
    } else {
        m_part = Part::ToClose;
    }
    return true;
}

bool HttpAnswer::readChunkSize()
{
    QByteArray line;
    if (!readLine(line))
        return false;
    // An extension after the semicolon is ignored: "1A;x=y" gives 26.
    const QByteArray digits = line.left(line.indexOf(';') < 0 ? line.size() : line.indexOf(';')).trimmed();
    bool ok = false;
    const qint64 size = digits.toLongLong(&ok, 16);
    if (!ok || size < 0 || digits.size() > 15) {
        fail(QStringLiteral("a chunk size is not a hexadecimal number"));
        return false;
    }
    if (size > m_cap) {
        m_oversize = true;
        fail(QStringLiteral("a chunk announces %1 bytes").arg(size));
        return false;
    }
    m_left = size;
    // A chunk of size 0 is the last one, and only the trailer follows it.
    m_part = size == 0 ? Part::Trailer : Part::ChunkData;
    return true;
}
