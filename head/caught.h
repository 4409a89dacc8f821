#pragma once
// Runs a worker's step and turns an exception leaving it into the error the worker reports:
// a critical log line and the text for its errorFound.
#include <QDebug>
#include <QString>
#include <exception>

// Returns the error text, or an empty text when body returned normally.
template <typename Body>
QString caught(Body &&body)
{
    try {
        body();
    } catch (const std::exception &e) {
        qCritical() << "Caught standard exception: " << e.what();
        return QStringLiteral("Caught standard exception: ") + QString::fromLocal8Bit(e.what());
    } catch (...) {
        qCritical() << "Caught unknown exception";
        return QStringLiteral("Caught unknown exception");
    }
    return QString();
}
