#pragma once
// The head and job controller, published to QML as "head": it owns the site, refresh and
// calibration workers and their threads, starts and stops the site and refresh loops, moves
// the head in user units, shows positions, teach points and counters, and builds the
// calibration job lists. Every property is read-only; QML changes values through slots.
#include "app/shutdown_wait.h"
#include "head/fl.h"
#include "head/head_sockets.h"
#include "head/counter_reads.h"
#include "head/site_counters.h"
#include "plc/last_word.h"

#include <QHash>
#include <QObject>
#include <QStringList>
#include <QVariant>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>

class CommandRunner;
class D;
class Fresh;
class ScreenReader;
class Vision;
class MThread;
class QxPlc;

class QxHead : public QObject
{
    Q_OBJECT
    Q_PROPERTY(short pick_at_x READ pick_at_x CONSTANT)
    Q_PROPERTY(short pick_at_y READ pick_at_y CONSTANT)
    Q_PROPERTY(short place_at_x READ place_at_x CONSTANT)
    Q_PROPERTY(short place_at_y READ place_at_y CONSTANT)
    Q_PROPERTY(double x READ x NOTIFY xChanged)
    Q_PROPERTY(double y READ y NOTIFY yChanged)
    Q_PROPERTY(double n READ n NOTIFY nChanged)
    Q_PROPERTY(double c READ c NOTIFY cChanged)
    Q_PROPERTY(bool door READ door NOTIFY doorChanged)
    Q_PROPERTY(bool sucked READ sucked NOTIFY suckedChanged)
    Q_PROPERTY(bool action READ action NOTIFY actionChanged)
    KR71_HEAD_SOCKET_PROPERTIES
    Q_PROPERTY(double ur_x READ get_ur_x NOTIFY urxChanged)
    Q_PROPERTY(double ur_y READ get_ur_y NOTIFY uryChanged)
    Q_PROPERTY(double ul_x READ get_ul_x NOTIFY ulxChanged)
    Q_PROPERTY(double ul_y READ get_ul_y NOTIFY ulyChanged)
    Q_PROPERTY(double lr_x READ get_lr_x NOTIFY lrxChanged)
    Q_PROPERTY(double lr_y READ get_lr_y NOTIFY lryChanged)
    Q_PROPERTY(double ref_x READ get_ref_x NOTIFY refxChanged)
    Q_PROPERTY(double ref_y READ get_ref_y NOTIFY refyChanged)
    Q_PROPERTY(double off_x READ get_off_x NOTIFY offxChanged)
    Q_PROPERTY(double off_y READ get_off_y NOTIFY offyChanged)
    Q_PROPERTY(bool device_check READ get_device_check NOTIFY device_checkChanged)
    Q_PROPERTY(bool enable_alarm READ get_enable_alarm NOTIFY enable_alarmChanged)
    Q_PROPERTY(int tray_row READ get_tray_row NOTIFY tray_rowChanged)
    Q_PROPERTY(int tray_col READ get_tray_col NOTIFY tray_colChanged)
    Q_PROPERTY(int qty READ get_qty NOTIFY qtyChanged)
    Q_PROPERTY(int pass READ get_pass NOTIFY passChanged)
    Q_PROPERTY(int fail READ get_fail NOTIFY failChanged)
    Q_PROPERTY(int used READ get_used NOTIFY usedChanged)
    Q_PROPERTY(int uph READ get_uph NOTIFY uphChanged)
    Q_PROPERTY(double ratio READ get_ratio NOTIFY ratioChanged)
    Q_PROPERTY(int job_qty READ get_job_qty NOTIFY job_qtyChanged)
    Q_PROPERTY(int job_cnt READ get_job_cnt NOTIFY job_cntChanged)
    Q_PROPERTY(int job_pass READ get_job_pass NOTIFY job_passChanged)
    Q_PROPERTY(int job_fail READ get_job_fail NOTIFY job_failChanged)
    Q_PROPERTY(int job_used READ get_job_used NOTIFY job_usedChanged)
    Q_PROPERTY(int job_uph READ get_job_uph NOTIFY job_uphChanged)
    Q_PROPERTY(double job_ratio READ get_job_ratio NOTIFY job_ratioChanged)
    // From the moment a calibration run is asked until the worker says it has ended.
    Q_PROPERTY(bool calibrating READ calibrating NOTIFY calibratingChanged)
    // From the moment one of the operator's commands is asked until its end has come back.
    Q_PROPERTY(bool commanding READ commanding NOTIFY commandingChanged)
    // The totals Passed and Failed and the job count as one read gave them (head/counter_reads.h),
    // [passed, failed, count]; empty before the first since the start and after a read of them
    // that failed.
    Q_PROPERTY(QVariantList tally READ tally NOTIFY tallyChanged)
    // Why the last read of the totals failed, in words; empty when it did not.
    Q_PROPERTY(QString tally_why READ tally_why NOTIFY tallyChanged)

public:
    // Slots, as every getter of this object is: the screen may call them.
    Q_SLOT QVariantList tally() const;
    Q_SLOT QString tally_why() const;
    // Milliseconds since the totals shown were read on the open port; -1 when they were not.
    Q_INVOKABLE double tally_age() const;
    // Any thread: a read of the counters in one request, its totals or why it gave none;
    // announced on the GUI thread.
    void set_tally(const CounterReads &read);
    explicit QxHead(QObject *parent = nullptr);
    ~QxHead() override;

