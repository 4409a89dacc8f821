#pragma once
// The screen's own reads of the PLC (the machine's state after Open, the header's words while
// the refresh loop does not bring them, the positions after a command), run on a thread of
// their own so that the screen's thread never waits on the line. A read is skipped while a
// command started on the screen waits for the machine: that command has the link to itself.
// A batch ends at its first failed read: on a line that fails each read holds it for a while,
// and the words asked after it would wait behind those that fail too. A batch given a bound
// begins no read once that long has passed since its first read, so that what the screen asks
// next (the header's words) never waits behind a long one. The job count and the counters a
// batch holds are read in one request (head/counter_reads.h).
#include <QObject>
#include <QStringList>

class ScreenReader : public QObject
{
    Q_OBJECT
public:
    ScreenReader();
    ~ScreenReader() override;

signals:
    // The batch has ended; `unread` holds the registers that were skipped, not read within the
    // bound or could not be read, `failed` the one whose failed read ended it (empty when none
    // did).
    void done(QStringList unread, QString failed);

public slots:
    // boundMs: no read begins this long after the first one ended; 0 for none.
    void read(QStringList names, int boundMs);
};
