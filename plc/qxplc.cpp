#include "plc/qxplc.h"

QxPlc::QxPlc(QObject *parent) : QObject(parent) {}

void QxPlc::init() {}
