#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>

#include <atomic>
#include <optional>
#include <vector>

#include "plc/line_watch.h"
#include "plc/request_hook.h"
#include "plc/write_fate.h"
#include "plc/registers/own_words.h"
#include "plc/registers/pair_write.h"
#include "plc/registers/qxplc_surface.h"
#include "app/profile_hold.h"
#include "plc/registers/dropped_reads.h"
#include "plc/registers/read_stamps.h"
#include "plc/registers/register_cache.h"

#include <functional>
#include <mutex>

struct ExchangeTerms;
struct PortReopen;
class FailureMark;
class Plc;
class RwThread;

class QxPlc : public QObject
{
    Q_OBJECT
    // ---- link: port state (the first property) ----
    Q_PROPERTY(bool port_ready READ is_port_ready NOTIFY portChanged)
    // ---- registers: DD00500..DD12199, then each word followed by its bits ----
    KR71_PLC_PROPERTIES
    // ---- machine commands: whether one of the operator's that moves or waits runs ----
    Q_PROPERTY(bool busy READ is_busy NOTIFY busyChanged)
    // ---- machine commands: where an axis can be sent, in counts (plc/travel.h) ----
    Q_PROPERTY(int travel_min READ travel_min CONSTANT)
    Q_PROPERTY(int travel_max READ travel_max CONSTANT)
    // ---- link: the port the link has open, or had open last (the one a Stop opens again) ----
    Q_PROPERTY(QString port_name READ port_name NOTIFY portChanged)
    // ---- link: whether the port was closed last as a Close asked (not lost) ----
    Q_PROPERTY(bool port_closed_by_close READ port_closed_by_close NOTIFY portChanged)

public:
    QxPlc();
    Q_INVOKABLE void init();

    // ---- registers: group operations ----
    Q_INVOKABLE void sync();
    Q_INVOKABLE void clr();
    Q_INVOKABLE void update();
    Q_INVOKABLE void build();
    Q_INVOKABLE void build_g();
    // The profile's writes to the PLC: the four site status words, then DD12000 to DD12059.
    static constexpr int profile_writes = 64;
    // What a push of the profile came to: the writes tried, those the PLC did not confirm, and
    // of these the ones it may have taken all the same (sent, their answer lost).
    struct ProfilePush
    {
        int tried = 0;
        int failed = 0;
        int in_doubt = 0;
        // Why nothing was written: the files hold texts for its words that are no register's
        // number. Empty when the push went ahead.
        QString refused;
        QString held_back;   // why no write was sent: the partial-profile mark is not on disk
        // Why nothing was written, as a clause; empty when the push went ahead.
        QString why_not() const
        {
            if (!refused.isEmpty())
                return refused;
            return held_back.isEmpty() ? QString()
                                       : QStringLiteral("the partial-profile mark could not be saved: %1").arg(held_back);
        }
    };
    // sync(); `go_on`, when given, is asked before each write and ends the push when false.
    // From its first write until a push writes all 64, the PLC may hold part of the profile:
    // the machine's start() is refused, in this program and in the next one on this PLC: the
    // mark is on disk before the first write goes out, or no write does (`held_back`). A
    // push none of whose writes can have reached the PLC leaves that as it was. The profile is
    // held meanwhile (app/profile_hold.h): it waits for a switch under way and refuses one asked.
    ProfilePush push_profile(const std::function<bool(const ProfilePush &)> &go_on = {});
    // The three chains of update(), each ending at its own first failed poll.
    bool update_all_DD();
    bool update_all_RW();
    bool update_all_YW();

    // Polls the register (a cache index, plc/registers/register_table.h) and stores the value
    // in the cache, as update_ does; returns the value of this very read, nothing when it failed.
    // A decision is made from that value, never from the cache, which other threads write too.
    std::optional<qint16> read_now(int index);
    // Polls `count` data registers from `first` (cache indices) in one request, and stores those
    // `store` takes as read_now does; returns this read's values, nothing when it failed.
    std::optional<std::vector<qint16>> read_block(int first, int count, const std::function<bool(int)> &store);

    // Writes data register `first` (a cache index) and the next one in one request, so that the
    // PLC takes both or neither (plc/registers/pair_write.cpp); the cache and the settings hold
    // the pair, announced, only once the PLC does. An answer in doubt is settled by reading the
    // pair back: what the PLC holds is kept.
    PairWrite set_pair(int first, qint16 a, qint16 b);

