// The speech platform's interfaces and records as the external reaches them
// through COM: the speech stream, the in-process recogniser with its
// properties, recognition contexts with their events and grammars, results
// with their phrases, and the object tokens that name installed recognisers.
#pragma once

#include "win/com.h"
#include "win/stream.h"
#include "win/types.h"

typedef WORD LANGID;
typedef UINT_PTR WPARAM;
typedef LONG_PTR LPARAM;

// Audio format record of a wave stream.
struct WAVEFORMATEX {
  WORD wFormatTag;
  WORD nChannels;
  DWORD nSamplesPerSec;
  DWORD nAvgBytesPerSec;
  WORD nBlockAlign;
  WORD wBitsPerSample;
  WORD cbSize;
};
#define WAVE_FORMAT_PCM 1

#define CLSCTX_INPROC_SERVER 0x1
#define CLSCTX_INPROC_HANDLER 0x2
#define CLSCTX_LOCAL_SERVER 0x4
#define CLSCTX_ALL (CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER)
#define REGDB_E_CLASSNOTREG ((HRESULT)0x80040154)
#define CLASS_E_NOAGGREGATION ((HRESULT)0x80040110)

// Speech platform results.
#define SPERR_NOT_FOUND ((HRESULT)0x8004503A)
#define SPERR_UNSUPPORTED_FORMAT ((HRESULT)0x80045003)
#define SPERR_UNINITIALIZED ((HRESULT)0x80045001)
#define SPERR_ALREADY_INITIALIZED ((HRESULT)0x80045002)

extern "C" {
HRESULT CoCreateInstance(REFCLSID rclsid, IUnknown* outer, DWORD clsContext, REFIID riid, void** ppv);
}

extern "C" const CLSID CLSID_SpStream;
extern "C" const CLSID CLSID_SpInprocRecognizer;
extern "C" const CLSID CLSID_SpObjectTokenCategory;
extern "C" const IID IID_ISpStream;
extern "C" const IID IID_ISpRecognizer;
extern "C" const IID IID_ISpObjectTokenCategory;
extern "C" const GUID SPDFID_WaveFormatEx;

// Event ids and the kinds of their lParam.
// SPEI_END_SR_STREAM carries the stream's end as an HRESULT in lParam.
enum SPEVENTENUM { SPEI_END_SR_STREAM = 34, SPEI_RECOGNITION = 38, SPEI_INTERFERENCE = 44 };
enum SPEVENTLPARAMTYPE {
  SPET_LPARAM_IS_UNDEFINED = 0,
  SPET_LPARAM_IS_TOKEN = 1,
  SPET_LPARAM_IS_OBJECT = 2,
  SPET_LPARAM_IS_POINTER = 3,
  SPET_LPARAM_IS_STRING = 4
};
// An event's flag in an interest mask, with the two reserved check bits
// every mask carries.
#define SPFEI_FLAGCHECK ((1ull << 30) | (1ull << 33))
#define SPFEI(id) ((1ull << (id)) | SPFEI_FLAGCHECK)

enum SPINTERFERENCE {
  SPINTERFERENCE_NONE = 0,
  SPINTERFERENCE_NOISE = 1,
  SPINTERFERENCE_NOSIGNAL = 2,
  SPINTERFERENCE_TOOLOUD = 3,
  SPINTERFERENCE_TOOQUIET = 4,
  SPINTERFERENCE_TOOFAST = 5,
  SPINTERFERENCE_TOOSLOW = 6
};

struct SPEVENT {
  WORD eEventId;
  WORD elParamType;
  ULONG ulStreamNum;
  ULONGLONG ullAudioStreamOffset;
  WPARAM wParam;
  LPARAM lParam;
};

enum SPRECOSTATE {
  SPRST_INACTIVE = 0,
  SPRST_ACTIVE = 1,
  SPRST_ACTIVE_ALWAYS = 2,
  SPRST_INACTIVE_WITH_PURGE = 3
};
enum SPRULESTATE { SPRS_INACTIVE = 0, SPRS_ACTIVE = 1, SPRS_ACTIVE_WITH_AUTO_PAUSE = 3 };
enum SPLOADOPTIONS { SPLO_STATIC = 0, SPLO_DYNAMIC = 1 };
// Confidence of a property or element: low, normal, high.
enum SPCONFIDENCE { SP_LOW_CONFIDENCE = -1, SP_NORMAL_CONFIDENCE = 0, SP_HIGH_CONFIDENCE = 1 };

struct SPPHRASERULE {
  LPCWSTR pszName;
  ULONG ulId;
  ULONG ulFirstElement;
  ULONG ulCountOfElements;
  const SPPHRASERULE* pNextSibling;
  const SPPHRASERULE* pFirstChild;
  float SREngineConfidence;
  signed char Confidence;
};

struct SPPHRASEPROPERTY {
  LPCWSTR pszName;
  ULONG ulId;
  LPCWSTR pszValue;
  ULONG ulFirstElement;
  ULONG ulCountOfElements;
  const SPPHRASEPROPERTY* pNextSibling;
  const SPPHRASEPROPERTY* pFirstChild;
  float SREngineConfidence;
  signed char Confidence;
};

