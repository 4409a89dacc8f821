#include "head/screen_reader.h"

#include "app/disk_after.h"
#include "app/globals.h"
#include "app/pause.h"
#include "plc/qxplc.h"
#include "plc/registers/read_stamps.h"
#include "plc/registers/register_table.h"

#include <QDebug>
#include <QElapsedTimer>

ScreenReader::ScreenReader() : QObject(nullptr) {}

ScreenReader::~ScreenReader() = default;

void ScreenReader::read(QStringList names, int boundMs)
{
    // What the batch saves is written after its reads, in one sync: the screen has its values first.
    const DiskAfterFrame frames;
    QElapsedTimer taken;   // since the first read ended: the wait for the line before it is no part
    QStringList unread;
    QString failed;
    for (int at = 0; at < names.size() && failed.isEmpty(); ++at) {
        const QString &name = names.at(at);
        const int i = registers::index_of(name);
        if (i < 0)
            qWarning() << "the screen asked for a register that does not exist: " << name;
        if (quitting() || (boundMs > 0 && taken.isValid() && taken.elapsed() >= boundMs)) {
            unread << names.mid(at);
            break;
        }
        if (i < 0 || the_plc->is_busy()) {
            unread << name;
        } else if (!(the_plc->*registers::descriptor(i).op.update)()) {
            failed = name;
            unread << names.mid(at);
        }
        if (!taken.isValid())
            taken.start();
    }
    emit done(unread, failed);
}
