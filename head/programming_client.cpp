#include "head/programming_client.h"
std::pair<int, std::map<QString, QString>> device_conf_() { return {-1, {}}; }
