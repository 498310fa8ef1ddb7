// Pictures of matrices as a person looks at them: colour layouts decoded to
// RGB, other matrices drawn as they are or scaled, and joint marks drawn on
// top. No host calls here, so tests can feed known matrices.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace tzhost {

// A matrix copied out of the host, cells in row order, planes innermost.
// Its values are either given as numbers (`values`) or kept as the exact
// packed bytes (`raw`, `element` bytes each, of `type`) and read one at a
// time, so a full-size colour matrix never needs eight bytes per value.
struct MatrixCopy {
  std::string type;  // "char", "long", "float32", "float64"
  long planes = 0, width = 0, height = 0;
  std::vector<double> values;
  std::vector<unsigned char> raw;  // exact bytes, packed
  size_t element = 0;

  size_t count() const { return values.empty() && element ? raw.size() / element : values.size(); }
  // Value k of count(); raw bytes are read as `type` says (set by
  // read_raw_as_type before values are read from them).
  double value(size_t k) const {
    if (!values.empty()) return values[k];
    const unsigned char* e = raw.data() + k * element;
    switch (raw_kind) {
      case RawKind::Char: return *e;
      case RawKind::Long: {
        int32_t i;
        std::memcpy(&i, e, 4);
        return i;
      }
      case RawKind::Float32: {
        float f;
        std::memcpy(&f, e, 4);
        return f;
      }
      case RawKind::Float64: {
        double d;
        std::memcpy(&d, e, 8);
        return d;
      }
    }
    return 0;
  }
  // How `raw` is to be read and its element size, from `type`; false for
  // a type it cannot hold.
  bool read_raw_as_type() {
    if (type == "char") raw_kind = RawKind::Char;
    else if (type == "long") raw_kind = RawKind::Long;
    else if (type == "float32") raw_kind = RawKind::Float32;
    else if (type == "float64") raw_kind = RawKind::Float64;
    else return false;
    element = raw_kind == RawKind::Char ? 1 : raw_kind == RawKind::Float64 ? 8 : 4;
    return true;
  }

  enum class RawKind { Char, Long, Float32, Float64 };
  RawKind raw_kind = RawKind::Char;
};

// How the cells of a colour output hold their pixels (the `colormap`
// values): 1 and 2 A R G B, 3 U Y V Y (two pixels per cell), 4 R G B,
// 5 R G B A. Char values are 0..255, float32 values 0..1.
enum class ColourLayout { None = 0, Argb = 1, ArgbLegacy = 2, Uyvy = 3, Rgb = 4, Rgba = 5 };

struct Picture {
  long width = 0, height = 0;
  int channels = 0;  // 1 grey, 3 RGB
  std::vector<uint8_t> px;
};

// A colour output as RGB. UYVY cells become two pixels each, with the
// colour output's own conversion (luma as it comes, chroma centred on 128,
// BT.709 coefficients). False when the matrix does not fit the layout.
bool colour_picture(const MatrixCopy& m, ColourLayout layout, Picture& out);

// Any other matrix: char planes as they are (4 planes as ARGB, the alpha
// dropped); other types scaled from their smallest to their largest finite
// non-zero value, 0 staying black (a single non-zero value is white).
Picture plain_picture(const MatrixCopy& m);

// A player-index matrix (0 where nobody is, 1.. for each body): every index
// in its own bright colour on black, so one person shows as well as six.
// Values that are not whole positive numbers stay black.
Picture player_picture(const MatrixCopy& m);

// One joint as the skeleton messages give it, in the picture's pixels.
struct JointMark {
  double x = 0, y = 0;
  double confidence = 1;
};

// Draws a small cross per joint (yellow for tracked joints, cyan for
// inferred ones, each with a dark rim), clipped to the picture; a grey
// picture becomes RGB first. A joint at exactly (0, 0) is a joint the
// external could not map and is left out. Returns the joints drawn.
int draw_joint_marks(Picture& p, const std::vector<JointMark>& marks);

bool write_png(const std::string& path, const Picture& p);
// The same, into an open file, which stays open.
bool write_png(std::FILE* f, const Picture& p);

}  // namespace tzhost
