// Starting and stopping speech recognition on the beam's stream: the
// stream adapter, the recogniser for the locale, the grammar, and the
// speech worker that hands each event to the callback.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "audio/kinect2_audio.h"
#include "audio/kinect_audio_stream.h"
#include "audio/speech_callback.h"
#include "audio/speech_text.h"
#include "common/hresults.h"
#include "speech/sapi.h"

namespace {

// Returned by LoadGrammar when the host cannot locate the grammar file.
constexpr HRESULT kFileNotFound = static_cast<HRESULT>(0x80070002);

// The token category searched for a recogniser that matches the locale.
const WCHAR kRecognizers[] = u"HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Speech Server\\v11.0\\Recognizers";

// 16 kHz mono 16-bit PCM.
const WAVEFORMATEX kStreamFormat = {WAVE_FORMAT_PCM, 1, 16000, 32000, 2, 16, 0};

template <class T>
void release_speech(T*& p) {
  if (!p) return;
  T* held = p;
  p = nullptr;
  held->Release();
}

void* speech_thread_entry(void* arg, ...) {
  return Kinect2Audio::SpeechThreadProcEntry(static_cast<Kinect2Audio*>(arg));
}

}  // namespace

void* Kinect2Audio::SpeechThreadProcEntry(Kinect2Audio* self) { return SpeechThreadProc(self); }

HRESULT Kinect2Audio::StartSpeech(const char* locale, char adapt, int32_t* silenceprecise, int32_t* silencevague,
                                  t_symbol* grammarfile, char mode, void* context) {
  // There is no beam stream to listen to until Init has opened it.
  if (!inputstream) return kHrIllegalMethodCall;
  if (!audiostream) {
    audiostream = new (std::nothrow) KinectAudioStream(inputstream);
    if (!audiostream) return E_OUTOFMEMORY;
    // A stream whose waits a stop cannot end would hang the stop.
    if (!audiostream->Usable()) {
      release_speech(audiostream);
      return kHrInvalidHandle;
    }
  }
  // Mode 0 means speech is off; mode 2 also asks for interference events.
  if (!locale || !silenceprecise || !silencevague || !grammarfile || !context || mode == 0) return E_INVALIDARG;

  HRESULT hr = CoCreateInstance(CLSID_SpStream, nullptr, CLSCTX_INPROC_SERVER, IID_ISpStream,
                                reinterpret_cast<void**>(&spstream));
  if (SUCCEEDED(hr) && spstream) {
    // Set running first: a stopped adapter answers every Read with S_FALSE at once.
    audiostream->SetRunning(true);
    hr = spstream->SetBaseStream(audiostream, SPDFID_WaveFormatEx, &kStreamFormat);
  }
  // Each later step runs only if every earlier one succeeded.
  if (SUCCEEDED(hr)) hr = CreateRecognizer(locale, adapt, silenceprecise, silencevague);
  if (SUCCEEDED(hr)) hr = LoadGrammar(grammarfile);
  if (SUCCEEDED(hr)) hr = grammar->SetRuleState(nullptr, nullptr, SPRS_ACTIVE);
  if (SUCCEEDED(hr)) hr = recognizer->SetRecoState(SPRST_ACTIVE_ALWAYS);
  if (SUCCEEDED(hr)) {
    // The same mask goes to both arguments, so exactly the events that are asked for are queued.
    const ULONGLONG interest = SPFEI(SPEI_RECOGNITION) | (mode == 2 ? SPFEI(SPEI_INTERFERENCE) : 0);
    hr = recocontext->SetInterest(interest, interest);
  }
  if (SUCCEEDED(hr)) hr = recocontext->Resume(0);
  if (SUCCEEDED(hr)) hr = recocontext->SetNotifyWin32Event();
  if (SUCCEEDED(hr)) {
    // The recogniser signals this handle when events wait; the worker sleeps on it.
    notifyevent = recocontext->GetNotifyEventHandle();
    if (notifyevent == INVALID_HANDLE_VALUE) hr = E_NOINTERFACE;
  }
  if (SUCCEEDED(hr)) {
    // Manual reset and unsignalled; StopWorker signals it to end the worker.
    speechstopevent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!speechstopevent) hr = kHrInvalidHandle;
  }
  if (SUCCEEDED(hr)) {
    // The callback and context are set before the thread starts, since the worker reads them.
    callbackcontext = context;
    callback = max_jit_tz_orvane_speech_callback;
    if (systhread_create(speech_thread_entry, this, 0, 0, 0, &speechthread) != 0) {
      speechthread = nullptr;
      hr = E_FAIL;
    }
  }
  if (FAILED(hr)) {
    // StopSpeech unwinds partly built state, because every release skips null fields.
    StopSpeech();
    return hr;
  }
  return S_OK;
}

