// Registration of the Jitter class `tz_orvane`: its matrix-operator
// adornment, its seven methods and its 37 attributes.
#include <cfloat>
#include <cstddef>

#include "common/symbols.h"
#include "frames/alignment_setters.h"
#include "frames/color_band.h"
#include "frames/color_tables.h"
#include "frames/transform_setters.h"
#include "object/class_registration.h"
#include "object/jit_output_setters.h"
#include "object/jit_tz_orvane.h"
#include "object/locked_handler.h"

// The registered Jitter class; jit_tz_orvane_new allocates from it, and it stays null when
// jit_class_new fails.
t_class* _jit_tz_orvane_class = nullptr;

// Attribute names looked up once by cache_attribute_symbols; they are null until
// jit_tz_orvane_init reaches that step.
t_symbol* g_sym_colormapres = nullptr;
t_symbol* g_sym_depthmapres = nullptr;
t_symbol* g_sym_irmapres = nullptr;
t_symbol* g_sym_colorfocal = nullptr;
t_symbol* g_sym_depthfocal = nullptr;
t_symbol* g_sym_depthintrinsics = nullptr;
t_symbol* g_sym_translate = nullptr;
t_symbol* g_sym_parentpos = nullptr;
t_symbol* g_sym_parentscale = nullptr;
t_symbol* g_sym_parentquat = nullptr;
t_symbol* g_sym_worldtransform = nullptr;

namespace {

using PlainFn = void (*)(void);

// Passes through a plain function-pointer type, so each cast is between function-pointer types;
// the handler must still match the signature the host calls it with.
template <typename F>
method as_method(F fn) {
  return reinterpret_cast<method>(reinterpret_cast<PlainFn>(fn));
}

// Queries answered at low priority on the main thread; settings carried out
// there too, a pending one replaced by a newer one.
constexpr long kSettable = JIT_ATTR_GET_DEFER_LOW | JIT_ATTR_SET_USURP_LOW;
// Adds the opaque flag so users cannot set these attributes; their setter,
// jit_tz_orvane_readonly_set, also refuses every value.
constexpr long kReadOnly = kSettable | JIT_ATTR_SET_OPAQUE;
// Settable by the external's own code only (the mirrored parent placement).
constexpr long kHidden = kSettable | JIT_ATTR_SET_OPAQUE_USER;

// float64 when TZ_HOST_64 is set, float32 otherwise; every placement vector uses this type.
t_symbol* host_float_type() { return TZ_HOST_64 ? _jit_sym_float64 : _jit_sym_float32; }

// Builds one attribute on its field and adds it to the class once its
// attribute-attributes are set.
class AttrBuilder {
 public:
  // A count of 1 makes a scalar attribute, and any other count a fixed-length array at the same
  // offset; the array form is given 0 as its count-field offset.
  AttrBuilder(const char* name, t_symbol* type, long count, long flags, method setter, size_t offset)
      : attr_(count == 1 ? attr_offset_new(name, type, flags, nullptr, setter, static_cast<long>(offset))
                         : attr_offset_array_new(name, type, count, flags, nullptr, setter, 0,
                                                 static_cast<long>(offset))) {}

  // The text passes through gensym_tr, so the inspector shows the host's translation where one
  // exists.
  AttrBuilder& label(const char* text) {
    t_atom a;
    atom_setsym(&a, gensym_tr(text));
    object_addattr_atoms(attr_, "label", gensym("symbol"), 0, 1, &a);
    return *this;
  }
  // The enum values are added only when given, so an onoff style carries none.
  AttrBuilder& style(const char* style, const char* enumvals = nullptr) {
    object_addattr_parse(attr_, "style", gensym("symbol"), 0, style);
    if (enumvals) object_addattr_parse(attr_, "enumvals", gensym("atom"), 0, enumvals);
    return *this;
  }
  // The two 1 flags turn on both the lower and the upper bound.
  AttrBuilder& clip(double min, double max) {
    attr_addfilter_clip(attr_, min, max, 1, 1);
    return *this;
  }
  // Sets an attribute-attribute such as basic or invisible to the long 1.
  AttrBuilder& flag(const char* attrattr) {
    object_addattr_parse(attr_, attrattr, gensym("long"), 0, "1");
    return *this;
  }
  // Must be the last call in each chain: the attribute joins the class only here.
  void add_to(t_class* c) { class_addattr(c, attr_); }

