// Registration of the Max class "tz.orvane": a matrix operator wrapped
// around the Jitter class, with the wrapper's own attributes and methods.
#include <cstddef>
#include <string>

#include "common/symbols.h"
#include "object/class_registration.h"
#include "object/jit_tz_orvane.h"
#include "object/locked_handler.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tracking/face_attributes.h"

// Builds and registers the "tz.orvane" box class: a Jitter matrix-operator wrapper whose extra
// attributes come from a declarative table and whose methods are mostly routed through a lock
// wrapper. Each AttributeSpec row passes through add_attribute, which picks a scalar or
// fixed-array attribute, sets its access flags via flags_for, and attaches clip, style, enum
// labels, label, category and the basic flag. The registration function wraps the Jitter class
// first, then adds the table, the standard wrappers and the methods, and publishes the class
// pointer last. max_jit_tz_orvane_new reads that pointer, so boxes can be created only after
// registration succeeds.
t_class* max_jit_tz_orvane_class = nullptr;

namespace {

// The Max class handles these standard messages itself; type, clear and
// notify stay with the matrix operator.
constexpr long kOwnedMopMessages = MAX_JIT_MOP_FLAGS_OWN_JIT_MATRIX | MAX_JIT_MOP_FLAGS_OWN_BANG |
                                   MAX_JIT_MOP_FLAGS_OWN_OUTPUTMATRIX | MAX_JIT_MOP_FLAGS_OWN_NAME |
                                   MAX_JIT_MOP_FLAGS_OWN_DIM | MAX_JIT_MOP_FLAGS_OWN_PLANECOUNT |
                                   MAX_JIT_MOP_FLAGS_OWN_ADAPT | MAX_JIT_MOP_FLAGS_OWN_OUTPUTMODE;
// Pins the combined flag value, so that adding or dropping a flag above fails to compile until
// this check is updated too.
static_assert(kOwnedMopMessages == 0x66F, "owned standard messages");

// Queries and settings run on the main thread at low priority; a pending
// setting gives way to a newer one.
constexpr long kDeferredFlags = ATTR_GET_DEFER_LOW | ATTR_SET_USURP_LOW;
// flags_for maps this to host flags. ReadOnly and UserReadOnly differ only in which opaque flag is
// added.
enum class Access { Settable, ReadOnly, UserReadOnly };

// Inspector category names; several attributes share each one, and add_text_attr quotes them so
// the blanks survive.
constexpr const char* kVisual = "Kinect Visual";
constexpr const char* kFace = "Kinect Face and Gesture Tracking";
constexpr const char* kPhysical = "Kinect Physical";
constexpr const char* kAdjustment = "Kinect Visual Adjustment";
constexpr const char* kRegistration = "Kinect Registration";
constexpr const char* kAudio = "Kinect Audio and Speech";

// One row per wrapper attribute. add_attribute turns each row into a host attribute, and the table
// order is the order of registration.
struct AttributeSpec {
  const char* name;
  const char* category;
  const char* label;
  const char* type;
  long count;  // 1: a single value, else a fixed-length array
  // Byte offset into t_max_jit_tz_orvane, taken with FIELD. It is 0 for the version rows, whose
  // getters supply the value.
  long offset;
  Access access;
  method setter;  // null: the host's own
  method getter;  // null: the host's own
  const char* style;     // "onoff", "enumindex" or null
  const char* enumvals;  // labels in value order, for "enumindex"
  // When set, both bounds are enforced on every write. For example, posconfidence clips 0.2 to 0.5
  // and 1.3 to 1.0.
  bool clip;
  double min, max;
  // Only the skeleton row sets this.
  bool basic;
};

// Used both for attribute offsets and for the obex slot passed to max_jit_class_obex_setup.
#define FIELD(f) static_cast<long>(offsetof(t_max_jit_tz_orvane, f))
// Through a plain function type, so the host can take any callback shape.
#define FN(f) reinterpret_cast<method>(reinterpret_cast<void (*)()>(f))

// Setters and main-thread methods run under the box's lock.
#define LOCKED(f) FN(Locked<f>::call)

// The setter shared by most settable rows. Rows with a null setter use the host's own setter and
// so take no lock.
const method kGeneric = LOCKED(max_jit_tz_orvane_attr_set);
// Paired with every ReadOnly and UserReadOnly row.
const method kReadOnlySetter = FN(jit_tz_orvane_readonly_set);

// An enumindex value is the index into its enumvals list. For skeleton, 2 selects "joints +
// orientation", and the clip range 0..2 matches the three labels. The hardware row clips to 3..3,
// so any write stores 3.
const AttributeSpec kAttributes[] = {
    {"skeleton", kVisual, "skeleton output", "char", 1, FIELD(skeleton), Access::Settable, kGeneric, nullptr,
     "enumindex", "off joints \"joints + orientation\"", true, 0, 2, true},
    {"skelcolor", kVisual, "skeleton in colorspace output", "char", 1, FIELD(skelcolor), Access::Settable, kGeneric,
     nullptr, "enumindex", "off joints", true, 0, 1, false},
    {"skeldepth", kVisual, "skeleton in depthspace output", "char", 1, FIELD(skeldepth), Access::Settable, kGeneric,
     nullptr, "enumindex", "off joints", true, 0, 1, false},
    {"bodyprop", kVisual, "body properties output", "char", 1, FIELD(bodyprop), Access::Settable, kGeneric, nullptr,
     "onoff", nullptr, true, 0, 1, false},
    {"faces", kFace, "face tracking", "char", 1, FIELD(faces), Access::Settable, LOCKED(max_jit_tz_orvane_faces_set),
     nullptr, "onoff", nullptr, true, 0, 1, false},
    {"faceprop", kFace, "face properties output", "char", 1, FIELD(faceprop), Access::Settable, kGeneric, nullptr,
     "onoff", nullptr, true, 0, 1, false},
    {"face2dpoints", kFace, "face 2D points output", "char", 1, FIELD(face2dpoints), Access::Settable,
     LOCKED(max_jit_tz_orvane_face2dpoints_set), nullptr, "enumindex",
     "off \"v1 hidef (not supported)\" \"v2 basic\" \"v2 hidef\"", true, 0, 3, false},
    {"facesuau", kFace, "face shape/animation units", "char", 1, FIELD(facesuau), Access::Settable,
     LOCKED(max_jit_tz_orvane_facesuau_set), nullptr, "enumindex", "off \"v1 suau (not supported)\" \"v2 suau\"", true,
     0, 2, false},
    {"facesuausmooth", kFace,
     "face shape/anim units smoothing: smoothing, correction, prediction, jit radius, max dev radius", "float32", 5,
     FIELD(facesuausmooth), Access::Settable, LOCKED(max_jit_tz_orvane_facesuausmooth_set), nullptr, nullptr, nullptr,
     false, 0, 0, false},
    {"facecolors", kFace, "face hair/skin color output", "char", 1, FIELD(facecolors), Access::Settable, kGeneric,
     nullptr, "onoff", nullptr, true, 0, 1, false},
    {"face3dmodel", kFace, "face 3D model output", "char", 1, FIELD(face3dmodel), Access::Settable,
     LOCKED(max_jit_tz_orvane_face3dmodel_set), nullptr, "enumindex",
     "off \"v1 triangles (not supported)\" \"v1 vertices+indices (not supported)\" \"v2 triangles\" "
     "\"v2 vertices+indices\" \"v1 triangle matrix (not supported)\" \"v1 vert+ind matrices (not supported)\" "
     "\"v2 triangle matrix\" \"v2 vert+ind matrices\"",
     true, 0, 8, false},
    {"flooronbang", kPhysical, "floor plane output on bang", "char", 1, FIELD(flooronbang), Access::Settable, nullptr,
     nullptr, "onoff", nullptr, true, 0, 1, false},
    {"skeletonformat", kAdjustment, "skeleton message format", "char", 1, FIELD(skeletonformat), Access::Settable,
     LOCKED(max_jit_tz_orvane_skeletonformat_set), nullptr, "enumindex", "OSC \"route (Max native)\"", true, 0, 1, false},
    {"posconfidence", kAdjustment, "confidence requirement for joints, body, hand, face", "float32", 1,
     FIELD(posconfidence), Access::Settable, nullptr, nullptr, nullptr, nullptr, true, 0.5, 1.0, false},
    {"verbose", kPhysical, "verbose debug messages", "char", 1, FIELD(verbose), Access::Settable, nullptr, nullptr,
     "onoff", nullptr, true, 0, 1, false},
    {"idkinect", kPhysical, "id for Kinect", "symbol", 1, FIELD(idkinect), Access::Settable,
     LOCKED(max_jit_tz_orvane_idkinect_set), nullptr, nullptr, nullptr, false, 0, 0, false},
    {"unique", kVisual, "unique matrix filter; only new/unique matrix output", "char", 1, FIELD(unique),
     Access::Settable, nullptr, nullptr, "onoff", nullptr, true, 0, 1, false},
    {"orientformat", kAdjustment, "skeleton joint orientation format", "char", 1, FIELD(orientformat),
     Access::Settable, nullptr, nullptr, "enumindex",
     "\"quaternion hierarchical\" \"quaternion absolute\" \"matrix hierarchical\" \"matrix absolute\"", true, 0, 3,
     false},
    {"hardware", kRegistration, "hardware type of Kinect", "char", 1, FIELD(hardware), Access::ReadOnly, kReadOnlySetter,
     nullptr, "enumindex", "unknown \"xbox v1\" \"windows v1\" \"windows v2\"", true, 3, 3, false},
    {"gravrot", kPhysical, "gravity rotation (a,x,y,z) output on bang", "char", 1, FIELD(gravrot), Access::Settable,
     nullptr, nullptr, "onoff", nullptr, true, 0, 1, false},
    {"imageuntwist", kPhysical, "image (depth, color, ir) untwist output on bang", "char", 1, FIELD(imageuntwist),
     Access::Settable, nullptr, nullptr, "onoff", nullptr, true, 0, 1, false},
    {"soundinfooutput", kAudio, "sound source info output", "char", 1, FIELD(soundinfooutput), Access::Settable,
     kGeneric, nullptr, "enumindex", "off attribute \"on bang + attribute\"", true, 0, 2, false},
    {"soundinfo", kAudio, "sound source info: energy, angle, confidence of angle", "float32", 3, FIELD(soundinfo),
     Access::ReadOnly, kReadOnlySetter, nullptr, nullptr, nullptr, false, 0, 0, false},
    {"speech", kAudio, "speech recognition", "char", 1, FIELD(speech), Access::Settable, kGeneric, nullptr,
     "enumindex", "off recognition recognition+interference", true, 0, 2, false},
    {"speechlocale", kAudio, "speech locale (RFC 4646)", "symbol", 1, FIELD(speechlocale), Access::Settable, kGeneric,
     nullptr, nullptr, nullptr, false, 0, 0, false},
    {"speechadapt", kAudio, "speech adapt/learn", "char", 1, FIELD(speechadapt), Access::Settable, kGeneric, nullptr,
     "onoff", nullptr, true, 0, 1, false},
    {"grammarfile", kAudio, "speech grammar filepath", "symbol", 1, FIELD(grammarfile), Access::Settable, kGeneric,
     nullptr, nullptr, nullptr, false, 0, 0, false},
    {"speechconf", kAudio, "speech confidence filter", "char", 1, FIELD(speechconf), Access::Settable,
     LOCKED(max_jit_tz_orvane_speechconf_set), nullptr, "enumindex", "\"no filter\" normal high", true, 0, 2, false},
    {"silenceprecise", kAudio, "silence (ms) at end of precise grammar", "long", 1, FIELD(silenceprecise),
     Access::Settable, kGeneric, nullptr, nullptr, nullptr, true, 1, 10000, false},
    {"silencevague", kAudio, "silence (ms) at end of vague grammar", "long", 1, FIELD(silencevague),
     Access::Settable, kGeneric, nullptr, nullptr, nullptr, true, 1, 10000, false},
    // The version words have no field: their getters read the load-time values.
    {"facedll", kRegistration, "face dll version", "long", 4, 0, Access::UserReadOnly, kReadOnlySetter,
     FN(max_jit_tz_orvane_facedll_get), nullptr, nullptr, false, 0, 0, false},
    {"kinectdll", kRegistration, "kinect dll version", "long", 4, 0, Access::UserReadOnly, kReadOnlySetter,
     FN(max_jit_tz_orvane_kinectdll_get), nullptr, nullptr, false, 0, 0, false},
    {"speechdll", kRegistration, "speech dll version", "long", 4, 0, Access::UserReadOnly, kReadOnlySetter,
     FN(max_jit_tz_orvane_speechdll_get), nullptr, nullptr, false, 0, 0, false},
    {"version", kRegistration, "version of tz.orvane", "long", 4, 0, Access::UserReadOnly, kReadOnlySetter,
     FN(max_jit_tz_orvane_version_get), nullptr, nullptr, false, 0, 0, false},
};

// Every access level keeps the low-priority deferral flags; the read-only levels add one opaque
// flag on top.
long flags_for(Access access) {
  switch (access) {
    case Access::ReadOnly:
      return kDeferredFlags | ATTR_SET_OPAQUE;
    case Access::UserReadOnly:
      return kDeferredFlags | ATTR_SET_OPAQUE_USER;
    case Access::Settable:
      break;
  }
  // Settable rows, and any value outside the switch, fall through to the deferral flags alone.
  return kDeferredFlags;
}

// Quoted, so that a label with blanks stays one symbol.
void add_text_attr(t_object* attr, const char* name, const char* text) {
  // Without the quotes, object_addattr_parse would split "skeleton output" into two atoms.
  const std::string quoted = std::string("\"") + text + "\"";
  object_addattr_parse(attr, name, _sym_symbol, 0, quoted.c_str());
}

// A row whose attribute cannot be created is skipped, and registration goes on with the remaining
// rows.
void add_attribute(t_class* c, const AttributeSpec& spec) {
  t_symbol* type = gensym(spec.type);
  const long flags = flags_for(spec.access);
  // A count of 1 gives a scalar attribute. Any other count gives a fixed-length array with no size
  // field (the 0 argument), such as facesuausmooth with 5 floats or the version rows with 4 longs.
  t_object* attr = spec.count == 1
                       ? attr_offset_new(spec.name, type, flags, spec.getter, spec.setter, spec.offset)
                       : attr_offset_array_new(spec.name, type, spec.count, flags, spec.getter, spec.setter, 0,
                                               spec.offset);
  if (!attr) return;
  // The two 1 arguments turn on both the minimum and the maximum clip.
  if (spec.clip) attr_addfilter_clip(attr, spec.min, spec.max, 1, 1);
  if (spec.style) add_text_attr(attr, "style", spec.style);
  // Parsed as atoms rather than quoted, so each quoted label inside the list stays one atom. That
  // keeps the list index in step with the value.
  if (spec.enumvals) object_addattr_parse(attr, "enumvals", _sym_atom, 0, spec.enumvals);
  add_text_attr(attr, "label", spec.label);
  add_text_attr(attr, "category", spec.category);
  // Marks the attribute as basic; only rows with basic set get this.
  if (spec.basic) object_addattr_parse(attr, "basic", _sym_long, 0, "1");
  // Attaches the attribute through the Jitter wrapper, which stores it in the class's obex-based
  // attribute list.
  max_jit_class_addattr(c, attr);
}

}  // namespace

