// The depth kernel's row loops built for AVX-512 (frames/depth_rows.h).
#include "frames/depth_rows.h"

const DepthRowWriters& depth_row_writers_avx512() { return kDepthRowWriters; }
