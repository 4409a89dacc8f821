#include "head/stop_flag.h"

std::atomic<int> stop_flag{0};
