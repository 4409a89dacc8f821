/*
 * Only the QObject construction and destruction; the constant is inline in the header.
 */
#include "app/qxpolaris.h"

QxPolaris::QxPolaris(QObject *parent) : QObject(parent) {}
QxPolaris::~QxPolaris() = default;
