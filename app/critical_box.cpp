#include "app/critical_box.h"

#include <QMessageBox>
#include <cstdio>

namespace {
CriticalBoxFn &replacement()
{
    static CriticalBoxFn fn;
    return fn;
}
}

void set_critical_box(CriticalBoxFn fn)
{
    replacement() = std::move(fn);
}

void critical_box(const QString &title, const QString &text)
{
    if (replacement()) {
        replacement()(title, text);
        return;
    }
    if (qEnvironmentVariableIsSet("KR71_NO_BOXES")) {
        std::fprintf(stderr, "critical box: %s / %s\n", qPrintable(title), qPrintable(text));
        std::fflush(stderr);
        return;
    }
    QMessageBox::critical(nullptr, title, text, QMessageBox::Ok, QMessageBox::NoButton);
}