HRESULT Kinect2Audio::CreateRecognizer(const char* locale, char adapt, int32_t* silenceprecise,
                                       int32_t* silencevague) {
  HRESULT hr = CoCreateInstance(CLSID_SpInprocRecognizer, nullptr, CLSCTX_INPROC_SERVER, IID_ISpRecognizer,
                                reinterpret_cast<void**>(&recognizer));
  if (FAILED(hr)) return hr;
  if (!recognizer) return E_NOINTERFACE;
  hr = recognizer->SetInput(spstream, TRUE);
  if (FAILED(hr)) return hr;

  ISpObjectToken* token = nullptr;
  std::u16string name;
  // The locale, up to 511 units, becomes an LCID. If conversion or lookup fails the LCID is 0, no
  // token is sought, and the result is SPERR_NOT_FOUND.
  const LCID lcid = speech_to_utf16(locale, 511, name) ? LocaleNameToLCID(name.c_str(), 0) : 0;
  if (lcid != 0) {
    char attributes[80];
    // For example, LCID 0x409 gives "Language=409;Kinect=True".
    std::snprintf(attributes, sizeof attributes, "Language=%lX;Kinect=True", static_cast<unsigned long>(lcid));
    std::u16string required;
    speech_to_utf16(attributes, 79, required);
    if (FAILED(SpFindBestToken(kRecognizers, required.c_str(), u"VendorPreferred", &token))) token = nullptr;
  }
  if (!token) return SPERR_NOT_FOUND;
  hr = recognizer->SetRecognizer(token);
  if (SUCCEEDED(hr)) hr = recognizer->CreateRecoContext(&recocontext);
  // The token is dropped whether or not the context was made.
  token->Release();
  if (FAILED(hr)) return hr;
  if (!recocontext) return E_NOINTERFACE;

  // `props` ORs the results, so any failure sets the sign bit and FAILED(props) holds, though the
  // code may be a mix of several results.
  HRESULT props = S_OK;
  if (adapt == 0) props = recognizer->SetPropertyNum(u"AdaptationOn", 0);
  // The precise silence is written only when positive, then read back so the caller holds the
  // value actually in use.
  if (*silenceprecise > 0) props |= recognizer->SetPropertyNum(u"ResponseSpeed", *silenceprecise);
  LONG value = 0;
  HRESULT got = recognizer->GetPropertyNum(u"ResponseSpeed", &value);
  if (SUCCEEDED(got)) *silenceprecise = value;
  props |= got;
  // A vague silence of 0 means "take the recogniser's current value".
  if (*silencevague == 0) {
    got = recognizer->GetPropertyNum(u"ComplexResponseSpeed", &value);
    if (SUCCEEDED(got)) *silencevague = value;
    props |= got;
  }
  // At least one millisecond more than the precise silence.
  const int64_t least = static_cast<int64_t>(*silenceprecise) + 1;
  if (least <= INT32_MAX) *silencevague = std::max<int32_t>(*silencevague, static_cast<int32_t>(least));
  props |= recognizer->SetPropertyNum(u"ComplexResponseSpeed", *silencevague);
  got = recognizer->GetPropertyNum(u"ComplexResponseSpeed", &value);
  if (SUCCEEDED(got)) *silencevague = value;
  props |= got;
  return props;
}

