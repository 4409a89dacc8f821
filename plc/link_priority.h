#pragma once
// What stops the machine (the machine's Stop and Reset) never waits for another caller of the
// link. From its press until its frames are out a HaltPress is pending, and no other transaction
// takes the link meanwhile: one that has its turn gives it back, one that waits for a quiet line
// gives that up unsent, and both go on, unseen by their callers, once the frames are out. On the
// thread that sends them a LinkPriority is held: its transactions go next, behind at most the one
// on the wire, and what it would write to disk waits until its frames are out.
#include "app/disk_after.h"
#include "plc/last_word.h"

#include <QDeadlineTimer>

#include <atomic>
#include <memory>
#include <optional>

class HaltPress
{
public:
    // At the press: pending from now on.
    HaltPress();
    // Served, if it was not: a press whose frames never go out holds nothing up.
    ~HaltPress();
    HaltPress(const HaltPress &) = delete;
    HaltPress &operator=(const HaltPress &) = delete;

    // Its frames are out, or will not go: other transactions may take the link again.
    void serve();
    bool is_served() const { return served.load(); }
    // Presses are numbered from 1, in the order made.
    int number() const { return n; }
    // The hold for a late answer after a failed exchange delays its frames until then at most
    // (plc/late_answer_hold.h): they go out about 1 s after the press, on a line that lets them through.
    QDeadlineTimer hold_cap() const { return cap; }
    // Its first frame is out: what it sends after it (its read-back, a repeat) waits for a late
    // answer in full. That costs the PLC's Stop nothing, and an earlier request's late answer,
    // one that reads alike, is not taken for the read-back's own. On the press's own thread.
    void first_frame_out() { cap = QDeadlineTimer(QDeadlineTimer::Forever); }

    // Whether a press waits for its frames to go out.
    static bool pending();
    // Whether a press was made after press `number`.
    static bool pressed_after(int number);
    // The number of the latest press; 0 before the first.
    static int latest();
    // Waits until no press waits for its frames, or until the deadline.
    static void wait_none_pending(const QDeadlineTimer &deadline);

private:
    const int n;
    QDeadlineTimer cap;
    std::atomic<bool> served{false};
};

// How a transaction stands to what stops the machine, as the link thread learns it too.
struct ExchangeTerms
{
    enum class Kind {
        Other,      // gives way to a pending press, and for good once the program quits
        Halt,       // sends a press's frames: goes first, its hold capped by the press
        ReadBack    // a halt's own read after its frames: gives way to a newer press, for good
    };
    Kind kind = Kind::Other;
    int press = 0;             // Halt, ReadBack: the press
    QDeadlineTimer hold_cap;   // Halt
    bool patient = true;       // Other: it still gives way (for a bounded while)
    std::shared_ptr<last_word::Frames> frames;   // Other: of the operator's command that makes it
    // Halt: the Stop's frame. A port that is closed when its turn comes is opened again for it
    // there, nothing coming between.
    bool reopens = false;

    // Whether such a transaction gives the link up now, unsent.
    bool gives_way() const;
    // Whether it gives the link up between two frames of a split answer, to be asked again:
    // as gives_way(), and to a pending press even once it no longer waits for one, so that what
    // stops the machine never waits for a whole split answer.
    bool gives_way_between_frames() const;
};

class LinkPriority
{
public:
    explicit LinkPriority(std::shared_ptr<HaltPress> press);
    // The frames are out by now: the press is served, and the disk written.
    ~LinkPriority();
    LinkPriority(const LinkPriority &) = delete;
    LinkPriority &operator=(const LinkPriority &) = delete;

    // Whether one is held on the calling thread.
    static bool here();
    // The terms of a transaction made on the calling thread now.
    static ExchangeTerms terms();
    // The press served from the calling thread; 0 where none is.
    static int press_here();
    // The frames of the press served from the calling thread are out: the press no longer holds
    // the link, and what waited to be written is written.
    static void frames_out();
    // The first frame of the press served from the calling thread is out (HaltPress::first_frame_out).
    static void first_frame_out();

private:
    LinkPriority *const outer;
    const std::shared_ptr<HaltPress> press;
    DiskAfterFrame disk;
};

// While one lives, the transaction made on the calling thread is the Stop's frame, and with
// `reopens` it opens a closed port again for itself (ExchangeTerms::reopens).
class StopFrame
{
public:
    explicit StopFrame(bool reopens);
    ~StopFrame();
    StopFrame(const StopFrame &) = delete;
    StopFrame &operator=(const StopFrame &) = delete;

private:
    const bool outer;
};

// From a Stop's press to its outcome its frames and read-backs are the link's only traffic: while
// a round is held, the transactions of its thread follow each other with no other caller's
// between them. It takes the link next, as what stops the machine does, and nests.
class LinkRound
{
public:
    LinkRound();
    ~LinkRound();
    LinkRound(const LinkRound &) = delete;
    LinkRound &operator=(const LinkRound &) = delete;

    // Whether one is held on the calling thread: its transactions take no turn of their own.
    static bool here();
};

// What stops the machine, on the calling thread: its press (one of its own when the thread serves
// none, as off its lane) and its round, until end() or the scope's end.
class HaltRound
{
public:
    HaltRound();
    ~HaltRound() { end(); }
    HaltRound(const HaltRound &) = delete;
    HaltRound &operator=(const HaltRound &) = delete;

    // The frames are out: the link is free again, the press served, the disk written.
    void end();

private:
    std::optional<LinkPriority> own;
    std::optional<LinkRound> round;
};
