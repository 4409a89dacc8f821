#pragma once
// No command's frame waits for the disk. While a DiskAfterFrame is held on a thread (one action:
// an operator's command, a batch of the screen's reads, the lane of the machine's Stop and Reset),
// the settings saves made there wait; once its frames are out they are written, in order and in
// one sync per file, on the writer's thread, and so is what the scope saves later, so that a slow
// or locked file holds back neither this action nor the next. Saves made outside a scope go to the
// writer at once. (Log lines never wait here: the log's own writer takes them, app/log_writer.h.)
#include <QtGlobal>

#include <functional>
#include <vector>

class DiskAfterFrame
{
public:
    DiskAfterFrame();
    // Its frames are out by now, whatever became of them.
    ~DiskAfterFrame();
    DiskAfterFrame(const DiskAfterFrame &) = delete;
    DiskAfterFrame &operator=(const DiskAfterFrame &) = delete;

    // The frames of the scope held on the calling thread are out: what waited is written now.
    static void frames_out();
    // The scope held on the calling thread whose frames are not out yet (a number unique in the
    // run); 0 when there is none.
    static quint64 holding();
    // Whether the frames of scope `id` are not out yet.
    static bool still_held(quint64 id);
    // The job waits for the frames of that scope, then goes to the writer; with none, it goes at
    // once.
    static void after_frames(std::function<void()> job);

    // Starts the writer's thread, once; shutdown ends it, after every other thread. Until it
    // runs, and after it has ended, the jobs are done by the thread that hands them over.
    static void start_writer();
    // Ends the writer's thread once what was handed over is written, waiting `bound_ms` at most;
    // false when it did not end within it.
    static bool end_writer(int bound_ms);
    // While the program closes, the writer holds back what comes until its end, and writes it
    // all then, in one round, not in as many as the closing threads hand over (a slow disk
    // would take a while for each).
    static bool holds_back();
    // Waits until what was handed over so far is written, for at most `bound_ms`; false when the
    // bound ran out (a settings file held elsewhere, say). At once while the writer holds back.
    static bool written(int bound_ms);
    // What the disk refused is owed: `retry` goes to the writer again after a short pause, taken
    // on the writer's thread, so that no other thread waits for it. One retry waits at a time,
    // however many refusals ask for one meanwhile. Where no writer runs, nothing is tried by
    // itself: the next save, or the close, tries again.
    static void try_again_later(std::function<void()> retry);

private:
    DiskAfterFrame *const outer;
    const quint64 id;
    std::vector<std::function<void()>> waiting;
    bool out = false;
};
