// The sensor's audio beam: a worker turns each beam frame into the sound
// level, the beam's angle and confidence and the tracking ids of the bodies
// that speak; the same object runs the speech recogniser on the beam's
// stream (see speech_*.cpp).
#pragma once

#include <atomic>
#include <cstdint>

#include "common/refcounted.h"
#include "tz_kinect.h"
#include "tz_max.h"
#include "tz_windows.h"

class KinectAudioStream;
struct ISpStream;
struct ISpRecognizer;
struct ISpRecoContext;
struct ISpRecoGrammar;
struct SPEVENT;

// Receives each speech event on the speech worker; `context` is the box.
typedef void (*SpeechCallback)(void* context, const SPEVENT* event);

class Kinect2Audio : public RefCounted {
 public:
  // Open's construction: every field empty, `notifyevent` invalid, then the
  // mutex (a null mutex marks an unusable object).
  Kinect2Audio();

  // Opens the beam, its stream and its reader and starts the worker.
  HRESULT Init(IKinectSensor* sensor);

  HRESULT StartSpeech(const char* locale, char adapt, int32_t* silenceprecise, int32_t* silencevague,
                      t_symbol* grammarfile, char mode, void* context);
  HRESULT StopSpeech();

  // The audio worker, in its parts.
  static void* ThreadProc(Kinect2Audio* self);
  int ProcessBeamFrames();
  void ProcessSubFrame(IAudioBeamSubFrame* subframe);

  // Values of the last complete window, under `mutex`.
  IAudioBeam* beam = nullptr;
  int32_t bodycount = 0;
  IKinectSensor* sensor = nullptr;
  t_systhread thread = nullptr;
  t_systhread_mutex mutex = nullptr;
  HANDLE stopevent = nullptr;
  IAudioBeamFrameReader* beamreader = nullptr;
  float beamangle = 0;
  float beamangleconfidence = 0;
  float energy = 0;
  uint64_t* bodyids = nullptr;
  uint64_t* pendingbodyids = nullptr;
  uint32_t bodyidcount = 0;
  float energysum = 0;
  uint32_t energysamples = 0;
  IStream* inputstream = nullptr;
  KinectAudioStream* audiostream = nullptr;
  ISpStream* spstream = nullptr;
  ISpRecognizer* recognizer = nullptr;
  ISpRecoContext* recocontext = nullptr;
  ISpRecoGrammar* grammar = nullptr;
  HANDLE notifyevent = INVALID_HANDLE_VALUE;
  HANDLE speechstopevent = nullptr;
  t_systhread speechthread = nullptr;
  SpeechCallback callback = nullptr;
  void* callbackcontext = nullptr;

  // The window's length in samples and the level's scale.
  static constexpr uint32_t kWindowSamples = 266;

 protected:
  ~Kinect2Audio() override;

 private:
  HRESULT OpenBeam();
  void ReleaseBeam();
  // Signals `stop`, joins `worker` and closes `stop` (both then empty).
  static void StopWorker(HANDLE& stop, t_systhread& worker);
  void ProcessFrame(IAudioBeamFrameReader* reader, WAITABLE_HANDLE arrived, HRESULT& recorded);
  HRESULT CreateRecognizer(const char* locale, char adapt, int32_t* silenceprecise, int32_t* silencevague);
  HRESULT LoadGrammar(t_symbol* grammarfile);
  static void* SpeechThreadProc(Kinect2Audio* self);

 public:
  // The speech worker's entry as the host thread starts it.
  static void* SpeechThreadProcEntry(Kinect2Audio* self);
};

// A float sample as the 16-bit integer the level and the recogniser use:
// clamped to -1..1, times 32767 in float32, rounded half away from zero.
// NaN counts as silence.
int16_t audio_sample_to_int16(float s);
// The level of one full window from its sum of squared 16-bit samples.
float audio_window_level(float energysum);