    // The status word of site 0 to 3 (RW0021 to RW0024) as the program itself last wrote it
    // (the push, the site, a word or bit written on the I/O tab); the word saved in the profile
    // before the start (init) while nothing was written to it since. Never a value a read
    // stored: another thread's late poll cannot change it.
    qint16 site_status(int site) const;

    // ---- machine commands: each blocks its caller for the whole motion or sequence ----
    // On the thread of the operator's commands (and the GUI thread) the wait runs that thread's
    // events meanwhile: Stop, Reset, Clear and the outputs go through, a second command that
    // moves or waits is refused ("axis is in action.").
    // While a calibration run holds the head, every such command not made by the run is refused,
    // and so is every register write that moves an axis or starts a sequence (plc/head_hold.h).
    Q_INVOKABLE bool start();
    Q_INVOKABLE bool stop();
    Q_INVOKABLE bool clear();
    Q_INVOKABLE bool reset();
    Q_INVOKABLE bool wait();
    Q_INVOKABLE bool movefront(short p);
    Q_INVOKABLE bool moverear(short p);
    Q_INVOKABLE bool moveleft(short p);
    Q_INVOKABLE bool moveright(short p);
    Q_INVOKABLE bool clamp_ascend(short p);
    Q_INVOKABLE bool clamp_descend(short p);
    Q_INVOKABLE bool nozzle_ascend(short p);
    Q_INVOKABLE bool nozzle_descend(short p);
    Q_INVOKABLE bool camerato(short target_x, short target_y);
    Q_INVOKABLE bool nozzleto(short target_x, short target_y);
    Q_INVOKABLE bool pos();
    // "Read positions": pos(), then the nozzle (DD00506) and DD00507.
    Q_INVOKABLE bool read_positions();
    Q_INVOKABLE bool pick_from_tray();
    Q_INVOKABLE bool pick_from_socket();
    Q_INVOKABLE bool place_to_tray();
    Q_INVOKABLE bool place_to_socket();
    Q_INVOKABLE bool probe_tray_height();
    Q_INVOKABLE bool probe_socket_height();
    Q_INVOKABLE bool probe_home();
    Q_INVOKABLE bool light(bool b);
    Q_INVOKABLE bool suction(bool b);
    Q_INVOKABLE bool buzz(bool b);

    // The refusal of a target outside the travel, with the target and the travel's ends as the
    // caller shows them (the screen, in its units); the PLC object refuses with the same text.
    Q_INVOKABLE QString outside_travel(const QString &command, const QString &axis, const QString &target,
                                       const QString &first, const QString &last) const;
    int travel_min() const;
    int travel_max() const;
    QString port_name() const;
    bool port_closed_by_close() const;
    // Why camerato would refuse to send the camera to the point; empty when it would not.
    static QString camera_refusal(int x, int y);
    // A word as part of a command's target: its value, or nothing while its settings file holds
    // a text that is no number for it (nothing of it may be sent then), `refusal` saying so.
    std::optional<qint16> target_word(int i, const QString &command, QString &refusal);
    struct NozzleOffset
    {
        qint16 x;
        qint16 y;
    };
    // The nozzle's offset from the camera, or nothing (said) while a file holds no number for it.
    std::optional<NozzleOffset> nozzle_offset();

    // Whether a command that moves or waits runs now on the thread of the operator's commands
    // (or the GUI thread).
    bool is_busy() const;
    // Whether a command that moves or waits runs now, on any thread.
    bool command_running() const;
    // Whether the link's port is open now (any thread).
    bool link_is_open() const;
    // False, with the refusal sent out, when the caller is on a thread whose pauses take its
    // events while such a command runs there ("axis is in action."), or when another thread
    // holds the head (a
    // calibration run, plc/head_hold.h); nothing is sent to the PLC either way.
    bool may_command();
    // The one place where a command that did not reach the PLC says so, naming itself (as the
    // screen's button does) and why; nothing when its failure has been said since `mark` (a
    // refusal, the wait giving up, the link's report of the port it closed), and nothing for a
    // calibration run's moves, which the run reports. Returns false.
    bool not_reached(const FailureMark &mark, const QString &command);

