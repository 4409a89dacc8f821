#include "app/qxwitchdoctor.h"

#include "app/globals.h"
#include "app/settings_store.h"

namespace {
QString conf_text(const char *key, const char *def)
{
    return db_get_g(QStringLiteral("CONF"), QString::fromLatin1(key), QString::fromLatin1(def));
}

// A text that is not a decimal number reads as 0.
int conf_int(const char *key, const char *def)
{
    return conf_text(key, def).toInt();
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
    if (port == getSerialPort())
        return;
    db_set_g(QStringLiteral("CONF"), QStringLiteral("serial_port"), port);
    emit serialPortChanged();
}

QString QxWitchDoctor::getMachineId() { return host_name; }
QString QxWitchDoctor::getStartTime() { return start_time.toString(Qt::TextDate); }
int QxWitchDoctor::getMachinePort() { return conf_int("machine_port", "1000"); }
int QxWitchDoctor::getCamWidth() { return conf_int("cam_width", "1024"); }
int QxWitchDoctor::getCamHeight() { return conf_int("cam_height", "1024"); }
int QxWitchDoctor::getMachineCorrect() { return conf_int("machine_correct", "3"); }
int QxWitchDoctor::getStartCell() { return conf_int("auto_start_cell", "0"); }
