// The depth kernel's companions: the infrared gamma table it reads and a
// switch that keeps it on its plain per-pixel path, so tests can hold the
// vector path against it.
#pragma once

#include <cstddef>

constexpr size_t kIrGammaTableEntries = 65536;
constexpr size_t kIrGammaTableBytes = kIrGammaTableEntries * sizeof(double);

// Fills `table` with pow(v * (1/65535), exponent) for every 16-bit v.
void fill_ir_gamma_table(double* table, double exponent);

// Test hook: true makes the kernel use only its per-pixel path.
void depth_kernel_force_scalar(bool scalar);
