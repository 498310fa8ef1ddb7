// The speech stream: hands the recogniser the sound of a base stream in the
// one format the engines take.
#include <mutex>

#include "tzsim/race.h"
#include <new>

#include "speech_internal.h"
#include "tzcom/read_only_stream.h"

namespace tzspeech {

namespace {

// Gives a read-only stream over a base IStream that SetBaseStream sets and Close clears; base_ is
// read and written only under lock_ and holds its own reference.
class SpStreamObject : public tzcom::ReadOnlyStream<ISpStream>, public Tracked {
 public:
  SpStreamObject() : Tracked("ISpStream") {}
  void on_final_release() override { drop(base_); }
  bool answers(REFIID riid) const {
    return riid == IID_ISpStream || riid == IID_IStream || riid == IID_ISequentialStream;
  }
  TZSPEECH_UNKNOWN(ISpStream)

  HRESULT STDMETHODCALLTYPE SetBaseStream(IStream* stream, REFGUID format, const WAVEFORMATEX* wfx) override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpStream::SetBaseStream", hr) != Gate::Proceed) return hr;
    // Null arguments and a format other than a WAVEFORMATEX are argument errors, checked before
    // the wave format itself.
    if (!stream || !wfx || format != SPDFID_WaveFormatEx) return E_INVALIDARG;
    // The engines take 16 kHz mono 16-bit PCM.
    if (wfx->wFormatTag != WAVE_FORMAT_PCM || wfx->nChannels != 1 || wfx->nSamplesPerSec != 16000 ||
        wfx->wBitsPerSample != 16 || wfx->nBlockAlign != 2 || wfx->nAvgBytesPerSec != 32000)
      return SPERR_UNSUPPORTED_FORMAT;
    // The caller's stream is held and let go outside the lock.
    stream->AddRef();
    IStream* old = nullptr;
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      old = base_;
      base_ = stream;
    }
    // Released after the lock is let go, so the old stream's Release never runs with lock_ held.
    drop(old);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    HRESULT hr = S_OK;
    if (enter(this, "ISpStream::Close", hr) != Gate::Proceed) return hr;
    IStream* old = nullptr;
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      old = base_;
      base_ = nullptr;
    }
    drop(old);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Read(void* pv, ULONG cb, ULONG* read) override {
    HRESULT hr = S_OK;
    // Cleared before the gate, so a faulted or failed call reports nothing read.
    if (read) *read = 0;
    if (enter(this, "ISpStream::Read", hr) != Gate::Proceed) return hr;
    IStream* base = nullptr;
    {
      std::lock_guard<tzsim::race::RuntimeMutex> g(lock_);
      base = base_;
      tzsim::race::Shown caller;  // the caller's code, seen
      // The reference taken under the lock keeps the base alive through the read even if Close or
      // SetBaseStream runs meanwhile; the read itself happens outside the lock.
      if (base) base->AddRef();
    }
    // Reading before SetBaseStream, or after Close, fails here.
    if (!base) return E_UNEXPECTED;
    hr = base->Read(pv, cb, read);
    base->Release();
    return hr;
  }

 private:
  tzsim::race::RuntimeMutex lock_;
  IStream* base_ = nullptr;
};

}  // namespace

HRESULT make_stream(REFIID riid, void** ppv) {
  auto* made = new (std::nothrow) SpStreamObject();
  if (!made) return E_OUTOFMEMORY;
  // QueryInterface takes the caller's reference; releasing the creation reference then leaves that
  // one alone, or frees the object when riid is not answered.
  HRESULT hr = made->QueryInterface(riid, ppv);
  made->Release();
  return hr;
}

}  // namespace tzspeech
