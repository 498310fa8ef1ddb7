// Open's audio step and its release: the audio object, the speaking-body
// ids `bang` copies into, and the recogniser when `speech` is on; and the
// copy of the sound values `bang` sends.
#include <new>

#include "audio/kinect2_audio.h"
#include "audio/speech_messages.h"
#include "common/symbols.h"
#include "object/jit_tz_orvane.h"
#include "object/max_jit_tz_orvane.h"
#include "object/max_open_steps.h"

// Each failure returns its HRESULT at once. x->audio and x->speechmessages stay set, and
// max_jit_tz_orvane_release_audio frees them.
HRESULT max_jit_tz_orvane_open_audio(t_max_jit_tz_orvane* x) {
  t_object* box = reinterpret_cast<t_object*>(x);
  x->audio = new (std::nothrow) Kinect2Audio();
  if (!x->audio) {
    object_error(box, "Unable to initialize audio");
    return E_OUTOFMEMORY;
  }
  HRESULT hr = x->audio->Init(x->sensor);
  if (FAILED(hr)) {
    object_error(box, "Unable to initialize audio");
    return hr;
  }
  const int32_t slots = x->jitob ? x->jitob->bodycount : 0;
  // One zeroed 8-byte slot, the size of a uint64_t id, for each body the jit object tracks.
  x->soundbodyids = static_cast<uint64_t*>(sysmem_newptrclear(static_cast<long>(slots) * 8));
  if (!x->soundbodyids) return E_OUTOFMEMORY;
  if (x->speech) {
    // The queue is made only when absent, so an existing one is reused.
    if (!x->speechmessages) x->speechmessages = new (std::nothrow) SpeechMessages(x);
    if (!x->speechmessages) return E_OUTOFMEMORY;
    const char* locale = x->speechlocale ? x->speechlocale->s_name : nullptr;
    // StartSpeech may overwrite both silence values with what the recogniser reports, so the
    // attribute notifications follow even when it fails.
    hr = x->audio->StartSpeech(locale, x->speechadapt, &x->silenceprecise, &x->silencevague, x->grammarfile,
                               x->speech, x);
    notify_attr_modified(x, g_sym_silenceprecise);
    notify_attr_modified(x, g_sym_silencevague);
    if (FAILED(hr)) {
      object_error(box,
                   "Unable to start speech recognition. Ensure you have installed the Speech v11 Runtime and "
                   "needed Kinect language pack(s).");
      return hr;
    }
  }
  return S_OK;
}

void max_jit_tz_orvane_release_audio(t_max_jit_tz_orvane* x) {
  Kinect2Audio* audio = x->audio;
  // x->audio is cleared before the release, so nothing reached through x uses the object while it
  // is torn down.
  x->audio = nullptr;
  // The release joins the speech worker; what it queued never goes out.
  if (audio) audio->Release();
  // The queue is deleted only after the release has joined the speech worker, so no callback can
  // still queue into it.
  delete x->speechmessages;
  x->speechmessages = nullptr;
}

int32_t max_jit_tz_orvane_copy_sound(t_max_jit_tz_orvane* x) {
  Kinect2Audio* audio = x->audio;
  // A null mutex marks an unusable audio object. Then nothing is copied, soundinfo is left
  // unchanged, and 0 is returned.
  if (!audio || !audio->mutex) return 0;
  const int32_t slots = x->jitob ? x->jitob->bodycount : 0;
  int32_t copied = 0;
  systhread_mutex_lock(audio->mutex);
  x->soundinfo[0] = audio->energy;
  x->soundinfo[1] = audio->beamangle;
  x->soundinfo[2] = audio->beamangleconfidence;
  if (audio->bodyidcount != 0 && x->soundbodyids && audio->bodyids) {
    // The id count is clamped twice, to the audio's bodycount and then to the box's slots: 3 ids
    // with bodycount 6 and 2 slots copy 2, which is the return value.
    const uint32_t kept = audio->bodyidcount < static_cast<uint32_t>(audio->bodycount)
                              ? audio->bodyidcount
                              : static_cast<uint32_t>(audio->bodycount);
    copied = static_cast<int32_t>(kept) < slots ? static_cast<int32_t>(kept) : slots;
    for (int32_t k = 0; k < copied; ++k) x->soundbodyids[k] = audio->bodyids[k];
  }
  systhread_mutex_unlock(audio->mutex);
  return copied;
}
