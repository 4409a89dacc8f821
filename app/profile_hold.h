#pragma once
// The profile held still: a switch of the profile or its mode and a write of the profile to
// the PLC never overlap, so that the PLC gets one profile's words. A write waits for the
// switches under way; a switch asked during a write is refused, never made to wait for it (it
// comes from the screen's thread): it waits only for the reads' stores under way. Any thread;
// each granted claim is ended once. Its lock is the innermost: taken under others (Start's),
// nothing is taken under it.
#include <QtGlobal>

#include <condition_variable>
#include <mutex>

class ProfileHold
{
public:
    // What holds the profile: a push of the whole profile (Start's, from the load of its words
    // into the cache to its last write), or a write of one of its block's words (a teach, a typed
    // value, a probe's heights, a word every profile shares).
    enum class Writer { Push, Value };

    // A switch: refused (false) while the profile is written; waits for the reads being kept
    // on other threads (each short), so that none stores into the profile switched to.
    bool claim_switch();
    void end_switch();

    // A write of the profile: waits for the switches under way (but those of the calling
    // thread, which would wait for itself), then holds the profile until end_write(). Writes
    // may overlap one another.
    void begin_write(Writer writer = Writer::Push);
    // The same without the wait: false, nothing held, while a switch is under way.
    bool begin_write_now(Writer writer = Writer::Push);
    // Waits until no switch is under way (one may be claimed again at once).
    void wait_for_switches();
    void end_write(Writer writer = Writer::Push);

    // Whether a push holds the profile, on any thread.
    bool pushed();

    // Whether the PLC holds the current profile: the last push ended whole, with no switch of
    // the profile or its mode since, and no write of its words left in doubt. Known only from
    // a push of this run. The push reports its whole end while it still holds the profile.
    void pushed_whole();
    // A switch of the profile or its mode, or a write of one of its words that the PLC may not
    // have taken: the PLC holds the current profile no longer.
    void plc_differs();

    // What a read of a word a push writes takes before its request goes out.
    struct Asked
    {
        quint64 begun;  // pushes begun by then
        quint64 held;   // the PLC's hold of the profile then: 0 when it held none
        quint64 value_edges;  // value writes begun and ended by then, each counted
        quint64 switched;     // switches claimed and ended by then, each counted
    };
    Asked asked();
    // A read is kept (cached, saved) only if no push of another thread began since `asked`,
    // nor runs; one of a word of the profile's block (`block_word`) only if besides no switch
    // was claimed or ended since `asked`, nor is one of another thread under way (whether the
    // profile owns the word was judged for the profile of the moment), and no command of another
    // thread wrote one of the block's words meanwhile (the read's answer may be older than the
    // value written); and one the profile owns (`owned`) only if besides the PLC held the
    // profile from `asked` to now. One the profile does not own takes the PLC's as the profile's:
    // not while the calling thread writes a word of the block (reading back a write in doubt, it
    // may find another profile's), but for the value its command made the PLC hold (`made`).
    // Around the store: a push, a value write or a switch goes on once the keeps under way have
    // ended, so none lands in the cache after it.
    bool begin_keep(const Asked &asked, bool block_word, bool owned, bool made = false);
    void end_keep();

private:
    std::mutex m;
    std::condition_variable switches_ended;
    int switches = 0;   // claimed and not ended
    int writes = 0;     // begun and not ended
    int pushes = 0;     // of those, pushes
    int values = 0;     // and values written by a command
    quint64 value_edges = 0;  // value writes begun and ended, each counted
    quint64 begun = 0;  // pushes ever begun
    int keeps = 0;      // reads being kept
    quint64 held = 0;   // the PLC's hold of the current profile, as Asked::held
    quint64 holds = 0;  // holds ever known
    quint64 switched = 0;  // switches ever claimed and ended, each counted
    std::condition_variable keeps_ended;

    // With m held, once the keeps of other threads have ended.
    void count_push();
    void count_value();
};

// The one hold of the program's profile.
ProfileHold &profile_hold();

// The store of a read, kept as begin_keep() says (always, for a word no push writes); a push
// waits for it until it goes.
class ReadKeep
{
public:
    ReadKeep(bool pushed_word, bool block_word, bool owned, const ProfileHold::Asked &asked, bool made = false)
        : counted(pushed_word && profile_hold().begin_keep(asked, block_word, owned, made)),
          kept(!pushed_word || counted)
    {
    }
    ~ReadKeep()
    {
        if (counted)
            profile_hold().end_keep();
    }
    ReadKeep(const ReadKeep &) = delete;
    ReadKeep &operator=(const ReadKeep &) = delete;
    explicit operator bool() const { return kept; }

private:
    const bool counted;
    const bool kept;
};
