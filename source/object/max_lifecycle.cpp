// Creation and destruction of a tz.orvane box.
#include <cstddef>
#include <cstring>
#include <new>

#include "common/symbols.h"
#include "frames/kinect2_collection.h"
#include "frames/output_matrices.h"
#include "object/jit_tz_orvane.h"
#include "object/box_lock.h"
#include "object/max_jit_tz_orvane.h"

// Builds and tears down a tz.orvane box. Creation allocates the record, clears it, creates its
// lock and the Jitter object, adds the outlets and matrix outputs, and prepares the face runtime
// search. It then sets defaults, applies attribute arguments, and finally takes a reference on the
// process-wide sensor holder. Any failure before that last step unwinds through abandon or an
// inline cleanup and returns null. Freeing closes the box, drops the holder reference, and
// releases everything else in the reverse of creation order.
bool g_faceDllAvailable = false;
Kinect2Collection* g_sensorCollection = nullptr;

namespace {

// The fixed matrix outputs; a gldepth argument adds a fifth.
constexpr long kMatrixOutputs = 4;

// Only the leading arguments are scanned, the ones before the first attribute. For "gldepth
// @skeleton 1", count is 1 and the check matches.
bool has_gldepth_argument(long count, const t_atom* argv) {
  for (long i = 0; i < count; ++i)
    if (atom_gettype(&argv[i]) == A_SYM && atom_getsym(&argv[i]) == g_sym_gldepth) return true;
  return false;
}

// Gives up a half-built object without a word.
void* abandon(t_max_jit_tz_orvane* x, bool mopMade) {
  if (mopMade) max_jit_mop_free(x);
  jit_object_free(x->jitob);
  x->jitob = nullptr;
  box_lock_destroy(x);
  max_jit_object_free(x);
  return nullptr;
}

// The first box creates the holder and every later box adds a reference. If allocation fails,
// collection stays null, and free's null check skips the release.
void take_sensor_holder(t_max_jit_tz_orvane* x) {
  if (g_sensorCollection) {
    g_sensorCollection->AddRef();
  } else {
    // Without memory the box still works; only the sensor stays out of reach.
    g_sensorCollection = new (std::nothrow) Kinect2Collection();
  }
  x->collection = g_sensorCollection;
}

}  // namespace

void* max_jit_tz_orvane_new(t_symbol* s, long argc, t_atom* argv) {
  // A negative count or a missing argument array is treated as no arguments.
  if (argc < 0 || (argc > 0 && !argv)) argc = 0;
  const long leading = max_jit_attr_args_offset(argc, argv);
  const bool gldepth = has_gldepth_argument(leading, argv);

  auto* x = static_cast<t_max_jit_tz_orvane*>(max_jit_object_alloc(max_jit_tz_orvane_class, g_sym_tz_orvane));
  if (!x) return nullptr;
  // Clears everything from mop to the end; ob and obex, already set by the allocation, are kept.
  const size_t firstCleared = offsetof(t_max_jit_tz_orvane, mop);
  std::memset(reinterpret_cast<char*>(x) + firstCleared, 0, sizeof(t_max_jit_tz_orvane) - firstCleared);
  // The lock exists before the Jitter object, so every failure path after this point can destroy
  // it.
  if (!box_lock_create(x)) {
    max_jit_object_free(x);
    return nullptr;
  }

  x->jitob = static_cast<t_jit_tz_orvane*>(jit_object_new(g_sym_tz_orvane, x));
  if (!x->jitob) {
    object_error(nullptr, "tz.orvane failed creating a new instance of itself");
    box_lock_destroy(x);
    max_jit_object_free(x);
    return nullptr;
  }
  max_jit_obex_jitob_set(x, x->jitob);

  // Outlets made later sit further left: dumpout is the rightmost.
  max_jit_obex_dumpout_set(x, outlet_new(x, nullptr));
  x->messageoutlet = outlet_new(x, nullptr);

  // Computed before the mop setup because max_jit_mop_variable_addoutputs needs the final count.
  const long outputs = gldepth ? kMatrixOutputs + 1 : kMatrixOutputs;
  max_jit_mop_setup(x);
  max_jit_mop_inputs(x);
  x->gldepth = gldepth;
  max_jit_mop_variable_addoutputs(x, outputs);
  max_jit_mop_outputs(x);

  x->mop = max_jit_obex_adornment_get(x, _jit_sym_jit_mop);
  if (!x->mop) return abandon(x, true);
  // Each output keeps its own type, planes and size.
  for (long i = 1; i <= outputs; ++i) jit_mop_output_nolink(x->mop, i);

  // Set before the rebuild so that the rebuilt outputs reflect the gldepth choice.
  if (gldepth) x->jitob->pointcloud = 2;
  if (!jit_tz_orvane_rebuild_outputs(x->jitob)) return abandon(x, true);

  // Runs on each creation; the probe can only set g_faceDllAvailable to true, never back to false.
  max_jit_tz_orvane_set_dll_directory(x);
  max_jit_tz_orvane_probe_face_runtime();

  // Set before max_jit_attr_args, so that attribute arguments override these defaults.
  x->hardware = 3;
  x->idkinect = _sym_nothing;
  x->posconfidence = 0.5f;
  x->speechlocale = gensym("en-us");
  x->speechadapt = 1;
  x->grammarfile = _sym_nothing;
  x->speechconf = 1;
  x->orientformat = 1;

  max_jit_attr_args(x, argc - leading, argv + leading);

  // Taken last, after every failure exit, so abandon never has a holder reference to release.
  take_sensor_holder(x);
  return x;
}

// Tears down in the reverse of creation order: holder, then mop, Jitter object, lock, and finally
// the record.
void max_jit_tz_orvane_free(t_max_jit_tz_orvane* x) {
  // Free closes as `close` does, answering on dumpout, then lets go of the holder.
  max_jit_tz_orvane_close(x);

  if (x->collection) {
    // A count of 0 means this was the last reference. Clearing the global makes the next creation
    // build a new holder.
    if (x->collection->Release() == 0) g_sensorCollection = nullptr;
    x->collection = nullptr;
  }

  max_jit_mop_free(x);
  jit_object_free(x->jitob);
  x->jitob = nullptr;
  box_lock_destroy(x);
  max_jit_object_free(x);
}
