// The audio beam's state behind its objects: the samples it has carried,
// the readers' subscriptions with their queued frames, and the clock that
// renders the room's sound into frames. One per process, behind its own
// lock.
#pragma once

#include <cstdint>
#include <memory>

#include "runtime.h"
#include "tz_kinect.h"
#include "tzsim/audio.h"

namespace tzsensor {

class KinectSensorObject;

using AudioFramePtr = std::shared_ptr<const tzsim::sensor::AudioFrame>;

// Subscriptions of a beam reader. The handle is an auto-reset event set once
// for each frame queued on it.
HRESULT audio_subscribe(const LedgerEntry* reader, WAITABLE_HANDLE* handle);
HRESULT audio_unsubscribe(const LedgerEntry* reader, WAITABLE_HANDLE handle);
// The oldest frame queued on the subscription: S_OK, E_INVALIDARG for a
// handle the reader does not hold, E_PENDING when none is queued.
HRESULT audio_take_frame(const LedgerEntry* reader, WAITABLE_HANDLE handle, AudioFramePtr& frame);
// Closes what a reader being freed still has subscribed, and reports it.
void audio_drop_reader(const LedgerEntry* reader);

// Input streams: each open stream keeps the clock going. Reading copies
// what the beam carried from `position` on (bytes of float samples).
void audio_stream_opened();
void audio_stream_closed();
uint64_t audio_stream_start();
size_t audio_stream_read(uint64_t& position, void* out, size_t bytes);

// Frame objects alive (events, references, lists, frames, sub-frames,
// correlations), for the idle wait.
void audio_frame_object_made();
void audio_frame_object_freed();

void reset_audio();


}  // namespace tzsensor
