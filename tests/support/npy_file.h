// Reads the matrices tzhost's `save N FILE.npy` writes: rows, columns,
// planes, each cell as a number (char, long and float32 cells).
#pragma once

#include <string>
#include <vector>

namespace tztest {

struct Npy {
  long height = 0, width = 0, planes = 0;
  std::vector<double> v;
  double at(long x, long y, long plane = 0) const {
    return v[(size_t(y) * size_t(width) + size_t(x)) * size_t(planes) + size_t(plane)];
  }
};

// An empty matrix (width 0) when the file cannot be read.
Npy read_npy(const std::string& path);

}  // namespace tztest
