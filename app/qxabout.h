#pragma once
// Version, build date and time, and the company, model and product texts (QML type "Aix").
#include <QObject>
#include <QString>

class QxAbout : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString version READ version CONSTANT)
    Q_PROPERTY(QString date READ date CONSTANT)
    Q_PROPERTY(QString time READ time CONSTANT)
    Q_PROPERTY(QString company READ company CONSTANT)
    Q_PROPERTY(QString model READ model CONSTANT)
    Q_PROPERTY(QString product READ product CONSTANT)

public:
    explicit QxAbout(QObject *parent = nullptr);
    ~QxAbout() override;

public slots:
    QString version();
    QString date();
    QString time();
    QString company();
    QString product();
    QString model();
};