HRESULT Kinect2Audio::LoadGrammar(t_symbol* grammarfile) {
  // The grammar must be a non-empty symbol other than _sym_nothing.
  if (!grammarfile || grammarfile == _sym_nothing || !grammarfile->s_name[0]) return E_FAIL;
  HRESULT hr = recocontext->CreateGrammar(1, &grammar);
  if (FAILED(hr)) return hr;
  if (!grammar) return E_NOINTERFACE;
  char name[MAX_FILENAME_CHARS];
  // Long names are cut to MAX_FILENAME_CHARS - 1 characters and always terminated.
  std::strncpy(name, grammarfile->s_name, sizeof name - 1);
  name[sizeof name - 1] = 0;
  short folder = 0;
  t_fourcc type = 0;
  // The host's search path finds the file and fills in its folder and type.
  if (locatefile_extended(name, &folder, &type, nullptr, 0) != 0) return kFileNotFound;
  char found[MAX_PATH_CHARS];
  char native[MAX_PATH_CHARS];
  if (path_toabsolutesystempath(folder, name, found) != 0 ||
      path_nameconform(found, native, PATH_STYLE_NATIVE, PATH_TYPE_ABSOLUTE) != 0)
    return E_INVALIDARG;
  std::u16string path;
  if (!speech_to_utf16(native, 2047, path)) return E_FAIL;
  return grammar->LoadCmdFromFile(path.c_str(), SPLO_STATIC);
}

HRESULT Kinect2Audio::StopSpeech() {
  // Without the adapter no session was started.
  if (!inputstream || !audiostream) return kHrIllegalMethodCall;
  // Stopping the adapter first lets a Read that waits for sound return at once; only then is the
  // worker joined.
  audiostream->SetRunning(false);
  StopWorker(speechstopevent, speechthread);
  // Purging drops audio the recogniser still holds before the objects are released.
  if (recognizer) recognizer->SetRecoState(SPRST_INACTIVE_WITH_PURGE);
  if (grammar) {
    grammar->SetRuleState(nullptr, nullptr, SPRS_INACTIVE);
    // Released in reverse order of creation: grammar, context, recogniser, SAPI stream, adapter.
    release_speech(grammar);
  }
  release_speech(recocontext);
  release_speech(recognizer);
  release_speech(spstream);
  release_speech(audiostream);
  callback = nullptr;
  callbackcontext = nullptr;
  return S_OK;
}

void* Kinect2Audio::SpeechThreadProc(Kinect2Audio* self) {
  if (FAILED(CoInitializeEx(nullptr, COINIT_MULTITHREADED))) {
    systhread_exit(0);
    return nullptr;
  }
  long code = 1;
  // The stop event comes first, so when both are signalled the wait reports the stop.
  const HANDLE handles[2] = {self->speechstopevent, self->notifyevent};
  for (;;) {
    const DWORD which = WaitForMultipleObjects(2, handles, FALSE, INFINITE);
    if (which == WAIT_OBJECT_0) break;
    // Any other wait result ends the worker with code 0; a stop ends it with code 1.
    if (which != WAIT_OBJECT_0 + 1) {
      code = 0;
      break;
    }
    SPEVENT event;
    std::memset(&event, 0, sizeof event);
    ULONG fetched = 0;
    // Every event waiting is handled on each wake, one at a time, until none is left.
    while (SUCCEEDED(self->recocontext->GetEvents(1, &event, &fetched)) && fetched != 0) {
      SPEVENT copy = event;
      // The callback gets a copy, and the buffer is cleared before the next fetch.
      self->callback(self->callbackcontext, &copy);
      std::memset(&event, 0, sizeof event);
      fetched = 0;
    }
  }
  CoUninitialize();
  systhread_exit(code);
  return nullptr;
}
