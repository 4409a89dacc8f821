/*
 * Counts nested holds per thread, so an inner one's end keeps the outer.
 */
#include "plc/reads_ahead.h"

namespace {
thread_local int held = 0;
}

ReadsAhead::ReadsAhead()
{
    ++held;
}

ReadsAhead::~ReadsAhead()
{
    --held;
}

bool ReadsAhead::here()
{
    return held > 0;
}
