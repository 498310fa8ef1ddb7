/*
 * Resets face records in place and holds the table of model vertices behind the high-definition
 * points.
 */
#include "tracking/face_records.h"

#include <cstring>

const uint32_t kHdFacePointIndices[kHdFacePointCount] = {
    210, 469, 241, 1104, 843, 1117, 731, 1090, 346, 140, 222, 803, 758, 849, 91, 687, 19, 1072,
    10,  8,   18,  14,   156, 783, 24,  151,  772, 28,  412, 933, 458, 674, 4,   1307, 1327};

void clear_face_basic_record(FaceBasicRecord& record) {
  std::memset(&record, 0, sizeof record);
  record.scale = 1.0f;
}

void reset_face_hd_record(FaceHdRecord& record) {
  // The memset would null the owner's vertex buffer and count, so both are saved first and
  // restored after it.
  CameraSpacePoint* vertices = record.vertices;
  const uint32_t vertexcount = record.vertexcount;
  std::memset(&record, 0, sizeof record);
  record.collectionstatus = 1;
  record.capturestatus = 1;
  record.scale = 1.0f;
  record.vertices = vertices;
  record.vertexcount = vertexcount;
}
