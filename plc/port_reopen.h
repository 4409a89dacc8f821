#pragma once
// What opening the port again for the Stop's frame came to: judged on the link's thread in the
// frame's own turn (ExchangeTerms::reopens), handed back with the exchange's end.
#include <QMetaType>
#include <QString>

struct PortReopen
{
    bool judged = false;        // the frame had its turn, and the port was looked at for it
    bool again = false;         // it was closed, and was opened now
    bool closed_after = false;  // and closed after the frame, as a Close asked after the press
    QString name;               // the port last opened; empty when none has been
    QString why;                // why it could not be opened; empty when it is open
};

Q_DECLARE_METATYPE(PortReopen)
