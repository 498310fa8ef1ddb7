#include "face_traits.h"

namespace tzface {

Traits traits_of(uint64_t id) {
  Traits t;
  uint64_t h = id * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
  auto next = [&h] {
    h ^= h >> 29;
    h *= 0xBF58476D1CE4E5B9ull;
    h ^= h >> 32;
    return h;
  };
  t.scale = 0.95f + static_cast<float>(next() % 100) / 1000.0f;
  for (float& unit : t.shapeunits) unit = (static_cast<float>(next() % 201) - 100.0f) / 250.0f + 0.001f;
  // Colour words hold red in the lowest byte, then green, then blue.
  const uint32_t hairs[4] = {0x00102030u, 0x00203A5Au, 0x0010101Au, 0x0090C0E0u};
  const uint32_t skins[4] = {0x0090B0E0u, 0x0070A0D0u, 0x00406090u, 0x00A0C8F0u};
  t.hair = hairs[next() % 4];
  t.skin = skins[next() % 4];
  return t;
}

}  // namespace tzface
