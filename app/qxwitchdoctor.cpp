/*
 * Answers the screen's reads from the program's global folder objects, its stored settings, the
 * host name and the start time. The object keeps no copy of its own, so each getter call asks the
 * source again. The serial port alone is also written here: the setter compares, stores, then
 * signals.
 */
#include "app/qxwitchdoctor.h"

#include "app/globals.h"
#include "app/settings_number.h"
#include "app/settings_store.h"

#include <limits>

namespace {
QString conf_text(const char *key, const char *def)
{
    return db_get_g(QStringLiteral("CONF"), QString::fromLatin1(key), QString::fromLatin1(def));
}

}

QxWitchDoctor::QxWitchDoctor(QObject *parent) : QObject(parent) {}
QxWitchDoctor::~QxWitchDoctor() = default;

QString QxWitchDoctor::getDirBin() { return dirBin.path(); }
QString QxWitchDoctor::getDirTemp() { return dirTemp.path(); }
QString QxWitchDoctor::getDirData() { return dirData.path(); }
QString QxWitchDoctor::getDirInst() { return dirInst.path(); }
QString QxWitchDoctor::getDirXip() { return dirXip.path(); }
QString QxWitchDoctor::getDirRes() { return dirRes.path(); }
QString QxWitchDoctor::getSerialPort() { return conf_text("serial_port", "com1"); }
void QxWitchDoctor::setSerialPort(const QString &port)
{
    // An unchanged port is neither stored nor announced. With "com1" as the fallback, setting
    // "com1" while the getter already gives it writes nothing.
    if (port == getSerialPort())
        return;
    db_set_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), port);
    // Emitted after the store, because receivers read the port back through getSerialPort.
    emit serialPortChanged();
}

QString QxWitchDoctor::getMachineId() { return host_name; }
QString QxWitchDoctor::getStartTime() { return start_time.toString(Qt::TextDate); }
// A port number; a camera region's side, which the camera takes as a 16-bit count.
int QxWitchDoctor::getMachinePort() { return conf_number(QStringLiteral("machine_port"), 1000, 1, 65535); }
int QxWitchDoctor::getCamWidth() { return conf_number(QStringLiteral("cam_width"), 1024, 1, 65535); }
int QxWitchDoctor::getCamHeight() { return conf_number(QStringLiteral("cam_height"), 1024, 1, 65535); }
int QxWitchDoctor::getMachineCorrect()
{
    // The range is the whole of int, so a negative correction is allowed as well.
    return conf_number(QStringLiteral("machine_correct"), 3, std::numeric_limits<int>::min(),
                       std::numeric_limits<int>::max());
}
int QxWitchDoctor::getStartCell()
{
    // Unlike the correction, the range starts at 0, which leaves negative cells outside it.
    return conf_number(QStringLiteral("auto_start_cell"), 0, 0, std::numeric_limits<int>::max());
}
