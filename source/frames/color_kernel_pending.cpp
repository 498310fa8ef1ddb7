// The colour kernel comes with the colour conversion; until then a colour
// frame leaves the colour output as it was.
#include "frames/kernel_context.h"

void jit_tz_orvane_calc_color_ndim(const KernelContext* context, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* colorinfo, char* colordata, t_jit_parallel_ndim_worker* band) {}