    // One-time set-up at start-up, after the PLC object: threads, workers, every connection.
    void init_workers();

    // Written by the site workers through their set_busy callable.
    void set_a1_busy(bool b);
    void set_a2_busy(bool b);
    void set_b1_busy(bool b);
    void set_b2_busy(bool b);

    // The sites in a programming cycle now, "A1" to "B2".
    QStringList busy_sites() const;

    // Whether a site loop runs now, or a start asked for one has not begun yet (any thread).
    Q_INVOKABLE bool loops_running() const;
    // Stop was pressed since the last Start: running loops end at their next step (any thread).
    Q_INVOKABLE bool stop_pressed() const;

    // The sites that hold a result the PLC has not taken, "A1" to "B2".
    QStringList kept_sites() const;
    // A close begins: Stop is pressed, no service run starts from now on, and no Start is taken.
    void begin_close();
    // While a close waits: starts the loop of every site that holds a result with no loop
    // running to write it, and says what the close still waits for.
    CloseWaits close_step();

    // The workers (0-3 the sites A1 to B2, 4 the refresh, 5 the calibration, 6 the screen's
    // reads, 7 the operator's commands, 8 those that stop the machine, 9 the header's reads),
    // so that a test can queue a call behind a running loop to learn when it has ended.
    QObject *worker(int i) const;

    // The threads of the operator's commands: one for them all, and one for what stops the
    // machine, whose transactions go next on the link.
    enum class Lane { Commands, Halts };
    // Runs work on a lane's thread and then, back on this object's thread, `then`; the busy sign
    // shows meanwhile. `name` names the command in a failure. Before the workers are set up
    // there is no such thread: work runs at once, `then` when the event loop next runs. A work
    // given `dropped` is taken out of the commands' queue when the machine's Stop or Reset is
    // pressed before it has begun: `dropped` runs in its place, then `then`.
    void off_screen(const QString &name, std::function<void()> work, std::function<void()> then,
                    Lane lane = Lane::Commands, std::function<void()> dropped = {});

signals:
    void need_a1();
    void need_a2();
    void need_b1();
    void need_b2();
    void need_refresh();
    void calc_with(FL l);
    void vision_cancel();
    void errorFound(QString text);
    // Every message for the screen, with its kind: its severity and whether it is in the daily
    // log already. Raised where the text is made, so that its wording never decides its kind.
    // `plain`: what happened in plain words, when its maker knows it (else empty).
    void messageRaised(QString text, QString severity, bool logged, QString plain);
    void vision_with(QString text);
    void vision_error(QString text);
    // A batch of the screen's reads has ended; `unread` names the registers not read, `failed`
    // the one whose failed read ended the batch (empty when none did).
    void screen_read(QStringList unread, QString failed);
    // The same for a batch of read_header().
    void header_read(QStringList unread, QString failed);
    // The last site loop that ran has returned (after a Stop, say): emitted on the GUI thread,
    // once per set of loops, and only while none runs. Nothing comes when none was running.
    void loops_ended();
    void vision_done();
    void calibratingChanged();
    void commandingChanged();
    void tallyChanged();
    // The command that run() numbered has ended; `result` is its last step's.
    void command_done(int ticket, QVariant result);
    void errorChanged();
    void indexChanged();
    void passChanged();
    void failChanged();

