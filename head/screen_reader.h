#pragma once
// The screen's own reads of the PLC (the machine's state after Open, the header's words while
// the refresh loop does not bring them, the positions after a command), run on a thread of
// their own so that the screen's thread never waits on the line. A read is skipped while a
// command started on the screen waits for the machine: that command has the link to itself.
#include <QObject>
#include <QStringList>

class ScreenReader : public QObject
{
    Q_OBJECT
public:
    ScreenReader();
    ~ScreenReader() override;

signals:
    // The batch has ended; `unread` holds the registers that were skipped or could not be read.
    void done(QStringList unread);

public slots:
    void read(QStringList names);
};
