// The depth kernel's companions: the infrared gamma table it reads and a
// switch that keeps it on its plain per-pixel path, so tests can hold the
// vector path against it.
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

// Test hook: true makes the kernel use only its per-pixel path.
void depth_kernel_force_scalar(bool scalar);
