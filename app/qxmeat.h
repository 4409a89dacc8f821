#pragma once
// The current job profile: its name (the folder of the profile settings), its mode and the
// programming service's configuration stored with it.
#include <mutex>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <map>
#include <optional>
#include <utility>

class QxMeat : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString meat READ getMeat WRITE setMeat NOTIFY meatChanged)
    Q_PROPERTY(QString mode READ getMode WRITE setMode NOTIFY modeChanged)

public:
    explicit QxMeat(QObject *parent = nullptr);
    ~QxMeat() override;

    // A profile name becomes a folder name (see app/profile_name.h).
    static bool isValidProfileName(const QString &name);
    // What setMeat would say when refusing the name; empty when it takes it. For the screen,
    // which asks before it creates a profile.
    Q_INVOKABLE QString nameRefusal(const QString &name) const;

signals:
    void meatChanged();
    void modeChanged();
    void errorFound(QString text);
    // The same text with its kind, for the screen: its severity, whether it is in the daily log
    // already, and what happened in plain words when known.
    void messageRaised(QString text, QString severity, bool logged, QString plain);
    void setTextField(QVariant text);
    void reloaded();

public slots:
    QString getMeat();
    void setMeat(QString m);
    QString getMode();
    void setMode(QString m);
    void handleSubmitTextField(QString in);
    // Asks the programming service for its configuration and switches to it; the request runs
    // off the screen's thread, the rest on this object's when the answer has come. Until an
    // answer is taken the configuration held stays as it was; a refused one changes nothing.
    void handleContact();
    QVariantMap conf();

private:
    // The programming service's answer to a contact: its code and its configuration.
    using ConfReply = std::pair<int, std::map<QString, QString>>;
    // The contact's steps after the request; `why` says what the service did when it failed.
    void adopt(const ConfReply &reply, const QString &why);
    bool contacting = false;   // a contact's request is on its way (GUI thread)

    // What a switch does with the mode and configuration held: an operator's switch takes the
    // new profile's; a contact keeps those the service has just given.
    enum class Follow { NewProfile, Contact };
    // Switches to profile m and announces it (a refused name is reported instead).
    void switch_to(const QString &m, Follow follow);
    // Says why a switch of the profile or its mode was not made.
    void refuse_switch(const QString &text);

    enum class Offer { Cached, Same, Differs };
    Offer offer(std::optional<QString> &cached, const QString &value);
    void keep(std::optional<QString> &cached, const QString &value);

    // The name is read from every thread that touches the profile file; the lock covers
    // only the cached values, never a settings access or a signal.
    std::mutex cacheMutex;   // a standard one, which ThreadSanitizer sees
    std::optional<QString> meat;
    std::optional<QString> mode;
    std::optional<QVariantMap> configuration;
};
