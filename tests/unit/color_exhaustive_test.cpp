// Every (U, V) pair with every luma, in every layout, type and mirroring:
// each vector path writes exactly what the table-driven path writes. The
// 32-bit build (which may run under an emulator) sweeps a strided sample.
#include "color_fixture.h"

// In the fixture's namespace rather than using it: its names stay out of
// the test files compiled after this one in the same unit.
namespace colortest {
namespace {

struct Case {
  t_atom_long colormap;
  bool isfloat;
};

const Case kCases[] = {{1, false}, {3, false}, {4, false}, {5, false}, {1, true}, {4, true}, {5, true}};

// The (U, V) pairs to sweep: all of them in the 64-bit build.
std::vector<uint16_t> chroma_pairs() {
  const int stride = sizeof(void*) == 8 ? 1 : 61;
  std::vector<uint16_t> pairs;
  for (int uv = 0; uv < 65536; uv += stride) pairs.push_back(static_cast<uint16_t>(uv));
  return pairs;
}

// Fills the colour frames with every luma of every pair: 128 macropixels
// per pair, luma rising. The last frame is padded with its own start.
std::vector<Frames> sweep_frames() {
  const std::vector<uint16_t> pairs = chroma_pairs();
  const long perframe = kColorWidth / 2 * kColorHeight;
  const long total = static_cast<long>(pairs.size()) * 128;
  std::vector<Frames> frames(static_cast<size_t>((total + perframe - 1) / perframe));
  for (long n = 0; n < static_cast<long>(frames.size()) * perframe; ++n) {
    const long k = n % total;
    const uint16_t uv = pairs[static_cast<size_t>(k / 128)];
    const uint8_t y0 = static_cast<uint8_t>(2 * (k % 128));
    uint8_t* p = &frames[static_cast<size_t>(n / perframe)].color[4 * static_cast<size_t>(n % perframe)];
    p[0] = y0, p[1] = static_cast<uint8_t>(uv >> 8), p[2] = static_cast<uint8_t>(y0 + 1), p[3] = static_cast<uint8_t>(uv);
  }
  return frames;
}

class ColorExhaustive : public ::testing::TestWithParam<Case> {};

TEST_P(ColorExhaustive, VectorPathsEqualTablesForEveryPixelValue) {
  init_tables_once();
  const std::vector<ColorPath> paths = vector_paths();
  if (paths.empty()) GTEST_SKIP() << "no vector path on this processor";
  static const std::vector<Frames> frames = sweep_frames();
  const Case c = GetParam();
  for (bool flip : {false, true}) {
    Output reference(c.colormap, c.isfloat, false), out(c.colormap, c.isfloat, false);
    for (const Frames& f : frames) {
      const KernelContext ctx = make_context(f, c.colormap, 0, flip);
      run_all(ctx, reference, ColorPath::Scalar);
      for (ColorPath path : paths) {
        run_all(ctx, out, path);
        ASSERT_TRUE(out.rows_equal(reference, 0, out.height)) << path_name(path) << (flip ? " flipped" : "");
        ASSERT_TRUE(out.canaries_intact());
      }
    }
  }
}

std::string case_name(const ::testing::TestParamInfo<Case>& i) {
  static const char* const names[] = {"", "argb", "", "uyvy", "rgb", "rgba"};
  return std::string(names[i.param.colormap]) + (i.param.isfloat ? "_float32" : "_char");
}

INSTANTIATE_TEST_SUITE_P(Layouts, ColorExhaustive, ::testing::ValuesIn(kCases), case_name);

}  // namespace
}  // namespace colortest
