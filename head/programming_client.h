#pragma once
// Placeholder until the client lands.
#include <QString>
#include <map>
#include <utility>
std::pair<int, std::map<QString, QString>> device_conf_();
