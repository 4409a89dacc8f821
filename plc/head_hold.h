#pragma once
// The head held by one thread for a sequence of its own commands (a calibration run): while it
// is held, the commands that move the head or run the PLC's sequences are refused on every
// other thread, so nothing moves it between the holder's measurement and its store.
class HeadHold
{
public:
    // Held by the calling thread until destroyed.
    HeadHold();
    ~HeadHold();
    HeadHold(const HeadHold &) = delete;
    HeadHold &operator=(const HeadHold &) = delete;
};

// Whether some thread holds the head now.
bool head_held();
// Whether a thread other than the calling one holds it.
bool head_held_elsewhere();
