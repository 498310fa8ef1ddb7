// Starting and stopping speech recognition on the beam's stream.
#include <new>

#include "audio/kinect2_audio.h"
#include "audio/kinect_audio_stream.h"

namespace {

constexpr HRESULT kIllegalMethodCall = static_cast<HRESULT>(0x8000000E);
// The speech runtime's classes are not registered on this machine.
constexpr HRESULT kClassNotRegistered = static_cast<HRESULT>(0x80040154);

}  // namespace

HRESULT Kinect2Audio::StartSpeech(const char* locale, char adapt, int32_t* silenceprecise, int32_t* silencevague,
                                  t_symbol* grammarfile, char mode, void* context) {
  if (!inputstream) return kIllegalMethodCall;
  if (!audiostream) {
    audiostream = new (std::nothrow) KinectAudioStream(inputstream);
    if (!audiostream) return E_OUTOFMEMORY;
  }
  if (!locale || !silenceprecise || !silencevague || !grammarfile || !context || mode == 0) return E_INVALIDARG;
  const HRESULT hr = kClassNotRegistered;
  StopSpeech();
  return hr;
}

HRESULT Kinect2Audio::StopSpeech() {
  if (!inputstream || !audiostream) return kIllegalMethodCall;
  audiostream->SetRunning(false);
  KinectAudioStream* stream = audiostream;
  audiostream = nullptr;
  stream->Release();
  callback = nullptr;
  callbackcontext = nullptr;
  return S_OK;
}