struct SPPHRASEELEMENT {
  ULONG ulAudioTimeOffset;
  ULONG ulAudioSizeTime;
  ULONG ulAudioStreamOffset;
  ULONG ulAudioSizeBytes;
  ULONG ulRetainedStreamOffset;
  ULONG ulRetainedSizeBytes;
  LPCWSTR pszDisplayText;
  LPCWSTR pszLexicalForm;
  LPCWSTR pszPronunciation;
  BYTE bDisplayAttributes;
  signed char RequiredConfidence;
  signed char ActualConfidence;
  BYTE Reserved;
  float SREngineConfidence;
};

// One block from the task allocator: freed whole with CoTaskMemFree.
struct SPPHRASE {
  ULONG cbSize;
  LANGID LangID;
  WORD wHomophoneGroupId;
  ULONGLONG ullGrammarID;
  ULONGLONG ftStartTime;
  ULONGLONG ullAudioStreamPosition;
  ULONG ulAudioSizeBytes;
  ULONG ulRetainedSizeBytes;
  ULONG ulAudioSizeTime;
  SPPHRASERULE Rule;
  const SPPHRASEPROPERTY* pProperties;
  const SPPHRASEELEMENT* pElements;
  ULONG cReplacements;
  const void* pReplacements;
  GUID SREngineID;
  ULONG ulSREnginePrivateDataSize;
  const BYTE* pSREnginePrivateData;
};

struct ISpObjectToken : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetId(LPWSTR* id) = 0;
  // The value of one attribute ("Language", "Kinect", ...), from the task
  // allocator.
  virtual HRESULT STDMETHODCALLTYPE GetAttribute(LPCWSTR name, LPWSTR* value) = 0;
};

struct IEnumSpObjectTokens : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE Next(ULONG count, ISpObjectToken** tokens, ULONG* fetched) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetCount(ULONG* count) = 0;
};

struct ISpObjectTokenCategory : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetId(LPCWSTR categoryId, BOOL createIfNotExist) = 0;
  // Tokens with every required attribute, those matching more optional
  // attributes first. Attributes are "Name=Value" or "Name", ';'-separated.
  virtual HRESULT STDMETHODCALLTYPE EnumTokens(LPCWSTR required, LPCWSTR optional, IEnumSpObjectTokens** tokens) = 0;
};

struct ISpNotifySource : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetNotifyWin32Event() = 0;
  // The event set whenever events are queued; the source owns it.
  virtual HANDLE STDMETHODCALLTYPE GetNotifyEventHandle() = 0;
};

struct ISpEventSource : public ISpNotifySource {
  virtual HRESULT STDMETHODCALLTYPE SetInterest(ULONGLONG eventInterest, ULONGLONG queuedInterest) = 0;
  // Takes up to `count` queued events; S_FALSE when fewer were there.
  virtual HRESULT STDMETHODCALLTYPE GetEvents(ULONG count, SPEVENT* events, ULONG* fetched) = 0;
};

struct ISpProperties : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE SetPropertyNum(LPCWSTR name, LONG value) = 0;
  virtual HRESULT STDMETHODCALLTYPE GetPropertyNum(LPCWSTR name, LONG* value) = 0;
};

struct ISpPhrase : public IUnknown {
  virtual HRESULT STDMETHODCALLTYPE GetPhrase(SPPHRASE** phrase) = 0;
};

struct ISpRecoResult : public ISpPhrase {};

struct ISpRecoGrammar : public IUnknown {
  // Loads an XML grammar file (a Windows path).
  virtual HRESULT STDMETHODCALLTYPE LoadCmdFromFile(LPCWSTR fileName, SPLOADOPTIONS options) = 0;
  // A null name means every top-level rule.
  virtual HRESULT STDMETHODCALLTYPE SetRuleState(LPCWSTR name, void* reserved, SPRULESTATE state) = 0;
};

struct ISpRecoContext : public ISpEventSource {
  virtual HRESULT STDMETHODCALLTYPE CreateGrammar(ULONGLONG grammarId, ISpRecoGrammar** grammar) = 0;
  virtual HRESULT STDMETHODCALLTYPE Pause(DWORD reserved) = 0;
  virtual HRESULT STDMETHODCALLTYPE Resume(DWORD reserved) = 0;
};

struct ISpRecognizer : public ISpProperties {
  virtual HRESULT STDMETHODCALLTYPE SetRecognizer(ISpObjectToken* recognizer) = 0;
  // `input` is a stream (an ISpStreamFormat or an IStream).
  virtual HRESULT STDMETHODCALLTYPE SetInput(IUnknown* input, BOOL allowFormatChanges) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateRecoContext(ISpRecoContext** context) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetRecoState(SPRECOSTATE state) = 0;
};

struct ISpStream : public IStream {
  virtual HRESULT STDMETHODCALLTYPE SetBaseStream(IStream* stream, REFGUID format, const WAVEFORMATEX* waveFormat) = 0;
  virtual HRESULT STDMETHODCALLTYPE Close() = 0;
};

extern "C" {
// The best token of a category: every required attribute matched, the most
// optional ones; SPERR_NOT_FOUND when none matches.
HRESULT SpFindBestToken(LPCWSTR categoryId, LPCWSTR required, LPCWSTR optional, ISpObjectToken** token);
}
