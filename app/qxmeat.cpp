#include "app/qxmeat.h"

#include "app/display_text.h"
#include "app/globals.h"
#include "app/profile_hold.h"
#include "app/profile_name.h"
#include "app/raise_message.h"
#include "app/settings_store.h"
#include "head/command_runner.h"
#include "head/programming_client.h"
#include "head/qxhead.h"
#include "head/stop_flag.h"

#include <QDebug>
#include <memory>
#include <mutex>

namespace {
const QString kDefaultMeat = QStringLiteral("VedaRid");

// The profile held still for one switch: never while it is written to the PLC.
class SwitchClaim
{
public:
    SwitchClaim() : granted(profile_hold().claim_switch()) {}
    ~SwitchClaim()
    {
        if (granted)
            profile_hold().end_switch();
    }
    SwitchClaim(const SwitchClaim &) = delete;
    SwitchClaim &operator=(const SwitchClaim &) = delete;

    const bool granted;
};

// Why a switch was refused: Start's push of the profile, or a command writing one of its values.
// `whose`: "it" or "the profile", as the refusal names the profile.
QString while_written(const QString &whose)
{
    return profile_hold().pushed()
               ? QStringLiteral("cannot be switched while Start writes %1 to the PLC").arg(whose)
               : QStringLiteral("cannot be switched while a command writes one of %1 values to the PLC")
                     .arg(whose == QLatin1String("it") ? QStringLiteral("its") : QStringLiteral("the profile's"));
}
}

void QxMeat::refuse_switch(const QString &text)
{
    qInfo().noquote() << text;
    raise_message(this, text, Severity::Warning, Logged::Yes);
}

QxMeat::QxMeat(QObject *parent) : QObject(parent) {}

QxMeat::~QxMeat() = default;

bool QxMeat::isValidProfileName(const QString &name)
{
    return profile_name_refusal(name).isEmpty();
}

QString QxMeat::nameRefusal(const QString &name) const
{
    return isValidProfileName(name) ? QString() : profile_name_refusal_text(name);
}

QString QxMeat::getMeat()
{
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (meat)
            return *meat;
    }
    QString loaded = db_get_g(QStringLiteral("CONF"), QStringLiteral("Meat"), kDefaultMeat);
    if (!isValidProfileName(loaded)) {
        const QString fallback = QStringLiteral(" Using the default \"%1\".").arg(kDefaultMeat);
        qWarning().noquote() << profile_name_refusal_log(loaded) + fallback;
        loaded = kDefaultMeat;
    }
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!meat)
        meat = loaded;
    return *meat;
}

// Before the first load a setter only caches the value; afterwards a different value is
// stored and announced by the caller.
QxMeat::Offer QxMeat::offer(std::optional<QString> &cached, const QString &value)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!cached) {
        cached = value;
        return Offer::Cached;
    }
    return *cached == value ? Offer::Same : Offer::Differs;
}

void QxMeat::keep(std::optional<QString> &cached, const QString &value)
{
    std::lock_guard<std::mutex> lock(cacheMutex);
    cached = value;
}

void QxMeat::setMeat(QString m)
{
    switch_to(m, Follow::NewProfile);
}

void QxMeat::switch_to(const QString &m, Follow follow)
{
    qDebug() << "meat" << " = " << m;
    if (!isValidProfileName(m)) {
        qWarning().noquote() << profile_name_refusal_log(m);
        const QString refusal = profile_name_refusal_text(m);
        raise_message(this, refusal, Severity::Error, Logged::Yes);
        return;
    }
    if (offer(meat, m) != Offer::Differs)
        return;
    const SwitchClaim claim;
    if (!claim.granted) {
        refuse_switch(QStringLiteral("Profile not switched to \"%1\": the profile %2.").arg(m, while_written(QStringLiteral("it"))));
        return;
    }
    // The PLC holds the profile left until Start writes this one.
    profile_hold().plc_differs();
    db_set_g(QStringLiteral("CONF"), QStringLiteral("Meat"), m);
    std::optional<QString> modeBefore;
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        meat = m;
        modeBefore = mode;
        // The mode and the configuration are the profile's own: the new one's from now on.
        if (follow == Follow::NewProfile) {
            mode.reset();
            configuration.reset();
        }
    }
    emit meatChanged();
    if (follow == Follow::NewProfile && modeBefore && getMode() != *modeBefore)
        emit modeChanged();
}

QString QxMeat::getMode()
{
    {
        std::lock_guard<std::mutex> lock(cacheMutex);
        if (mode)
            return *mode;
    }
    const QString loaded = db_get(QStringLiteral("CONF"), QStringLiteral("Mode"), QStringLiteral("S4"));
    std::lock_guard<std::mutex> lock(cacheMutex);
    if (!mode)
        mode = loaded;
    return *mode;
}

