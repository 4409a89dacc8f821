#include "vision/qxvision.h"

QxVision::QxVision(QObject *parent) : QObject(parent) {}

void QxVision::register_templ() {}
