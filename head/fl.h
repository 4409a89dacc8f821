#pragma once
// The calibration job list that the head hands to its calibration worker by queued signal.
#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <functional>

struct FlEntry
{
    std::function<short()> get_x;
    std::function<short()> get_y;
    std::function<bool(short)> set_x;
    std::function<bool(short)> set_y;
    QByteArray label; // socket label, "A1/S1" to "B2/S4"
};

using FL = QList<FlEntry>;
Q_DECLARE_METATYPE(FL)
