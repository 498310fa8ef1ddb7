// Until the face worker exists no object holds one, so there are never unit
// filters to update.
#include "tracking/face_attributes.h"

HRESULT face_tracking_set_unit_smoothing(Kinect2FaceTracking* tracker, const float values[5]) {
  return tracker ? E_UNEXPECTED : S_OK;
}