    // ---- machine commands: the values a command works from, each read from the PLC just now ----
    // A read that fails refuses the command, named as its button is, since the cache may hold a
    // value the PLC has left behind: "Left (+X) not sent: the clamp's position could not be read:
    // <why>." The head's own check before a long jog or a point move, and its teach, use them as
    // this object's commands do.
    enum class Axis { X, Y, Clamp, Nozzle };
    // The axis's position (DD00500, DD00502, DD00504 or DD00506); nothing when refused ("the
    // head's position could not be read").
    std::optional<short> read_position(Axis axis, const FailureMark &mark, const QString &command);
    struct ClampNozzle
    {
        short clamp;
        short nozzle;
    };
    // The clamp (DD00504) and the nozzle (DD00506); nothing when refused.
    std::optional<ClampNozzle> read_clamp_nozzle(const FailureMark &mark, const QString &command);
    // False, refused ("Clamp is not in position.", then the nozzle's), unless both, as read, are
    // out of the way.
    bool clamp_nozzle_clear(const ClampNozzle &read);
    // The status word (RW0010) read, then false, refused ("Door is not in position."), while
    // its door bit is set.
    bool check_door(const FailureMark &mark, const QString &command);

    // ---- link: the one PLC transaction and the request builders (not visible to QML) ----
    // An exchange ends well within a second; past this the link thread is stuck, and the caller
    // gets false rather than waiting for ever.
    static constexpr int transaction_bound_ms = 5000;
    // A Stop is sent this often at most until the machine reads stopped.
    static constexpr int stop_sends = 3;
    // The longest a Stop takes from its start to its outcome: its frames (the first opening the
    // port again in its own turn) and their read-backs, each within the bound of one transaction.
    static constexpr int stop_bound_ms = 2 * stop_sends * transaction_bound_ms;
    // From the quit on, only what stops the machine takes the link: every other transaction ends
    // at once, unsent, so that the close ends its threads within its bound.
    bool rw(const QByteArray &request, QByteArray &reply);
    // The fate of the write that `write` makes on the calling thread, from the link's record of
    // its last request (plc/link_failures.h); one refused before any request (held off) is
    // NotTaken.
    static WriteFate fate_of(const std::function<bool()> &write);
    bool rccr(const QByteArray &first, const QByteArray &last, QByteArray &data);
    bool rccy(const QByteArray &first, const QByteArray &last, QByteArray &data);
    bool rcsr(const QByteArray &first, const QByteArray &last, QByteArray &data);
    bool rcsy(const QByteArray &first, const QByteArray &last, QByteArray &data);
    bool rdd(const QByteArray &first, const QByteArray &last, QByteArray &data);
    bool wccr(const QByteArray &first, const QByteArray &last, const QByteArray &data);
    bool wccy(const QByteArray &first, const QByteArray &last, const QByteArray &data);
    bool wcsr(const QByteArray &first, const QByteArray &last, const QByteArray &data);
    bool wcsy(const QByteArray &first, const QByteArray &last, const QByteArray &data);
    bool wdd(const QByteArray &first, const QByteArray &last, const QByteArray &data);

    // Milliseconds since the register (by name) was last read from the PLC on the open port;
    // -1 when it was not, or when no register has that name.
    qint64 read_age_ms(const QString &name) const;
    // The same for a read made at `at` (steady_ms()) whose result is kept elsewhere.
    qint64 age_of_read(qint64 at) const;
    // Whether the last read of the register (by name) on the open port was dropped, kept neither
    // in the cache nor in the profile, and one asked now would be dropped as well: a word of the
    // profile's while the PLC holds no profile of ours, with no push, switch or write of the
    // profile since.
    bool read_dropped(const QString &name) const;
    // Milliseconds that the exchanges on the open port have been failing; 0 while it answers.
    qint64 line_failing_ms() const;
    // A line failing this long is disturbed, and said so.
    static constexpr int line_fails_after_ms = 3000;
    // What the line brought meanwhile other than nothing, in words (LineWatch::answers()).
    QString line_answers() const;
    // The kinds of request whose requests fail (LineWatch::failing_kinds()); none
    // while the port is closed.
    std::vector<LineWatch::FailingKind> line_failing_kinds() const;

