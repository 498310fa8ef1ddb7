// The table of the depth kernel's per-row loops (frames/depth_rows.h), one
// for each instruction set it is built for. Declarations and plain data
// only: files built for wider instruction sets include this.
#pragma once

#include <cstdint>

constexpr float kInverse65535Float = 1.52590219e-05f;  // the float32 nearest 1/65535

enum class RowElement { None, Char, Long, Float32, Float64 };

struct DepthRowWriters {
  void (*mirror16)(const uint16_t* source, long width, uint16_t* out);
  void (*players)(const uint8_t* bodyindex, long width, bool flip, uint8_t* out);
  void (*filter)(const uint16_t* values, const uint8_t* player, long width, uint16_t* out);
  void (*depth)(const uint16_t* depth, long width, float scale, RowElement type, char* out);
  void (*infrared)(const uint16_t* ir, long width, RowElement type, char* out);
  void (*player)(const uint8_t* player, long width, char* out);
};

// Built for AVX2 and for AVX-512; used only where the processor has it.
const DepthRowWriters& depth_row_writers_avx2();
const DepthRowWriters& depth_row_writers_avx512();
