// The depth kernel's per-row loops that need no table: mirroring a row,
// the player of each column, the player filter, and the depth, infrared
// and player outputs. Written once as plain loops over a row and built
// three times: for the baseline (SSE2) in depth_kernel.cpp, for AVX2 in
// depth_rows_avx2.cpp and for AVX-512 in depth_rows_avx512.cpp, where the
// compiler widens the same operations to 256 and 512 bits. Every element
// is computed by the same operations in each, so all give the same bits.
// Internal linkage: each file keeps its own copy for its own instruction
// set.
#pragma once

#include <cstdint>
#include <cstring>

#include "frames/depth_row_writers.h"

namespace {

constexpr double kInverse65535 = 1.0 / 65535.0;

// The row read backwards (output column x from source column width - 1 - x).
void rows_mirror16(const uint16_t* source, long width, uint16_t* out) {
  for (long x = 0; x < width; ++x) out[x] = source[width - 1 - x];
}

// Player of each output column: body index + 1, so "no body" (255) is 0.
void rows_players(const uint8_t* bodyindex, long width, bool flip, uint8_t* out) {
  if (flip) {
    for (long x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(bodyindex[width - 1 - x] + 1);
  } else {
    for (long x = 0; x < width; ++x) out[x] = static_cast<uint8_t>(bodyindex[x] + 1);
  }
}

// The values with 0 where no player is.
void rows_filter(const uint16_t* values, const uint8_t* player, long width, uint16_t* out) {
  for (long x = 0; x < width; ++x) out[x] = player[x] != 0 ? values[x] : 0;
}

void rows_depth(const uint16_t* depth, long width, float scale, RowElement type, char* out) {
  switch (type) {
    case RowElement::Long: {
      auto* o = reinterpret_cast<int32_t*>(out);
      // At most 65535: the conversion always fits.
      for (long x = 0; x < width; ++x) o[x] = static_cast<int32_t>(static_cast<float>(depth[x]) * scale);
      break;
    }
    case RowElement::Float32: {
      auto* o = reinterpret_cast<float*>(out);
      for (long x = 0; x < width; ++x) o[x] = static_cast<float>(depth[x]) * scale;
      break;
    }
    case RowElement::Float64: {
      auto* o = reinterpret_cast<double*>(out);
      for (long x = 0; x < width; ++x) o[x] = static_cast<double>(static_cast<float>(depth[x]) * scale);
      break;
    }
    default:
      break;
  }
}

void rows_infrared(const uint16_t* ir, long width, RowElement type, char* out) {
  switch (type) {
    case RowElement::Char: {
      auto* o = reinterpret_cast<uint8_t*>(out);
      for (long x = 0; x < width; ++x) o[x] = static_cast<uint8_t>(ir[x] >> 8);
      break;
    }
    case RowElement::Long: {
      auto* o = reinterpret_cast<int32_t*>(out);
      for (long x = 0; x < width; ++x) o[x] = ir[x];
      break;
    }
    case RowElement::Float32: {
      auto* o = reinterpret_cast<float*>(out);
      for (long x = 0; x < width; ++x) o[x] = static_cast<float>(ir[x]) * kInverse65535Float;
      break;
    }
    case RowElement::Float64: {
      auto* o = reinterpret_cast<double*>(out);
      for (long x = 0; x < width; ++x) o[x] = ir[x] * kInverse65535;
      break;
    }
    default:
      break;
  }
}

void rows_player(const uint8_t* player, long width, char* out) {
  auto* o = reinterpret_cast<int32_t*>(out);
  for (long x = 0; x < width; ++x) o[x] = player[x];
}

constexpr DepthRowWriters kDepthRowWriters = {rows_mirror16, rows_players, rows_filter,
                                              rows_depth,    rows_infrared, rows_player};

}  // namespace