    // ---- link: port commands for QML ----
    Q_INVOKABLE void openPort(const QString &name);
    Q_INVOKABLE void closePort();

public slots:
    // ---- link: port state ----
    void pChanged(bool ready);
    bool is_port_ready();
    // ---- registers: fan-out of each word into its bits, then every register's slots ----
    KR71_PLC_FANOUT_SLOTS
    KR71_PLC_REGISTER_SLOTS

private:
    // ---- machine commands ----
    class CommandScope;
    bool refuse(const char *text);
    bool wait_for_end();
    // The same wait, giving the status word (RW0010) read as the motion or sequence ended;
    // nothing when it gave up.
    std::optional<qint16> wait_for_end_status();
    // The interlocks, each from a value read just now, as the public reads above.
    bool check_axis(const FailureMark &mark, const char *name);
    bool check_clamp_nozzle(const FailureMark &mark, const char *name);
    // "Left (+X) not sent: the head's position could not be read: <why>." Returns false.
    bool unread(const FailureMark &mark, const QString &command, const char *what);
    // `name`: the command as the screen's button names it, for the refusal of a target outside
    // the travel.
    bool move_axis(Axis axis, short distance, const char *name);
    // Camera and nozzle moves: the head to X, Y (counts, as summed, not yet cut to 16 bits).
    bool point_move(int x, int y, const char *name);
    bool sequence(bool (QxPlc::*request)(bool), const char *name, const char *failure);
    // `measured`: the height the probe's sequence writes (DD12010 or DD12011).
    bool probe(bool (QxPlc::*request)(bool), int measured, const char *name, const char *failure);
    // Says `failure` when the sequence failed (the failure bit of RW0010).
    void say_failed(const std::optional<qint16> &ended, const char *failure);
    // True while the machine does not run (RW0020 read just now); otherwise refused with `busy`,
    // or with why the read failed.
    bool check_not_running(const FailureMark &mark, const QString &command, const char *busy);
    // What the Stop's frames came to, as its last round left it.
    struct StopRound
    {
        bool sent = false;                 // a frame went out
        QString doubt;                     // why its last frame's answer says nothing; empty: answered
        std::optional<qint16> run_state;   // RW0020 read back after it
        QString unread_why;                // why that read failed
    };
    // Whether the write made since `faults_before` went out (its answer aside).
    static bool went_out(quint64 faults_before);
    // Says what a Stop came to; true when the machine reads stopped. `press` and `starts`: the
    // Stop's own press and the machine's Starts counted when it began.
    bool say_stop(const StopRound &round, int press, int starts);
    // What opening the port again for the Stop's frame came to, said on the Stop's thread: that it
    // was opened again, or why the Stop was not sent.
    void say_reopen(const PortReopen &reopen);
    // The machine's Starts asked so far (a Stop in progress gives way to a newer one).
    std::atomic<int> machine_starts{0};
    // Whether a command that moves or waits runs on the calling thread, one whose pauses take
    // its events (a second one would come from inside the first one's wait).
    bool busy_here() const;
    std::atomic<bool> screen_busy{false};   // written by a CommandScope on such a thread
    // A push of the profile began and did not write all its words: the PLC may hold the new
    // words before that point and the old ones after it, until a push writes all of them.
    // Kept on disk with the global settings: it is about the one PLC, whatever profile is current.
    std::atomic<bool> profile_partial{false};
    std::mutex mark_mutex;   // one mark's save at a time: a push that finds it set finds it on disk
    // Empty once the mark is as asked (set: on disk); otherwise why it could not be set.
    QString mark_profile_partial(bool partial);
    // At set-up, before the port opens and a poll can save into the same keys: the sites' own
    // words and the partial-profile mark as saved before the start.
    void take_saved_state();

    // ---- link ----
    void setup_link();
    // One turn of rw: its result, or nothing when it gave the link up to what stops the machine.
    std::optional<bool> transaction(const QByteArray &request, QByteArray &reply, const ExchangeTerms &terms);
    bool read_request(const char *command, const QByteArray &first, const QByteArray &last,
                      QByteArray &data);
    bool write_request(const char *label, const char *command, const QByteArray &first,
                       const QByteArray &last, const QByteArray &data);
    bool port_ready = false;
    QString named_port;   // the link's own record, carried with its port state
    bool closed_by_close = false;   // the same
    LineWatch line;
    // Whether the link's port is open now, as the link thread last said; unlike port_ready it
    // does not wait for this object's thread to run its event loop.
    std::atomic<bool> link_open{false};
    RwThread *rw_thread = nullptr;
    Plc *plc = nullptr;

