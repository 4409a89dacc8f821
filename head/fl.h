#pragma once
// The calibration job list: one entry per socket, with its position's getters, its setter and its
// label. Start-up registers it as "FL" so that it can travel through queued signals from the head
// to its calibration worker.
#include "plc/registers/pair_write.h"

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>

struct FlEntry
{
    // Nothing, with the reason in `why`, while the position's file holds no number for it.
    std::function<std::optional<short>(QString &why)> get_x;
    std::function<std::optional<short>(QString &why)> get_y;
    // X and Y in one write: a socket's position is stored whole or not at all.
    std::function<PairWrite(short x, short y)> set_xy;
    QByteArray label; // socket label, "A1/S1" to "B2/S4"
};

using FL = QList<FlEntry>;
Q_DECLARE_METATYPE(FL)
