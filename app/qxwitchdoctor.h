/*
 * Gives QML one object through which to read program-wide values. Every property but serial_port
 * is CONSTANT, so a binding takes its value without expecting a change signal. serial_port is the
 * exception: writing it goes through setSerialPort, whose signal makes bindings read the getter
 * again. The getters are slots too, so QML can also call them as functions.
 */
#pragma once
// Folders, the settings the operator screen needs, the start time and the machine's name.
#include <QObject>
#include <QString>

class QxWitchDoctor : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString dirBin READ getDirBin CONSTANT)
    Q_PROPERTY(QString dirTemp READ getDirTemp CONSTANT)
    Q_PROPERTY(QString dirData READ getDirData CONSTANT)
    Q_PROPERTY(QString dirInst READ getDirInst CONSTANT)
    Q_PROPERTY(QString dirXip READ getDirXip CONSTANT)
    Q_PROPERTY(QString dirRes READ getDirRes CONSTANT)
    Q_PROPERTY(QString serial_port READ getSerialPort WRITE setSerialPort NOTIFY serialPortChanged)
    Q_PROPERTY(int machine_port READ getMachinePort CONSTANT)
    Q_PROPERTY(int cam_width READ getCamWidth CONSTANT)
    Q_PROPERTY(int cam_height READ getCamHeight CONSTANT)
    Q_PROPERTY(int machine_correct READ getMachineCorrect CONSTANT)
    Q_PROPERTY(int start_cell READ getStartCell CONSTANT)
    Q_PROPERTY(QString start_time READ getStartTime CONSTANT)
    Q_PROPERTY(QString machine_id READ getMachineId CONSTANT)

public:
    explicit QxWitchDoctor(QObject *parent = nullptr);
    ~QxWitchDoctor() override;

signals:
    // Carries no value, so a receiver calls getSerialPort for the new one. It is emitted only when
    // the port given differs from the one held.
    void serialPortChanged();

public slots:
    // Keeps the port the operator typed in the global settings, for the next start.
    void setSerialPort(const QString &port);
    QString getDirBin();
    QString getDirTemp();
    QString getDirData();
    QString getDirInst();
    QString getDirXip();
    QString getDirRes();
    QString getSerialPort();
    QString getMachineId();
    QString getStartTime();
    int getMachinePort();
    int getCamWidth();
    int getCamHeight();
    int getMachineCorrect();
    int getStartCell();
};