 private:
  t_object* attr_;
};

// The byte offset of a field in the Jitter object; each attribute reads and writes that field
// directly.
#define TZ_FIELD(f) offsetof(t_jit_tz_orvane, f)

const char* const kResolutionEnum =
    "\"80x60 (not supported)\" \"320x240 (not supported)\" \"640x480 (not supported)\" 512x424 1920x1080";
// The sixteen names spell out the four bits of depthonlyplayers: 1 depth, 2 color, 4 ir, 8
// pointcloud. For example, 6 is "color, ir", and the clip to 0..15 covers every mix.
const char* const kPlayerFilterEnum =
    "off depth color \"depth, color\" ir \"depth, ir\" \"color, ir\" \"depth, color, ir\" pointcloud "
    "\"depth, pointcloud\" \"color, pointcloud\" \"depth, color, pointcloud\" \"ir, pointcloud\" "
    "\"depth, ir, pointcloud\" \"color, ir, pointcloud\" \"depth, color, ir, pointcloud\"";

// Output attributes: which maps are produced and what their matrix types are, with the resolutions
// read-only.
void add_visual_attributes(t_class* c) {
  // depthmap, irmap and playermap share one locked setter.
  const method map_set = as_method(Locked<jit_tz_orvane_map_set>::call);
  const method readonly = as_method(jit_tz_orvane_readonly_set);
  // Every attribute added before the matching clear goes into this inspector category.
  CLASS_STICKY_CATEGORY(c, 0, "Kinect Visual");
  // Six modes, 0..5; mode 3 (UYVY) makes open fail unless colortype is char.
  AttrBuilder("colormap", _jit_sym_atom_long, 1, kSettable, as_method(Locked<jit_tz_orvane_colormap_set>::call), TZ_FIELD(colormap))
      .label("colormap output")
      .style("enumindex", "off ARGB \"ARGB (legacy)\" UYVY RGB \"RGBA (OpenGL)\"")
      .clip(0, 5)
      .flag("basic")
      .add_to(c);
  AttrBuilder("depthmap", _jit_sym_atom_long, 1, kSettable, map_set, TZ_FIELD(depthmap))
      .label("depthmap output")
      .style("onoff")
      .clip(0, 1)
      .flag("basic")
      .add_to(c);
  AttrBuilder("depthmapres", _jit_sym_char, 1, kReadOnly, readonly, TZ_FIELD(depthmapres))
      .label("depthmap resolution")
      .style("enumindex", kResolutionEnum)
      .clip(3, 4)
      .add_to(c);
  // This list has one more unsupported entry, so its two real resolutions sit at 4 and 5 instead
  // of 3 and 4; the object starts at 5.
  AttrBuilder("colormapres", _jit_sym_char, 1, kReadOnly, readonly, TZ_FIELD(colormapres))
      .label("colormap resolution")
      .style("enumindex",
             "\"80x60 (not supported)\" \"320x240 (not supported)\" \"640x480 (not supported)\" "
             "\"1280x960 (not supported)\" 512x424 1920x1080")
      .clip(4, 5)
      .add_to(c);
  AttrBuilder("colortype", _jit_sym_symbol, 1, kSettable, as_method(Locked<jit_tz_orvane_colortype_set>::call),
              TZ_FIELD(colortype))
      .label("colormap matrix type")
      .style("enum", "char float32")
      .add_to(c);
  AttrBuilder("irmap", _jit_sym_atom_long, 1, kSettable, map_set, TZ_FIELD(irmap))
      .label("irmap output")
      .style("enumindex", "off on \"average exposure\"")
      .clip(0, 2)
      .add_to(c);
  AttrBuilder("playermap", _jit_sym_atom_long, 1, kSettable, map_set, TZ_FIELD(playermap))
      .label("playermap output")
      .style("onoff")
      .clip(0, 1)
      .add_to(c);
  AttrBuilder("irmapres", _jit_sym_char, 1, kReadOnly, readonly, TZ_FIELD(irmapres))
      .label("irmap resolution")
      .style("enumindex", kResolutionEnum)
      .clip(3, 4)
      .add_to(c);
  AttrBuilder("type", _jit_sym_symbol, 1, kSettable, as_method(Locked<jit_tz_orvane_type_set>::call), TZ_FIELD(type))
      .label("depthmap matrix type")
      .style("enum", "long float32 float64")
      .add_to(c);
  AttrBuilder("irtype", _jit_sym_symbol, 1, kSettable, as_method(Locked<jit_tz_orvane_irtype_set>::call), TZ_FIELD(irtype))
      .label("irmap matrix type")
      .style("enum", "char long float32 float64")
      .add_to(c);
  // 0 is off, 1 gives three planes per point (xyz), 2 gives four (xyzw).
  AttrBuilder("pointcloud", _jit_sym_atom_long, 1, kSettable, as_method(Locked<jit_tz_orvane_pointcloud_set>::call),
              TZ_FIELD(pointcloud))
      .label("pointcloud output")
      .style("enumindex", "off xyz xyzw")
      .clip(0, 2)
      .add_to(c);
  CLASS_STICKY_CATEGORY_CLEAR(c);
}

// Sensor readings: all are read-only, with no style or clip, and are written only by the object's
// own code.
void add_physical_attributes(t_class* c) {
  const method readonly = as_method(jit_tz_orvane_readonly_set);
  // What the sensor reports; read-only, each with its label only.
  struct Reading {
    const char* name;
    t_symbol* type;
    long count;
    size_t offset;
    const char* label;
  };
  // All are float32 arrays except elevation, a single long; for example, floor holds a point and a
  // normal, six floats.
  const Reading readings[] = {
      {"floor", _jit_sym_float32, 6, TZ_FIELD(floor), "floor plane as point and normal (x,y,z,nx,ny,nz)"},
      {"accel", _jit_sym_float32, 4, TZ_FIELD(accel), "acceleration in gravity units (x, y, z, w)"},
      {"depthfov", _jit_sym_float32, 3, TZ_FIELD(depthfov), "depth camera field of view (horz vert diag)"},
      {"colorfov", _jit_sym_float32, 3, TZ_FIELD(colorfov), "color camera field of view (horz vert diag)"},
      {"colorfocal", _jit_sym_float32, 1, TZ_FIELD(colorfocal), "color camera focal length in pixels"},
      {"depthfocal", _jit_sym_float32, 1, TZ_FIELD(depthfocal), "depth camera focal length in pixels"},
      {"depthintrinsics", _jit_sym_float32, 7, TZ_FIELD(depthintrinsics),
       "depth camera intrinsics (fx fy cx cy k1 k2 k3)"},
      {"elevation", _jit_sym_long, 1, TZ_FIELD(elevation), "elevation tilt of Kinect"},
  };
  CLASS_STICKY_CATEGORY(c, 0, "Kinect Physical");
  for (const Reading& r : readings)
    AttrBuilder(r.name, r.type, r.count, kReadOnly, readonly, r.offset).label(r.label).add_to(c);
  CLASS_STICKY_CATEGORY_CLEAR(c);
}

// User adjustments: player filtering, units, flipping, rotation, world placement, the anim
// binding, ir gamma, alignment, depth visibility and joint smoothing.
void add_adjustment_attributes(t_class* c) {
  t_symbol* hostfloat = host_float_type();
  CLASS_STICKY_CATEGORY(c, 0, "Kinect Visual Adjustment");
  // Setting bit 2 (color) makes open fail while align is 0.
  AttrBuilder("depthonlyplayers", _jit_sym_atom_long, 1, kSettable, as_method(Locked<jit_tz_orvane_depthonlyplayers_set>::call),
              TZ_FIELD(depthonlyplayers))
      .label("filter by player indices")
      .style("enumindex", kPlayerFilterEnum)
      .clip(0, 15)
      .add_to(c);
  // Unlike the output switches, distmeter is a plain long rather than an atom_long.
  AttrBuilder("distmeter", _jit_sym_long, 1, kSettable, as_method(Locked<jit_tz_orvane_distmeter_set>::call), TZ_FIELD(distmeter))
      .label("distance measured in meters (mm=false)")
      .style("onoff")
      .clip(0, 1)
      .add_to(c);
  AttrBuilder("flipx", _jit_sym_long, 1, kSettable, as_method(Locked<jit_tz_orvane_flipx_set>::call), TZ_FIELD(flipx))
      .label("flip/negate X values?")
      .style("onoff")
      .clip(0, 1)
      .add_to(c);
  AttrBuilder("rotatemethod", _jit_sym_long, 1, kSettable, as_method(Locked<jit_tz_orvane_rotatemethod_set>::call),
              TZ_FIELD(rotatemethod))
      .label("rotate method for coordinates")
      .style("enumindex", "none elevation gravity")
      .clip(0, 2)
      .add_to(c);
  // The placement in the world: vectors of the host's float, each with its
  // label; the mirrored parent placement is set by the external only.
  struct Placement {
    const char* name;
    long count;
    long flags;
    method setter;
    size_t offset;
    const char* label;
    bool invisible;
  };
  // translate is a second, invisible name for the position field, so both names read and write one
  // vector. The three parent entries are kHidden and invisible; the anim notify mirrors values
  // into them.
  const Placement placements[] = {
      {"position", 3, kSettable, as_method(Locked<jit_tz_orvane_position_set>::call), TZ_FIELD(position),
       "position/translate of kinect from origin", false},
      {"translate", 3, kSettable, as_method(Locked<jit_tz_orvane_translate_set>::call), TZ_FIELD(position),
       "position/translate of kinect from origin", true},
      {"scale", 3, kSettable, as_method(Locked<jit_tz_orvane_scale_set>::call), TZ_FIELD(scale), "scale (xyz)", false},
      {"rotate", 4, kSettable, as_method(Locked<jit_tz_orvane_rotate_set>::call), TZ_FIELD(rotate),
       "rotate angle+axis (axyz)", false},
      {"rotatexyz", 3, kSettable, as_method(Locked<jit_tz_orvane_rotatexyz_set>::call), TZ_FIELD(rotatexyz),
       "rotatexyz euler angles (order of rotation is yzx)", false},
      {"quat", 4, kSettable, as_method(Locked<jit_tz_orvane_quat_set>::call), TZ_FIELD(quat), "quaternion (ijkw)",
       false},
      {"parentquat", 4, kHidden, as_method(Locked<jit_tz_orvane_parentquat_set>::call), TZ_FIELD(parentquat),
       "parent quaternion (ijkw)", true},
      {"parentscale", 3, kHidden, as_method(Locked<jit_tz_orvane_parentscale_set>::call), TZ_FIELD(parentscale),
       "parent scale (xyz)", true},
      {"parentpos", 3, kHidden, as_method(Locked<jit_tz_orvane_parentpos_set>::call), TZ_FIELD(parentpos),
       "parent position/translate", true},
  };
  // Built in a loop rather than a chain because the invisible flag depends on each entry.
  for (const Placement& p : placements) {
    AttrBuilder attr(p.name, hostfloat, p.count, p.flags, p.setter, p.offset);
    attr.label(p.label);
    if (p.invisible) attr.flag("invisible");
    attr.add_to(c);
  }
  // Names the animation object whose placement changes jit_tz_orvane_notify mirrors; the object
  // starts it at _jit_sym_nothing.
  AttrBuilder("anim", _jit_sym_symbol, 1, kSettable, as_method(Locked<jit_tz_orvane_anim_set>::call), TZ_FIELD(anim))
      .label("anim")
      .add_to(c);
  // Clipped below at FLT_MIN, so a gamma of zero or less becomes the smallest positive normal
  // float.
  AttrBuilder("irgamma", _jit_sym_float32, 1, kSettable, as_method(Locked<jit_tz_orvane_irgamma_set>::call), TZ_FIELD(irgamma))
      .label("ir gamma")
      .clip(FLT_MIN, FLT_MAX)
      .add_to(c);
  // 0 means none, 1 color to depth, 2 depth to color.
  AttrBuilder("align", _jit_sym_char, 1, kSettable, as_method(Locked<jit_tz_orvane_align_set>::call), TZ_FIELD(align))
      .label("align color, depth, skeleton frames")
      .style("enumindex", "none \"color -> depth\" \"depth -> color\"")
      .clip(0, 2)
      .add_to(c);
  // Clipped to 0..8000; the object starts it at 50.
  AttrBuilder("depthvis", _jit_sym_long, 1, kSettable, as_method(Locked<jit_tz_orvane_depthvis_set>::call), TZ_FIELD(depthvis))
      .label("depth visibility threshold")
      .clip(0, 8000)
      .add_to(c);
  // Five unclipped float32 values in the order of the label; open passes them in this order to
  // each joint filter's Init.
  AttrBuilder("smoothing", _jit_sym_float32, 5, kSettable, as_method(Locked<jit_tz_orvane_smoothing_set>::call),
              TZ_FIELD(smoothing))
      .label("smoothing parameters: smoothing, correction, prediction, jit radius, max dev radius")
      .add_to(c);
  CLASS_STICKY_CATEGORY_CLEAR(c);
}

// Fills the g_sym_ globals that the object's notices to its wrapper use, such as the focal and
// intrinsics notices after a coordinate-map load.
void cache_attribute_symbols() {
  g_sym_colormapres = gensym("colormapres");
  g_sym_depthmapres = gensym("depthmapres");
  g_sym_irmapres = gensym("irmapres");
  g_sym_colorfocal = gensym("colorfocal");
  g_sym_depthfocal = gensym("depthfocal");
  g_sym_depthintrinsics = gensym("depthintrinsics");
  g_sym_translate = gensym("translate");
  g_sym_parentpos = gensym("parentpos");
  g_sym_parentscale = gensym("parentscale");
  g_sym_parentquat = gensym("parentquat");
  g_sym_worldtransform = gensym("worldtransform");
}

}  // namespace

