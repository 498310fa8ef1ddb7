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
  uint8_t aschar[kIrGammaTableEntries];    // x 255, toward zero
};

void fill_ir_gamma_tables(IrGammaTables* tables, double exponent);
// What each type makes of one gamma value.
float ir_gamma_float32(double g);
int32_t ir_gamma_long(double g);
uint8_t ir_gamma_char(double g);
