// What the face runtime knows beyond its objects: whether its file is
// loaded and under which name, where its face database should be, the
// people's expressions, and the clock and scene it reads.
#pragma once

#include <cstdint>
#include <string>

#include "tz_kinect.h"
#include "tzsim/face.h"

#define TZFACE_ENTRY_API __attribute__((visibility("default")))

namespace tzface {

// Called by the runtime file's own start-up and shut-down: `path` is the
// Unix path it was loaded from.
TZFACE_ENTRY_API void note_loaded(const std::string& path);
TZFACE_ENTRY_API void note_unloaded();

// The face database folder ("NuiDatabase") beside the loaded runtime file.
bool face_database_present();

// One tracked person at one moment, as the scene has it.
struct SlotTruth {
  bool tracked = false;
  uint64_t id = 0;
  CameraSpacePoint head{};          // the Head joint, camera space, metres
  Vector4 rotation{0, 0, 0, 1};     // the head's pose in camera space
  float yaw = 0.0f;                 // degrees away from facing the sensor, + to the person's left
  float pitch = 0.0f;               // degrees, + up
  float mouth = 0.0f;               // 0 closed .. 1 wide open
  bool left_eye_closed = false;
  bool right_eye_closed = false;
};

// The machine's clock, milliseconds.
uint64_t machine_now_ms();
// The slot holding `id` at `time_ms` and what it shows; false when no slot
// tracks that id then.
bool find_tracked(uint64_t id, uint64_t time_ms, SlotTruth& out);
// Whether the sensor could deliver a frame now (plugged in and open).
bool sensor_streaming();

}  // namespace tzface
