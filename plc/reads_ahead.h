#pragma once
// While one is held on a thread, its transactions wait for the link ahead of every other caller
// in line, behind only what stops the machine. For the header's words: on a line where other
// reads fail, each failure holding the line a while, they would wait behind all of those.
class ReadsAhead
{
public:
    ReadsAhead();
    ~ReadsAhead();
    ReadsAhead(const ReadsAhead &) = delete;
    ReadsAhead &operator=(const ReadsAhead &) = delete;

    // Whether one is held on the calling thread.
    static bool here();
};
