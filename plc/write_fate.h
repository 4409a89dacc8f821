#pragma once
// What became of a write request, as far as the link can tell.

enum class WriteFate {
    Taken,      // the PLC's positive answer came
    NotTaken,   // the frame never went out (port closed, line never quiet, given up first), or the
                // PLC answered that it refused it
    InDoubt,    // the frame went out, or may have, and its answer was missing, late, cut or garbled:
                // the PLC may well have carried it out
};
