// Gives back everything the wrapper side of open made, in the one order that
// close, free and a failed open share: workers first, then their buffers and
// matrices, the frame reader, the availability subscription and last the
// sensor.
#include "frames/kinect2_collection.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"

namespace {

template <typename T>
void free_block(T*& block) {
  sysmem_freeptr(block);
  block = nullptr;
}

void free_matrix(void*& matrix) {
  if (!matrix) return;
  jit_object_unregister(matrix);
  jit_object_free(matrix);
  matrix = nullptr;
}

void release_face_matrices(t_max_jit_tz_orvane* x) {
  if (x->facematrices) {
    // Counted from the block, which open sized by the body count.
    const long slots = sysmem_ptrsize(x->facematrices) / static_cast<long>(sizeof(void*));
    for (long i = 0; i < slots; ++i) free_matrix(x->facematrices[i]);
    free_block(x->facematrices);
  }
  free_block(x->facematrixnames);
  free_block(x->facematrixdata);
  free_matrix(x->indicesmatrix);
  x->indicesname = nullptr;
  x->indicesdata = nullptr;
}

}  // namespace

void max_jit_tz_orvane_release(t_max_jit_tz_orvane* x) {
  if (!x) return;
  if (x->audio) max_jit_tz_orvane_release_audio(x);
  free_block(x->soundbodyids);
  if (x->facetracker) max_jit_tz_orvane_release_facetracker(x);
  free_block(x->facebasic);
  if (x->facehd) {
    max_jit_tz_orvane_free_face_vertices(x);
    free_block(x->facehd);
  }
  free_block(x->faceindicesflip);
  free_block(x->faceindicesid);
  free_block(x->facescratch);
  free_block(x->atoms);
  release_face_matrices(x);

  if (IMultiSourceFrameReader* reader = x->framereader) {
    x->framereader = nullptr;
    reader->Release();
  }
  if (x->isavailablechanged) {
    if (x->sensor) x->sensor->UnsubscribeIsAvailableChanged(x->isavailablechanged);
    x->isavailablechanged = 0;
  }
  if (x->sensor) {
    if (x->collection) x->collection->ReleaseSensor(x->sensor);
    x->sensor = nullptr;
  }
  x->openstate = 0;
}
