#include "head/screen_reader.h"

#include "app/globals.h"
#include "app/pause.h"
#include "plc/qxplc.h"
#include "plc/registers/read_stamps.h"
#include "plc/registers/register_table.h"

#include <QDebug>

ScreenReader::ScreenReader() : QObject(nullptr) {}

ScreenReader::~ScreenReader() = default;

void ScreenReader::read(QStringList names)
{
    QStringList unread;
    for (const QString &name : names) {
        const int i = registers::index_of(name);
        if (i < 0)
            qWarning() << "the screen asked for a register that does not exist: " << name;
        if (i < 0 || quitting() || the_plc->is_busy() || !(the_plc->*registers::descriptor(i).op.update)())
            unread << name;
    }
    emit done(unread);
}
