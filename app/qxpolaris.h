#pragma once
#include <QObject>

// One constant number for the operator screen.
class QxPolaris : public QObject
{
    Q_OBJECT
    Q_PROPERTY(float cell_start READ cellStart CONSTANT)

public:
    explicit QxPolaris(QObject *parent = nullptr);
    ~QxPolaris() override;
    float cellStart() const { return 0.0f; }
};