// Must run once, before any box is created. The class pointer stays null if class_new fails.
void max_jit_tz_orvane_register_class() {
  t_class* c = class_new("tz.orvane", FN(max_jit_tz_orvane_new), FN(max_jit_tz_orvane_free),
                         static_cast<long>(sizeof(t_max_jit_tz_orvane)), nullptr, A_GIMME, 0);
  if (!c) return;
  // Reserves the obex slot inside the record. The wrapper attribute and mop calls below depend on
  // it.
  max_jit_class_obex_setup(c, FIELD(obex));

  // The Jitter class is looked up by the shared symbol, so it must already be registered under
  // that name.
  void* jclass = jit_class_findbyname(g_sym_tz_orvane);
  // Wraps the matrix-operator messages, except the ones listed in kOwnedMopMessages, which this
  // class implements itself.
  max_jit_class_mop_wrap(c, jclass, kOwnedMopMessages);
  // The wrapper's own attributes are added before the Jitter class's standard attributes and
  // methods are wrapped in.
  for (const AttributeSpec& spec : kAttributes) add_attribute(c, spec);
  max_jit_class_wrap_standard(c, jclass, 0);

  // bang is bound directly, without the lock wrapper and without deferral, unlike the methods
  // below.
  class_addmethod(c, FN(max_jit_tz_orvane_bang), "bang", 0);
  // A_USURP_LOW defers these to the main thread at low priority. A newer pending call of the same
  // method replaces the older one.
  class_addmethod(c, LOCKED(max_jit_tz_orvane_outputmatrix), "outputmatrix", A_USURP_LOW, 0);
  class_addmethod(c, LOCKED(max_jit_tz_orvane_open), "open", A_USURP_LOW, 0);
  // read is an alias that calls the same locked open function as open.
  class_addmethod(c, LOCKED(max_jit_tz_orvane_open), "read", A_USURP_LOW, 0);
  class_addmethod(c, LOCKED(max_jit_tz_orvane_close), "close", A_USURP_LOW, 0);
  class_addmethod(c, LOCKED(max_jit_tz_orvane_getusbidlist), "getusbidlist", A_USURP_LOW, 0);
  // A_CANT keeps assist callable by the host but not as a message from a patch.
  class_addmethod(c, FN(max_jit_tz_orvane_assist), "assist", A_CANT, 0);

  // The face runtime mutex is created before the class becomes visible, so it exists before any
  // box can be created.
  create_face_dll_mutex();
  class_register(CLASS_BOX, c);
  // Published only after every step has succeeded, so a half-registered class is never visible.
  max_jit_tz_orvane_class = c;
}

#undef LOCKED
#undef FN
#undef FIELD
