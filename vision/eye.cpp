#include "vision/eye.h"

Eye::Eye(QObject *parent) : QObject(parent) {}

void Eye::setup() {}
