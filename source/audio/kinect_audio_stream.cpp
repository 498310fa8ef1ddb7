/*
 * Wraps a source IStream of float samples as a COM IStream that serves them as 16-bit PCM. Read
 * gathers as many floats as the request has samples, retrying the source after each short pause,
 * then converts them with audio_sample_to_int16. The manual-reset `wake_` event mirrors
 * `running_`: it is reset while running, so each pause is a timeout, and signalled when stopped,
 * so a waiting read wakes at once and returns S_FALSE. The stream is reference counted and deletes
 * itself at zero, releasing the source. Only QueryInterface, Read and Seek do anything.
 */
#include "audio/kinect_audio_stream.h"

#include <cstring>
#include <new>

#include "audio/kinect2_audio.h"

KinectAudioStream::KinectAudioStream(IStream* source) : source_(source) {
  if (source_) source_->AddRef();
  // Created signalled, matching `running_` starting false.
  wake_ = CreateEventW(nullptr, TRUE, TRUE, nullptr);
}

KinectAudioStream::~KinectAudioStream() {
  if (wake_) CloseHandle(wake_);
  if (source_) source_->Release();
}

void KinectAudioStream::SetRunning(bool running) {
  // The flag is stored before the event changes, so a read woken by SetEvent finds it false on its
  // next check.
  running_.store(running);
  if (!wake_) return;
  // While running the event stays reset, so the wait in Read runs its full kPauseMilliseconds.
  if (running) ResetEvent(wake_);
  else SetEvent(wake_);
}

HRESULT STDMETHODCALLTYPE KinectAudioStream::QueryInterface(REFIID riid, void** ppv) {
  if (!ppv) return E_INVALIDARG;
  *ppv = nullptr;
  if (riid != IID_IUnknown && riid != IID_IStream) return E_NOINTERFACE;
  AddRef();
  *ppv = static_cast<IStream*>(this);
  return S_OK;
}

ULONG STDMETHODCALLTYPE KinectAudioStream::AddRef() { return refcount_.Increment(); }

ULONG STDMETHODCALLTYPE KinectAudioStream::Release() {
  const ULONG left = refcount_.Decrement();
  // At zero the destructor closes the event and releases the source.
  if (left == 0) delete this;
  return left;
}

HRESULT STDMETHODCALLTYPE KinectAudioStream::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (!pcbRead || cb == 0) return E_INVALIDARG;
  *pcbRead = 0;
  if (!pv) return E_POINTER;
  // Whole 16-bit samples only: an odd count is served one byte short.
  const ULONG samples = (cb < kMaxReadBytes ? cb : kMaxReadBytes) / 2;
  if (samples == 0) return S_OK;
  // Each 16-bit sample served takes one 4-byte float from the source, so 3 samples need 12 bytes.
  const size_t wanted = size_t(samples) * sizeof(float);
  // The buffer only grows and is reused by later reads.
  if (floats_.size() < wanted) {
    try {
      floats_.resize(wanted);
    } catch (const std::bad_alloc&) {
      return E_OUTOFMEMORY;
    }
  }
  HRESULT hr = S_OK;
  size_t have = 0;
  for (;;) {
    // Checked every round, so a stop during a pause ends the read with S_FALSE and nothing served;
    // floats already gathered are dropped.
    if (!running_.load() || !source_) return S_FALSE;
    ULONG got = 0;
    hr = source_->Read(floats_.data() + have, static_cast<ULONG>(wanted - have), &got);
    // `got` is clamped to the room left, so `have` can never pass `wanted`; a failed source read
    // adds nothing and the loop pauses and retries.
    if (SUCCEEDED(hr)) have += got < wanted - have ? got : wanted - have;
    if (have == wanted) break;
    // The pause ends early when the stream stops. A wait that fails would
    // fail again at once: end the read rather than spin.
    const DWORD woke = wake_ ? WaitForSingleObject(wake_, kPauseMilliseconds) : WAIT_FAILED;
    if (woke != WAIT_OBJECT_0 && woke != WAIT_TIMEOUT) return E_UNEXPECTED;
  }
  auto* out = static_cast<int16_t*>(pv);
  for (ULONG i = 0; i < samples; ++i) {
    float s;
    // memcpy takes each float out of the byte buffer without treating the bytes as a float array.
    std::memcpy(&s, floats_.data() + size_t(i) * sizeof(float), sizeof s);
    out[i] = audio_sample_to_int16(s);
  }
  *pcbRead = samples * 2;
  // `hr` comes from the source read that filled the buffer, so a success code other than S_OK
  // passes through.
  return hr;
}

// Writing, sizing, copying, commit and revert, locking, Stat and Clone are all refused with
// E_NOTIMPL.
HRESULT STDMETHODCALLTYPE KinectAudioStream::Write(const void*, ULONG, ULONG*) { return E_NOTIMPL; }

// The beam cannot move; the new position is left as the caller gave it.
HRESULT STDMETHODCALLTYPE KinectAudioStream::Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) { return S_OK; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::SetSize(ULARGE_INTEGER) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) {
  return E_NOTIMPL;
}

HRESULT STDMETHODCALLTYPE KinectAudioStream::Commit(DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::Revert() { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::Stat(STATSTG*, DWORD) { return E_NOTIMPL; }

HRESULT STDMETHODCALLTYPE KinectAudioStream::Clone(IStream**) { return E_NOTIMPL; }
