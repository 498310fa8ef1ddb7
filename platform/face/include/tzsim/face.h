// Control surface of the simulated face runtime (Kinect20.Face.dll), for
// tests and tzhost. The library that holds it stays loaded while the runtime
// file is loaded and unloaded, so faults, the ledger and the counts survive
// an unload; the external never includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tzsim/ledger.h"

#define TZSIM_FACE_API __attribute__((visibility("default")))

namespace tzsim {
namespace face {

// --- The face model ------------------------------------------------------
// One mesh of our own making for every face: a grid over the front of the
// head, kModelRows x kModelColumns vertices, two triangles per grid cell;
// the vertices the high-definition face points are sit at their features
// (eye corners, nose tip, mouth corners, chin, ...).
constexpr uint32_t kModelRows = 37;
constexpr uint32_t kModelColumns = 36;
constexpr uint32_t kVertexCount = kModelRows * kModelColumns;                  // 1332
constexpr uint32_t kTriangleCount = 2 * (kModelRows - 1) * (kModelColumns - 1);  // 2520
// A head turned further than this (degrees, either way) shows no face.
constexpr float kLostYawDegrees = 60.0f;
// Frames of a visible face a model builder needs before its collection is
// complete.
constexpr uint32_t kCollectionFrames = 30;

// --- Fault injection (as the sensor runtime's) ------------------------------
// Call names: the free functions ("CreateFaceFrameSource", ...) and
// "INTERFACE::METHOD" ("IFaceFrameReader::AcquireLatestFrame", ...).
TZSIM_FACE_API bool set_fault(const std::string& call, int32_t hr, int count = -1);
TZSIM_FACE_API bool set_null(const std::string& call, int count = -1);
TZSIM_FACE_API bool clear_fault(const std::string& call);
TZSIM_FACE_API void clear_faults();
TZSIM_FACE_API const std::vector<std::string>& call_names();
TZSIM_FACE_API bool is_call_name(const std::string& call);
TZSIM_FACE_API unsigned call_count(const std::string& call);

// --- Reference ledger --------------------------------------------------------
using LedgerObject = tzsim::LedgerObject;
TZSIM_FACE_API int64_t outstanding_references();
TZSIM_FACE_API size_t live_objects();
TZSIM_FACE_API std::vector<LedgerObject> ledger_live();
TZSIM_FACE_API bool ledger_lookup(const void* interface_pointer, LedgerObject& out);
// Misuse seen: late calls and releases, and the runtime file unloaded while
// its objects were still held.
TZSIM_FACE_API std::vector<std::string> ledger_problems();

// --- The runtime file --------------------------------------------------------
// How often the runtime file was loaded (its code mapped) and unloaded.
TZSIM_FACE_API unsigned load_count();
TZSIM_FACE_API unsigned unload_count();
TZSIM_FACE_API bool loaded();
// The file name the runtime was last loaded under ("Kinect20.Face.dll", ...).
TZSIM_FACE_API std::string loaded_name();

// Clears faults, counts and problems; objects still held keep working.
// The faces themselves follow the scene (tzsim/scene.h): each person's head
// pose, and the expressions "mouth" (0 closed .. 1 open), "lefteye" and
// "righteye" (closed at 1 and above 0.5).
TZSIM_FACE_API void reset();

}  // namespace face
}  // namespace tzsim
