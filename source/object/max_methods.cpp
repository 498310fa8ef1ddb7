// The wrapper's own messages: the sensor id list and the assist texts.
#include <cstdio>

#include "frames/kinect2_collection.h"
#include "object/max_jit_tz_orvane.h"

void max_jit_tz_orvane_getusbidlist(t_max_jit_tz_orvane* x) {
  int32_t count = 0;
  t_atom* ids = nullptr;
  // A missing collection or a failed query posts an error and sends nothing; `ids` is then still
  // null, so nothing is freed.
  if (!x->collection || FAILED(x->collection->GetSensorIds(&count, &ids))) {
    object_error(&x->ob, "Unable to query for attached Kinects");
    return;
  }
  // The list goes out under `usbidlist` even when `count` is 0; afterwards the caller owns the
  // block GetSensorIds filled and frees it.
  max_jit_obex_dumpout(x, gensym("usbidlist"), count, ids);
  sysmem_freeptr(ids);
}

void max_jit_tz_orvane_assist(t_max_jit_tz_orvane* x, void* box, long direction, long index, char* text) {
  if (!text) return;
  const char* assist = nullptr;
  if (direction == ASSIST_INLET) {
    assist = "(message) read, open, etc.";
  } else if (direction == ASSIST_OUTLET) {
    static const char* const kMatrixOutlets[] = {"(matrix) depthmap", "(matrix) colormap", "(matrix) irmap",
                                                 "(matrix) playermap",
                                                 "(matrix) OpenGL matrix of depthmap; a pointcloud"};
    // With `gldepth` the point-cloud outlet is the fifth matrix outlet, shifting the rest right:
    // on, index 5 is the message outlet and 6 dumpout; off, 4 and 5.
    const long matrixOutlets = x->gldepth ? 5 : 4;
    if (index >= 0 && index < matrixOutlets) {
      assist = kMatrixOutlets[index];
    } else if (index == matrixOutlets) {
      assist = "(message) OSC/route skeletons, sound info, faces, floor, etc.";
    } else if (index == matrixOutlets + 1) {
      assist = "(message) dumpout";
    }
  }
  // An index past dumpout leaves `assist` null and `text` untouched; longer texts are cut to
  // ASSIST_TEXT_MAX.
  if (assist) std::snprintf(text, ASSIST_TEXT_MAX, "%s", assist);
}