    // ---- registers (plc/registers/) ----
    enum class LoadNotice { Silent, Logged, AnnouncedThenLogged, LoggedThenAnnounced };
    void announce(int i);
    void fan_out(int i);
    void connect_fan_out();
    bool write_register(int i, qint16 v);
    bool read_register(int i, QByteArray &data);
    qint16 value_or_load(int i, LoadNotice notice, const char *file, int line);
    void reg_build(int i, const char *file, int line);
    qint16 reg_get(int i, const char *file, int line);
    bool reg_set(int i, qint16 v, const char *file, int line);
    bool reg_sync(int i, const char *file, int line);
    // Caches a value the PLC took; saves and announces it when it changed.
    void store_taken(int i, qint16 v);
    bool bit_get(int i, int b, const char *file, int line);
    bool bit_set(int i, int b, bool on, const char *file, int line);
    bool bit_update(int i, int b, const char *file, int line);
    qint16 bit_store(int i, int b, bool on, const char *file, int line, qint16 *before = nullptr);
    // A write of a command that a Stop or Reset overtook: refused (and said) before anything is
    // stored; false when there was no such press.
    bool refuse_overtaken(const std::function<QByteArray()> &frame);
    void say_overtaken(const QByteArray &frame);
    // What the settings hold for register i now, without writing a default; nothing when its
    // text is no register's number (said).
    std::optional<qint16> saved_word(int i) const;
    // read_now(); `made`: a word of the profile block whose value the calling command has just
    // made the PLC hold (the height its probe measured), kept in the current profile whatever
    // else of the block the PLC holds, as a value the command wrote is.
    std::optional<qint16> read_word(int i, bool made);
    // A value a read brought: stamped, cached, and saved and announced when it changed; kept as
    // ProfileHold::begin_keep() says with `asked`, taken before its request. A word of the
    // profile block that the profile holds no value of yet takes the PLC's, and so does one
    // the command made (`made`).
    void store_read(int i, qint16 v, const ProfileHold::Asked &asked, bool made = false);
    // Saves what the cache holds for register i (v when it holds nothing); written after the
    // frames of the action that saves it.
    void save_register(int i, qint16 v);
    bool update_range(int first, int last);
    // The sockets of the mode: 0x1 in "S1", 0xF otherwise.
    static qint16 mode_sockets();
    // The word the program last wrote to register i, one of the sites' status words; the word
    // saved before the start while it wrote none.
    qint16 own_word(int i) const;
    // Whether a push writes register i (the sites' status words and the profile block), and
    // whether it is one of the profile's own values (the block less the words every profile
    // shares), which a write lands in the profile current when it was asked (app/profile_write.h).
    static bool pushed_word(int i);
    // What the files hold for the push's words that is no register's number, as Start says it
    // ("<file> holds values ...: DD12011 \"2,277\", ..."); empty when every text is a number.
    QString refused_texts() const;
    static bool profile_value(int i);
    // A word of the profile block DD12000 to DD12059; whether the profile's file held no value
    // for it at the last load of the profile (a new profile's), none stored since; and a value
    // stored into it.
    static bool profile_word(int i);
    bool unowned_word(int i) const;
    void owned(int i);
    // A value stored into it came out again: it holds none of the profile's own, as before.
    void disowned(int i);
    // A write of one of the profile's values refused by the switch since it was asked: said,
    // with the action's name, and false.
    bool refuse_profile_write(const QString &why, int i);
    RegisterCache cache;
    OwnWords own;
    ReadStamps stamps;
    DroppedReads dropped;
    // The block's words as unowned_word() says, one bit each from DD12000.
    std::atomic<quint64> unowned{0};

signals:
    // ---- registers: one change signal per register and per bit ----
    KR71_PLC_CHANGE_SIGNALS
    // ---- link signals: keep them after the register change signals ----
    void Rw(QByteArray ba);
    void O(QString c);
    // `presses`: what stops the machine pressed before it (HaltPress::latest()).
    void C(int presses);
    void portChanged();
    void errorFound(QString);
    // ---- machine commands ----
    void busyChanged();
    // A message that is no error (errors go out on errorFound): its text, "info" or "warning",
    // and whether the daily log has it.
    void messageRaised(QString text, QString severity, bool logged, QString plain);
};

// Tests only: called at the start of every transaction, on the caller's thread.
extern RequestHook &rw_caller_hook;
// Tests only: called once a transaction has ended, its turn of the link let go, on the caller's thread.
extern RequestHook &rw_answered_hook;
// Tests only: called on a read's thread once its store is let in (its keep begun), before the
// store, with the word's name.
extern RequestHook &rw_kept_hook;
// Tests only: called on a read's thread once its word is judged the profile's own or not, before
// its keep is asked for, with the word's name.
extern RequestHook &rw_judged_hook;