    void xChanged();
    void yChanged();
    void cChanged();
    void nChanged();
    bool doorChanged();
    bool suckedChanged();
    bool actionChanged();
    void refxChanged();
    void refyChanged();
    void offxChanged();
    void offyChanged();
    void ulxChanged();
    void ulyChanged();
    void urxChanged();
    void uryChanged();
    void lrxChanged();
    void lryChanged();
    void tray_rowChanged();
    void tray_colChanged();
    void job_qtyChanged();
    void job_cntChanged();
    KR71_HEAD_SOCKETS(KR71_HEAD_SOCKET_SIGNAL)
    void device_checkChanged();
    void enable_alarmChanged();
    void qtyChanged();
    void usedChanged();
    void uphChanged();
    void ratioChanged();
    void job_passChanged();
    void job_failChanged();
    void job_usedChanged();
    void job_uphChanged();
    void job_ratioChanged();
    void dx();
    void dy();
    void dc();
    void dn();
    void idleChanged();

public slots:
    // ---- loops and workers ----
    // False, and said, when the profile did not reach the PLC whole: nothing is started then.
    bool start_srv();
    void stop_srv();
    void start_a1();
    void start_a2();
    void start_b1();
    void start_b2();
    void start_refresh();
    bool a1_busy();
    bool a2_busy();
    bool b1_busy();
    bool b2_busy();
    // Whether site 0 to 3 (A1 to B2) holds a result the PLC has not taken: the status word the
    // register shows for it was not written.
    bool result_kept(int site) const;
    void vision_stop();
    // The screen's reads, off its thread: each named register ("RW0010", "DD12070") is read
    // from the PLC in turn until one fails, or until boundMs have passed since the first read
    // (0: no bound), then screen_read() says which were not.
    void read_for_screen(const QStringList &names, int boundMs = 0);
    // The header's words, as read_for_screen() reads, on a thread of their own and ahead of every
    // other read waiting for the link (behind what stops the machine); header_read() says which
    // were not read.
    void read_header(const QStringList &names);
    // Milliseconds since the named register was last read from the PLC on the open port; -1
    // when it was not.
    double read_age(const QString &name);
    // Whether the named register's last read was dropped and one asked now would be too
    // (QxPlc::read_dropped).
    bool read_dropped(const QString &name);
    // Milliseconds that the line has not answered; 0 while it answers.
    double line_failing();
    // What the line brought meanwhile other than nothing, in words ("garbled answers"); empty
    // when nothing came.
    QString line_answers();
    // The kinds of request whose requests fail: for each, "kind" (its command, "RDD"), "words"
    // (the operator's, "the reads of the data registers (DD...)"), "span" (ms it has failed
    // with other requests understood meanwhile) and "answers" (what came, as line_answers() says).
    QVariantList line_failing_kinds();
    // One of the operator's commands, off the screen's thread: its steps ([["plc.clear"],
    // ["plc.update_RW0010"]], each a member of "plc", "head" or "vision" and its arguments) run
    // in turn until one returns false; command_done() then carries the returned number and the
    // last step's result. -1, with a warning, for a step that names nothing the screen may call.
    // `label` names it as the operator does ("Left (+X)"); the steps' names when empty.
    // The machine's Stop and Reset (plc.stop, plc.reset, alone) go first and are the
    // operator's last word: a command asked before them and not begun is dropped and said, and
    // one under way takes no further step and sends no further write. Once the program quits,
    // only the machine's Stop runs: anything else is -1.
    int run(const QVariantList &steps, const QString &label = QString());
    bool commanding() const;
    void iChanged();
    void rChanged();
    void wChanged();

    // ---- motion in user units and machine commands ----
    bool moverear(double dy);
    bool movefront(double dy);
    bool moveleft(double dx);
    bool moveright(double dx);
    bool clamp_ascend(double dz);
    bool clamp_descend(double dz);
    bool nozzle_ascend(double degree);
    bool nozzle_descend(double degree);
    bool light(bool b);
    bool suction(bool b);
    bool buzz(bool b);
    bool camerato(double target_x, double target_y);
    bool nozzleto(double target_x, double target_y);
    bool pos();
    bool probe_home();
    bool probe_tray_height();
    bool probe_socket_height();
    bool pick_from_tray();
    bool pick_from_socket();
    bool place_to_tray();
    bool place_to_socket();

