#include "plc/link_priority.h"

namespace {
thread_local int held = 0;
}

LinkPriority::LinkPriority()
{
    ++held;
}

LinkPriority::~LinkPriority()
{
    --held;
}

bool LinkPriority::here()
{
    return held > 0;
}
