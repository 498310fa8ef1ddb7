// The colour kernel: checks one band call against the frames it will read
// and hands it to the conversion path of this processor.
#include <atomic>

#include "frames/color_band.h"
#include "frames/color_path_choice.h"
#include "frames/kernel_context.h"
#include "object/cpu_features.h"

namespace {

ColorPath g_machinePath = ColorPath::Scalar;
std::atomic<int> g_colorForcedPath{-1};

bool layout_of(t_atom_long colormap, ColorLayout& layout) {
  switch (colormap) {
    case 1:
    case 2: layout = kColorArgb; return true;
    case 3: layout = kColorUyvy; return true;
    case 4: layout = kColorRgb; return true;
    case 5: layout = kColorRgba; return true;
    default: return false;
  }
}

}  // namespace

ColorPath color_machine_path() { return g_machinePath; }

ColorPath color_active_path() {
  const int forced = g_colorForcedPath.load(std::memory_order_relaxed);
  if (forced < 0 || forced > static_cast<int>(g_machinePath)) return g_machinePath;
  return static_cast<ColorPath>(forced);
}

ColorPath color_path_for(const CpuFeatures& cpu) {
  if (cpu.hasAvx512()) return ColorPath::Avx512;
  if (cpu.hasAvx2()) return ColorPath::Avx2;
  if (cpu.hasSsse3()) return ColorPath::Ssse3;
  return ColorPath::Scalar;
}

void color_select_machine_path() { g_machinePath = color_path_for(g_cpuFeatures); }

void color_force_path(ColorPath path) { g_colorForcedPath.store(static_cast<int>(path), std::memory_order_relaxed); }
void color_clear_forced_path() { g_colorForcedPath.store(-1, std::memory_order_relaxed); }

void color_run_band(ColorPath path, const ColorBand& band) {
  switch (path) {
    case ColorPath::Avx512: color_band_avx512(band); break;
    case ColorPath::Avx2: color_band_avx2(band); break;
    case ColorPath::Ssse3: color_band_ssse3(band); break;
    case ColorPath::Scalar: color_band_scalar(band); break;
  }
}

void jit_tz_orvane_calc_color_ndim(const KernelContext* context, long dimcount, long* dim, long planecount,
                                   t_jit_matrix_info* colorinfo, char* colordata, t_jit_parallel_ndim_worker* band) {
  if (!context || !dim || !colorinfo || !colordata || !band || dimcount < 2) return;
  if (!context->colorframe) return;
  ColorBand b{};
  if (!layout_of(context->colormap, b.layout)) return;
  b.isfloat = colorinfo->type != _jit_sym_char;
  // No float32 UYVY exists: the output is left as it is.
  if (b.isfloat && b.layout == kColorUyvy) return;
  b.flip = context->flipx != 0;
  b.colorpoints = context->colorpoints ? &context->colorpoints[0].X : nullptr;
  // The player filter at full resolution needs the depth-space points; at
  // align 0 there are none, and the image goes out unfiltered.
  if (!b.colorpoints && (context->depthonlyplayers & 2) && context->depthpoints)
    b.depthpoints = &context->depthpoints[0].X;
  b.players = (context->depthonlyplayers & 2) != 0;
  b.colorframe = context->colorframe;
  b.bodyindexframe = context->bodyindexframe;
  b.depthframe = context->depthframe;
  b.depthincolor = context->depthincolor;
  b.depthvis = context->depthvis;

  // The walks read frames of fixed size: an output of any other shape (a
  // matrix that does not agree with `align`) is left alone.
  const long fullwidth = b.colorpoints ? kDepthWidth : kColorWidth;
  const long height = b.colorpoints ? kDepthHeight : kColorHeight;
  b.width = b.layout == kColorUyvy ? fullwidth / 2 : fullwidth;
  const long planes = b.layout == kColorRgb ? 3 : 4;
  const long elementbytes = planes * (b.isfloat ? 4 : 1);
  if (dim[0] != b.width || planecount != planes) return;
  if (colorinfo->dimstride[0] != elementbytes || colorinfo->dimstride[1] < b.width * elementbytes) return;
  b.y0 = band->offset[1];
  b.rows = dim[1];
  if (b.y0 < 0 || b.rows <= 0 || b.y0 >= height) return;
  if (b.rows > height - b.y0) b.rows = height - b.y0;
  b.out = reinterpret_cast<uint8_t*>(colordata);
  b.outstride = colorinfo->dimstride[1];
  // Float32 frames (up to 33 MB) go round the caches with non-temporal
  // stores; char frames are written faster through them (measured: the
  // benchmarks in bench/).
  b.stream = b.isfloat && reinterpret_cast<uintptr_t>(b.out) % 16 == 0 && b.outstride % 16 == 0;
  color_run_band(color_active_path(), b);
}
