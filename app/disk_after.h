#pragma once
// What stops the machine touches no disk before its frame. While a DiskAfterFrame is held on a
// thread (the lane of the machine's Stop and Reset), the settings saves made there wait; once its
// frames are out they are written on a thread of their own, and so is what the scope saves later,
// so that a slow or locked file holds back neither this press nor the next. (Log lines never wait
// here: the log's own writer takes them, app/log_writer.h.)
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
    // Takes the job when a scope is held on the calling thread; false when none is (do it here).
    static bool defer(std::function<void()> job);

    // Starts the writer's thread, once; shutdown ends it. Until it runs, and after it has ended,
    // the jobs are done by the thread that hands them over.
    static void start_writer();
    // Waits until what was handed over so far is written, for at most `bound_ms`; false when the
    // bound ran out (a settings file held elsewhere, say).
    static bool written(int bound_ms);

private:
    DiskAfterFrame *const outer;
    std::vector<std::function<void()>> waiting;
    bool out = false;
};
