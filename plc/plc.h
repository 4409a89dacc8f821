#pragma once
// The serial link to the PLC. It lives on the link thread, which alone touches the port.
#include "plc/late_answer_hold.h"
#include "plc/port_reopen.h"
#include "plc/request_hook.h"
#include "plc/unanswered.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QSerialPort>

#include <functional>

struct ExchangeTerms;

class Plc : public QSerialPort
{
    Q_OBJECT
public:
    explicit Plc(QObject *parent = nullptr);
    ~Plc() override;

signals:
    // The port opened (true) or closed (false); `name` is that port's, the one a Stop opens again.
    // `by_close`: it was closed as a Close asked, not lost.
    void portChanged(bool open, const QString &name, bool by_close);
    void errorFound(QString);
    // The port was opened again for a Stop's frame whose caller had given up on the exchange:
    // the caller says nothing of it.
    void reopenUnheard(PortReopen reopen);

public slots:
    void Rw(QByteArray ba);
    void O(QString c);
    // `presses`: what stops the machine pressed before the Close was asked (HaltPress::latest()).
    void C(int presses = 0);

private:
    bool open_port(const QString &name);
    // For the Stop's frame, in its turn: the port last opened, closed since, is opened again.
    void reopen();
    void _rw(const QByteArray &ba);
    // Hands the exchange's outcome to its caller; `gave_way`: unsent, given up to what stops the machine.
    void end(bool ok, const QByteArray &reply, bool gave_way);
    bool exchange(const QByteArray &ba, QByteArray &reply, const ExchangeTerms &terms);
    bool wait_quiet(const QByteArray &ba, const ExchangeTerms &terms);
    qint64 send(const QByteArray &frame);
    QByteArray read_frame(const QByteArray &sent, const QElapsedTimer &watch);
    QByteArray read_on(QByteArray got);
    bool take(const QByteArray &got, QByteArray &reply);
    // Whether the reply is the PLC's own answer to the request; when not, the line is held.
    bool settle(const QByteArray &request, const QByteArray &reply);
    void hold_for_answer();
    void dropped(const QByteArray &bytes);
    static bool frame_start(const QByteArray &bytes);
    void drop_stray();
    void read_failed();
    bool line_gone();
    void port_lost();
    // `by_close`: as a Close asks (portChanged).
    void close_port(bool by_close = false);

    bool in_exchange = false;
    bool frame_out = false;   // the current exchange's frame has been handed to the port
    bool yielded = false;     // the current exchange gave the link up to what stops the machine
    Unanswered unanswered = Unanswered::Unknown;   // the current exchange's, when it failed
    PortReopen reopened;      // the current exchange's, when it is the Stop's frame
    qint64 quiet_dropped = 0; // bytes its quiet wait dropped, said once its frame is out
    QString was_open;         // the port last opened, for a Stop after it was lost
    int close_presses = 0;    // the presses made before the last Close was asked
    QByteArray last_sent;     // the frame of the last exchange that went out
    LateAnswerHold hold;
    // Set when the line may still carry bytes of an earlier reply: after an open, an exchange
    // that did not end in the PLC's own answer, or bytes dropped. The next request waits for
    // quiet, and not before the hold has run out.
    bool needs_quiet = true;
    QElapsedTimer heard;                    // since the line last carried bytes (or was opened)
    QByteArray last_dropped;                // the end of what was dropped, for an answer's start cut in two
    bool stray_reported = false;   // one warning per run of stray bytes
};

// Tests only: called on the link thread at the start of every exchange, to inject a fault.
extern RequestHook &plc_exchange_hook;
// Tests only: called on the link thread once a request has been written, before its answer is read.
extern RequestHook &plc_written_hook;
// Tests only: called on the link thread as it opens the port again for a Stop's frame (a slow open).
extern RequestHook &plc_reopen_hook;
