/*
 * Ties a value write to the profile its action was asked for: ProfileAsked objects form a
 * per-thread chain, and ProfileWrite compares the innermost one with the current profile once it
 * holds it.
 */
#include "app/profile_write.h"

#include "app/globals.h"
#include "app/profile_hold.h"
#include "app/qxmeat.h"

namespace {
thread_local const ProfileAsked *asked = nullptr;
}

ProfileAsked::ProfileAsked(QString profile, QString name)
    : profile(std::move(profile)), action(std::move(name)), outer(asked)
{
    asked = this;
}

ProfileAsked::~ProfileAsked()
{
    asked = outer;
}

QString ProfileAsked::name()
{
    return asked ? asked->action : QString();
}

ProfileWrite::ProfileWrite(bool own_value)
{
    profile_hold().begin_write(ProfileHold::Writer::Value);
    // Held: no switch comes before the write.
    if (!own_value || !asked || !the_meat)
        return;
    const QString now = the_meat->getMeat();
    if (now != asked->profile)
        why = QStringLiteral("the profile was switched to \"%1\" after it was asked").arg(now);
}

ProfileWrite::~ProfileWrite()
{
    // Runs after a refusal too, since the constructor takes the hold before it judges.
    profile_hold().end_write(ProfileHold::Writer::Value);
}