// Builds the class in this order: create it, add the mop, methods and attributes, cache the
// symbols, fill the color tables, then register. An error is returned only when jit_class_new
// fails.
t_jit_err jit_tz_orvane_init() {
  // Falls back to the literal class name when the shared symbol has not been set.
  _jit_tz_orvane_class = jit_class_new(g_sym_tz_orvane ? g_sym_tz_orvane->s_name : "tz_orvane",
                                       as_method(jit_tz_orvane_new), as_method(jit_tz_orvane_free),
                                       static_cast<long>(sizeof(t_jit_tz_orvane)), A_OBJ, 0);
  if (!_jit_tz_orvane_class) return JIT_ERR_INVALID_OBJECT;
  t_class* c = _jit_tz_orvane_class;

  // No matrix inputs; the wrapper adds four or five outputs.
  void* mop = jit_object_new(_jit_sym_jit_mop, 0, -1);
  // Without a mop, the class is still built and registered, only without the adornment.
  if (mop) jit_class_addadornment(c, static_cast<t_jit_object*>(mop));

  // A_CANT: the wrapper calls matrix_calc directly; it cannot be sent as a message.
  jit_class_addmethod(c, as_method(jit_tz_orvane_matrix_calc), "matrix_calc", A_CANT, 0);
  // pixeltoskel and depthtoskel are two message names for one handler. Each coordinate query is
  // deferred at low priority and wrapped by Locked.
  jit_class_addmethod(c, as_method(Locked<jit_tz_orvane_pixeltoskel>::call), "pixeltoskel", A_DEFER_LOW, 0);
  jit_class_addmethod(c, as_method(Locked<jit_tz_orvane_pixeltoskel>::call), "depthtoskel", A_DEFER_LOW, 0);
  jit_class_addmethod(c, as_method(Locked<jit_tz_orvane_depthtocolor>::call), "depthtocolor", A_DEFER_LOW, 0);
  jit_class_addmethod(c, as_method(Locked<jit_tz_orvane_skeltodepth>::call), "skeltodepth", A_DEFER_LOW, 0);
  jit_class_addmethod(c, as_method(Locked<jit_tz_orvane_skeltocolor>::call), "skeltocolor", A_DEFER_LOW, 0);
  // Called directly with A_CANT when an attached object reports a change; the handler mirrors
  // placement attributes.
  jit_class_addmethod(c, as_method(Locked<jit_tz_orvane_notify>::call), "notify", A_CANT, 0);

  add_visual_attributes(c);
  add_physical_attributes(c);
  add_adjustment_attributes(c);

  // Cached before registration, so the symbols exist before any object can send a notice.
  cache_attribute_symbols();

  // The integer and float color tables are filled and color_select_machine_path runs before the
  // class is registered, so no object exists before they are ready.
  jit_tz_orvane_init_int_color_tables();
  jit_tz_orvane_init_float_color_tables();
  color_select_machine_path();

  jit_class_register(c);
  return JIT_ERR_NONE;
}

#undef TZ_FIELD
