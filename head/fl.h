#pragma once
// The calibration job list: one entry per socket, with its position's getters and setters and its
// label. Start-up registers it as "FL" so that it can travel through queued signals from the head
// to its calibration worker.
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
