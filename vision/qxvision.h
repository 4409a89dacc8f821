#pragma once
// The vision template and the vision-service client: keeps the template and the box it is cut
// from, saves a new template from the live frame, restores the stored one at start-up, and asks
// the vision service where the template lies in the frame. calc runs on the head's thread of the
// operator's commands (Locate) or the calibration thread; the providers read the template and
// the box from the QML loader thread: the state is guarded and the result list swapped whole.
#include <QObject>
#include <QPixmap>
#include <QVariantList>
#include <functional>
#include <mutex>

class QxVision : public QObject
{
    Q_OBJECT
    Q_PROPERTY(double width READ width WRITE setWidth NOTIFY widthChanged)
    Q_PROPERTY(double height READ height WRITE setHeight NOTIFY heightChanged)
    Q_PROPERTY(double rx READ rx WRITE setRx NOTIFY rxChanged)
    Q_PROPERTY(double ry READ ry WRITE setRy NOTIFY ryChanged)
    Q_PROPERTY(double x READ get_x NOTIFY xChanged)
    Q_PROPERTY(double y READ get_y NOTIFY yChanged)
    Q_PROPERTY(double a READ get_a NOTIFY aChanged)
    Q_PROPERTY(double q READ get_q NOTIFY qChanged)
    Q_PROPERTY(bool r READ get_r NOTIFY rChanged)
    // The last request got no usable answer (the result is no match, not a measure); it changes
    // with the result.
    Q_PROPERTY(bool failed READ failed NOTIFY rChanged)

public:
    explicit QxVision(QObject *parent = nullptr);

    // calc, whose vision request is cut short once stopped() turns true (asked on the calling
    // thread while it waits); the list then reads as a failed match.
    QVariantList calc_until(const std::function<bool()> &stopped);
    // Closes the box of a failed request, if one is shown: the machine's Stop closes what it
    // interrupts. GUI thread.
    Q_INVOKABLE void close_failure_box();

signals:
    void widthChanged();
    void heightChanged();
    void rxChanged();
    void ryChanged();
    void xChanged();
    void yChanged();
    void aChanged();
    void qChanged();
    void rChanged();
    void tChanged();
    // A request that failed, for the message list: "Unexpected failure." and, in plain words,
    // why. Emitted on the requesting thread, before the result's signals.
    void messageRaised(QString text, QString severity, bool logged, QString plain);

public slots:
    double get_x();
    double get_y();
    double get_a();
    bool get_r();
    double get_q();
    bool failed();
    double width();
    double height();
    void setWidth(double w);
    void setHeight(double h);
    double rx();
    double ry();
    void setRx(double rx);
    void setRy(double ry);
    void register_templ();
    // False, with the reason logged, when the template could not be stored.
    bool save();
    QVariantList calc();
    QVariantList result();
    QPixmap templ();

private:
    double entry(int index);
    template <typename T>
    T read(const T &field)
    {
        std::lock_guard<std::mutex> lock(state);
        return field;
    }
    template <typename T>
    void write(T &field, const T &value)
    {
        std::lock_guard<std::mutex> lock(state);
        field = value;
    }

    std::mutex state;   // guards everything below (standard, so that ThreadSanitizer sees it)
    double m_width = 100;
    double m_height = 100;
    double m_rx = 0.019;
    double m_ry = 0.019;
    QVariantList m_result;
    bool m_failed = false;
    QPixmap m_templ;
};
