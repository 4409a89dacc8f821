#pragma once
// A write of one of the profile's values (a teach, a typed value, a calibration's store, a
// probe's heights) lands in the profile that was current when the operator asked for it, or in
// none: a switch made since refuses it. It holds the profile as a push does, so that no switch
// comes between the check and the write.
#include <QString>

// For the run of one action on the calling thread: the profile current when it was asked, and
// the action's name as its button shows it. Nests, as the actions do.
class ProfileAsked
{
public:
    ProfileAsked(QString profile, QString name);
    ~ProfileAsked();
    ProfileAsked(const ProfileAsked &) = delete;
    ProfileAsked &operator=(const ProfileAsked &) = delete;

    // The action's name on the calling thread; empty outside one.
    static QString name();

private:
    friend class ProfileWrite;
    const QString profile;
    const QString action;
    const ProfileAsked *const outer;
};

class ProfileWrite
{
public:
    // A word every profile shares (`own_value` false) is held as the profile's values are, so
    // that no read answered before it is kept over it, but lands whatever the profile.
    explicit ProfileWrite(bool own_value = true);
    ~ProfileWrite();
    ProfileWrite(const ProfileWrite &) = delete;
    ProfileWrite &operator=(const ProfileWrite &) = delete;

    // Why the value may not be written ("the profile was switched to "Beta" after it was
    // asked"); empty when it may.
    const QString &refusal() const { return why; }

private:
    QString why;
};
