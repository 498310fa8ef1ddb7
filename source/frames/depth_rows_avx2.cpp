// The depth kernel's row loops built for AVX2 (frames/depth_rows.h).
#include "frames/depth_rows.h"

const DepthRowWriters& depth_row_writers_avx2() { return kDepthRowWriters; }