    // ---- positions, teach points and counters ----
    short pick_at_x();
    short pick_at_y();
    short place_at_x();
    short place_at_y();
    double x();
    double y();
    double n();
    double c();
    bool door();
    bool sucked();
    bool action();
    KR71_HEAD_SOCKETS(KR71_HEAD_SOCKET_SLOT)
    double get_ur_x();
    double get_ur_y();
    double get_ul_x();
    double get_ul_y();
    double get_lr_x();
    double get_lr_y();
    double get_ref_x();
    double get_ref_y();
    double get_off_x();
    double get_off_y();
    bool get_device_check();
    bool get_enable_alarm();
    int get_tray_row();
    int get_tray_col();
    int get_qty();
    int get_pass();
    int get_fail();
    int get_used();
    int get_uph();
    double get_ratio();
    int get_job_qty();
    int get_job_cnt();
    int get_job_pass();
    int get_job_fail();
    int get_job_used();
    int get_job_uph();
    double get_job_ratio();
    ushort error();
    ushort error0();
    ushort error1();
    void set_ul_x();
    void set_ul_y();
    void set_ur_x();
    void set_ur_y();
    void set_lr_x();
    void set_lr_y();
    void set_ref_x();
    void set_ref_y();
    void set_off_x();
    void set_off_y();
    void set_tray_row(int v);
    void set_tray_col(int v);
    void set_qty(int v);
    void set_job_qty(int n);
    void set_job_cnt(int v);
    void set_device_check(bool b);
    void set_enable_alarm(bool b);
    void set_pass(int v);
    void set_fail(int v);
    void set_used(int v);
    void set_uph(int v);
    void set_job_pass(int v);
    void set_job_fail(int v);
    void set_job_used(int v);
    void set_job_uph(int v);
    void set_ratio(double v);
    void set_job_ratio(double v);

    // ---- calibration job lists ----
    bool calibrating() const;
    void calc();
    void calc_a1();
    void calc_a2();
    void calc_b1();
    void calc_b2();
    KR71_HEAD_SOCKETS(KR71_HEAD_CALC_SLOT)

private:
    void start_site(int i);
    void launch_site(int i);
    void site_loop_ended();
    void connect_relays();
    bool refuse(const char *text);
    // False, with its refusal sent out, while a calibration run holds the head or a command
    // that moves or waits runs ("axis is in action.").
    bool head_free();
    bool out_of_range();
    // The clamp, nozzle and door interlocks, read fresh, for the command `name` (as its button
    // names it); a long front jog logs what was read.
    bool head_check(const char *name, bool log_positions = false);
    bool jog(bool (QxPlc::*command)(short), double d, double factor, const char *name, bool log_front);
    bool axis_move(bool (QxPlc::*command)(short), double d, double factor);   // clamp and nozzle
    void command_ended(int job, const QString &failure);
    // A press of the machine's Stop or Reset, counted before its frame is asked for.
    void press_halt(Halt kind);
    // After that press: the operator's commands asked before it and not begun are dropped.
    void drop_unbegun();
    // At the close, the Stop's thread given up for at its bound: each Stop queued there, and each
    // asked from then on, is said as not sent.
    void give_up_stops();
    void append_site(FL &list, int site);
    void ask_calibration(const FL &list);
    // The head's writes of what the operator sets: one that does not reach the PLC is said,
    // named as the screen names its button or field (`name`).
    void write_value(bool (QxPlc::*setter)(short), int v, const QString &name);
    // The head's X or Y, read just now, into a teach register; for the offset, less the
    // reference point. `point`: the socket or row the screen's teach button stands in.
    // `reference`: its register index (a word of no number refuses the teach), none when < 0.
    void teach(bool (QxPlc::*setter)(short), bool y, const QString &point, int reference = -1);

    std::atomic<bool> busy[4] = {{false}, {false}, {false}, {false}};
    const double scale_x;
    const double scale_y;
    const double clamp_scale;
    const double nozzle_scale;
    D *sites[4] = {nullptr, nullptr, nullptr, nullptr};
    Fresh *fresher = nullptr;
    Vision *vision = nullptr;
    int calibrations = 0;   // runs asked and not ended (GUI thread)
    std::atomic<int> launches{0};   // site loops started (any thread)
    // Start writes the profile now; under start_lock, with the check of the loops before it.
    std::atomic<bool> pushing{false};
    std::mutex start_lock;
    mutable std::mutex tally_mutex;
    // Under tally_mutex: the totals of the last read of them, when it was answered, and when it was.
    std::optional<site_counters::Tally> last_tally;
    qint64 tally_read_at = 0;
    QString tally_failed;
    // Why a Start is refused now (production runs or stops, or another Start pushes); empty
    // when it may go on. Under start_lock.
    QString start_refusal() const;
    int ended_for = 0;              // the launches loops_ended() was emitted after (GUI thread)
    ScreenReader *reader = nullptr;
    ScreenReader *header_reader = nullptr;
    CommandRunner *runner = nullptr;
    CommandRunner *stop_runner = nullptr;   // the machine's Stop and Reset: never behind another
    QHash<int, std::function<void()>> endings;   // by the runner's job number (GUI thread)
    int tickets = 0;
    // Stop presses so far, of either kind: a Stop pressed after a Start wins over it.
    std::atomic<int> stop_presses{0};
    // The presses seen when the command now running on the calling thread was asked for; the
    // presses now outside a command.
    int stops_seen_when_asked() const;
    MThread *threads[10] = {};
};
