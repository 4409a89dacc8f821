#pragma once
// The motion commands as the screen's buttons name them: the PLC object's messages and the
// head's own checks before them say the same names.
namespace command_name {
constexpr const char *left = u8"Left (+X)";
constexpr const char *right = u8"Right (\u2212X)";
constexpr const char *front = u8"Front (+Y)";
constexpr const char *rear = u8"Rear (\u2212Y)";
constexpr const char *camera_to = "Camera to";
constexpr const char *nozzle_to = "Nozzle to";
}