void QxMeat::setMode(QString m)
{
    qDebug() << "Mode" << " = " << m;
    if (offer(mode, m) != Offer::Differs)
        return;
    const SwitchClaim claim;
    if (!claim.granted) {
        refuse_switch(
            QStringLiteral("Mode not switched to %1: the mode %2.").arg(m, while_written(QStringLiteral("the profile"))));
        return;
    }
    // The sites' status words the PLC holds are cut by the mode left.
    profile_hold().plc_differs();
    db_set(QStringLiteral("CONF"), QStringLiteral("Mode"), m);
    keep(mode, m);
    emit modeChanged();
}

QVariantMap QxMeat::conf()
{
    if (!configuration) {
        QVariantMap built;
        for (const QString &key : db_get_all_keys(QStringLiteral("P7")))
            built.insert(key, db_get(QStringLiteral("P7"), key, QString()));
        configuration = built;
    }
    return *configuration;
}

namespace {
// Why the entry cannot be kept as it came, or an empty text.
QString refusal(const QString &key, const QString &value)
{
    if (!settings_keeps_key(key))
        return QStringLiteral("the settings file cannot keep it as it is (an empty key, a '/' at its start or end, "
                              "or \"//\")");
    // It has no UTF-8 form: written out or shown, the surrogate turns into "?".
    if (lone_surrogate_at(value) >= 0)
        return QStringLiteral("its value \"%1\" holds a lone surrogate").arg(escaped_text(value));
    return QString();
}

// The entries that the profile file keeps unchanged; each other key is named in the log, so
// that the configuration read back after a restart is the one taken now.
std::map<QString, QString> keepable(const std::map<QString, QString> &answer)
{
    std::map<QString, QString> kept;
    for (const auto &entry : answer) {
        const QString why = refusal(entry.first, entry.second);
        if (why.isEmpty())
            kept.insert(entry);
        else
            qWarning().noquote() << QStringLiteral("Configuration key \"%1\" refused: %2.").arg(escaped_text(entry.first), why);
    }
    return kept;
}
}

void QxMeat::handleContact()
{
    // The service has not answered the last press yet: this one is the same press.
    if (contacting) {
        qInfo() << "contact: the programming service has not answered the last one yet; this one is dropped.";
        return;
    }
    // The request waits for the service: off the screen's thread, on the head's command thread.
    if (!the_head) {
        QString why;
        const ConfReply reply = device_conf_(nullptr, &why);
        adopt(reply, why);
        return;
    }
    contacting = true;
    auto reply = std::make_shared<Handed<std::pair<ConfReply, QString>>>();
    the_head->off_screen(QStringLiteral("Contact"),
                         [reply] {
                             QString why;
                             ConfReply conf = device_conf_(&closing_flag, &why);
                             reply->put({std::move(conf), why});
                         },
                         [this, reply] {
                             contacting = false;
                             const auto answer = reply->take();
                             adopt(answer.first, answer.second);
                         });
}

void QxMeat::adopt(const ConfReply &reply, const QString &why)
{
    if (reply.first != 0)
        raise_message(this, QStringLiteral("Failed to contact TQ8R5M"), Severity::Error, Logged::No, why);

    const std::map<QString, QString> map = keepable(reply.second);
    const auto mode_it = map.find(QStringLiteral("mode"));
    const auto name_it = map.find(QStringLiteral("name"));
    // Its mode and name are taken together or not at all, and its configuration with them.
    const SwitchClaim claim;
    if (!claim.granted && ((mode_it != map.end() && mode_it->second != getMode())
                           || (name_it != map.end() && name_it->second != getMeat()))) {
        refuse_switch(QStringLiteral("The programming service's answer was not taken: the profile %1. Press Contact "
                                     "again once %2 has ended.")
                          .arg(while_written(QStringLiteral("it")),
                               profile_hold().pushed() ? QStringLiteral("Start") : QStringLiteral("that command")));
        return;
    }
    // Taken: its configuration replaces the one held, in the same profile. The service's keys
    // may hold '/': all keys go, not only the group's direct ones.
    QVariantMap loaded;
    for (const auto &entry : map)
        loaded.insert(entry.first, QVariant(entry.second));
    configuration = loaded;
    db_remove_many(QStringLiteral("P7"), db_get_all_keys(QStringLiteral("P7")));
    db_set_many(QStringLiteral("P7"), map);

    qDebug() << map;

    if (mode_it != map.end())
        setMode(mode_it->second);
    // The service's mode and configuration stay those in use under the name it gives.
    if (name_it != map.end())
        switch_to(name_it->second, Follow::Contact);

    emit reloaded();
}

void QxMeat::handleSubmitTextField(QString in)
{
    qDebug() << "c++: HandleTextField::handleSubmitTextField:" << in;
    emit setTextField(QVariant(in.toUpper()));
}
