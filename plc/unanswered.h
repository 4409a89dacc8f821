#pragma once
// What the link thread knows of an exchange whose frame went out and that was not answered,
// beyond the port's state.
enum class Unanswered {
    Unknown,   // cut short, or the port closed on it
    Silent,    // nothing came, and the port stays open: what stops the machine tries again first
    Unsure     // an answer came while the hold for an earlier request's still ran: maybe that one's
};
