/*
 * Parses a .npy file. Bytes 8 and 9 hold the header length, low byte first. The header text after
 * byte 10 gives a three-part shape and the cell type: '|u1' for bytes, '<i4' for 32-bit integers,
 * otherwise 32-bit floats. Data follows the header. A short file or an unparsed shape yields an
 * empty Npy.
 */
#include "npy_file.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace tztest {

Npy read_npy(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  Npy n;
  if (b.size() < 10) return n;
  // Example: bytes 0x76, 0x00 give a 118-byte header, so the data starts at byte 128.
  const size_t header = size_t(b[8]) | size_t(b[9]) << 8;
  if (b.size() < 10 + header) return n;
  const std::string h(b.begin() + 10, b.begin() + 10 + long(header));
  const size_t shape = h.find("'shape': (");
  if (shape == std::string::npos) return n;
  if (std::sscanf(h.c_str() + shape + 10, "%ld, %ld, %ld", &n.height, &n.width, &n.planes) != 3) return Npy{};
  const bool bytes = h.find("|u1") != std::string::npos;
  const size_t count = size_t(n.height) * size_t(n.width) * size_t(n.planes);
  if (b.size() < 10 + header + count * (bytes ? 1 : 4)) return Npy{};
  const unsigned char* data = b.data() + 10 + header;
  n.v.resize(count);
  for (size_t i = 0; i < count; ++i) {
    if (bytes) {
      n.v[i] = data[i];
    } else if (h.find("<i4") != std::string::npos) {
      int32_t x;
      std::memcpy(&x, data + 4 * i, 4);
      n.v[i] = x;
    } else {
      float x;
      std::memcpy(&x, data + 4 * i, 4);
      n.v[i] = x;
    }
  }
  return n;
}

}  // namespace tztest
