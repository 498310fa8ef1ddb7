// The depth kernel's companion: the infrared gamma tables it reads.
#pragma once

#include <cstddef>

#include <cstdint>

constexpr size_t kIrGammaTableEntries = 65536;

// pow(v * (1/65535), exponent) for every 16-bit v, and what each infrared
// type makes of it, so that the kernel only looks values up.
struct IrGammaTables {
  double value[kIrGammaTableEntries];
  float asfloat32[kIrGammaTableEntries];   // rounded to float32
  int32_t aslong[kIrGammaTableEntries];    // x 65535, toward zero
  // The same as 16 bits, kept while every entry fits (a positive exponent):
  // half the cache lines, so fewer of the kernel's lookups miss. One spare
  // entry lets a 32-bit gather read the last one.
  uint16_t aslongnarrow[kIrGammaTableEntries + 1];
  bool longfitsnarrow;
  // x 255, toward zero; three zero bytes past the last entry let a 32-bit
  // gather read any entry without leaving the table.
  uint8_t aschar[kIrGammaTableEntries + 3];
};

void fill_ir_gamma_tables(IrGammaTables* tables, double exponent);
// What each type makes of one gamma value.
float ir_gamma_float32(double g);
int32_t ir_gamma_long(double g);
uint8_t ir_gamma_char(double g);

// The lookup of a row's entries 0 .. n-1, n the largest multiple of 8 up to
// `width`, with AVX2 gathers; returns n. The 32-bit form serves the long
// and float32 tables (it copies the entries' bits), the 16-bit form the
// narrow long table. Compiled for AVX2,
// called only when the processor has it.
long ir_gamma_look_up32_avx2(const uint16_t* ir, long width, const void* table, void* out);
long ir_gamma_look_up16_avx2(const uint16_t* ir, long width, const uint16_t* table, int32_t* out);
long ir_gamma_look_up64_avx2(const uint16_t* ir, long width, const double* table, double* out);
long ir_gamma_look_up8_avx2(const uint16_t* ir, long width, const uint8_t* table, uint8_t* out);
