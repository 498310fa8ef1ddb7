// The face runtime's objects, as the calls that make them know them. Each
// maker returns the new object with one reference for the caller, or null
// when out of memory.
#pragma once

#include <cstdint>

#include "kinect/face.h"
#include "runtime.h"
#include "runtime_state.h"

namespace tzface {

IFaceFrameSource* make_face_source(IKinectSensor* sensor, uint64_t id, DWORD features);
IHighDefinitionFaceFrameSource* make_hd_source(IKinectSensor* sensor);
IFaceAlignment* make_alignment();
IFaceModel* make_model(float scale, const float* shapeunits, uint32_t haircolor, uint32_t skincolor);

// The newest frame of a reader at 30 frames per second of machine time:
// true with its time when it has not been handed out yet.
class FrameClock {
 public:
  bool next(uint64_t& frame_time_ms);

 private:
  int64_t last_ = -1;
};

// What a reader sees at the frame's time for a source bound to `id`.
struct Sighting {
  bool tracked = false;  // the id belongs to a tracked body then
  SlotTruth truth;
};
Sighting sight(uint64_t id, uint64_t time_ms);

}  // namespace tzface
