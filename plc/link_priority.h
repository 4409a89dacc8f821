#pragma once
// What stops the machine (the machine's Stop and Reset) never waits for another caller of
// the link: while a LinkPriority is held on a thread, that thread's transactions go next on the
// link, behind at most the one on the wire.
class LinkPriority
{
public:
    LinkPriority();
    ~LinkPriority();
    LinkPriority(const LinkPriority &) = delete;
    LinkPriority &operator=(const LinkPriority &) = delete;

    // Whether one is held on the calling thread.
    static bool here();
};
