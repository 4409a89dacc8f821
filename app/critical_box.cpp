#include "app/critical_box.h"

#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <cstdio>
#include <utility>

namespace {
CriticalBoxFn &replacement()
{
    static CriticalBoxFn fn;
    return fn;
}

// The notes shown and not yet closed (a closed one is deleted, and its pointer turns null).
QList<QPointer<QMessageBox>> &notes()
{
    static QList<QPointer<QMessageBox>> shown;
    return shown;
}

// The box handed to the test's replacement, or written to stderr; false when it is to be shown.
bool shownElsewhere(const QString &title, const QString &text)
{
    if (replacement()) {
        replacement()(title, text);
        return true;
    }
    if (qEnvironmentVariableIsSet("KR71_NO_BOXES")) {
        std::fprintf(stderr, "critical box: %s / %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stderr);
        return true;
    }
    return false;
}
}

void set_critical_box(CriticalBoxFn fn)
{
    replacement() = std::move(fn);
}

void critical_box(const QString &title, const QString &text)
{
    if (!shownElsewhere(title, text))
        QMessageBox::critical(nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}

void critical_note(const QString &title, const QString &text)
{
    if (shownElsewhere(title, text))
        return;
    auto *box = new QMessageBox(QMessageBox::Critical, title, text, QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    box->show();
    // The keyboard's too, also where no window manager hands it over: Return closes the box and
    // never reaches the button behind it, which would ask again and stack a second box.
    box->raise();
    box->activateWindow();
    notes().removeAll(nullptr);
    notes().append(box);
}

void close_critical_notes()
{
    const QList<QPointer<QMessageBox>> shown = std::exchange(notes(), {});
    for (const QPointer<QMessageBox> &box : shown)
        if (box)
            box->close();
}
