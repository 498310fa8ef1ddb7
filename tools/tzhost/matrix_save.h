// Pictures, point clouds and exact values of what the patch and the sensor
// produced (cmd_save_matrix.cpp).
#pragma once

#include <string>
#include <vector>

#include "commands.h"

namespace tzhost {

// Whether `s` ends in `tail`: how a save knows its file's format.
bool ends_with(const std::string& s, const char* tail);
// `save K FILE`: the matrix last sent on outlet K.
bool save_matrix_outlet(const std::vector<Word>& args);
// `sensor save KIND FILE.npy`: the sensor's last raw frame of that kind.
bool save_sensor_frame(const std::string& kind, const std::string& path);

}  // namespace tzhost
