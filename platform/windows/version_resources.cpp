// File version resources. A file's version lives in the file as the
// fixed-file-info block (signature 0xFEEF04BD, structure version 1.0, then
// the version words); the file is scanned for it. What GetFileVersionInfoW
// hands out is a version resource as Windows lays it out: a VS_VERSIONINFO
// header, then the fixed block on a 4-byte boundary.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "../sim/sim_internal.h"
#include "tz_windows.h"

namespace {

constexpr DWORD kStructureVersion = 0x00010000;
constexpr size_t kMaxScanBytes = 64u << 20;  // version blocks sit well inside any runtime file
constexpr size_t kHeaderBytes = 40;          // wLength, wValueLength, wType, L"VS_VERSION_INFO", padding
constexpr size_t kResourceBytes = kHeaderBytes + sizeof(VS_FIXEDFILEINFO);
const char16_t kKey[] = u"VS_VERSION_INFO";

void put_word(unsigned char* p, WORD w) {
  p[0] = static_cast<unsigned char>(w);
  p[1] = static_cast<unsigned char>(w >> 8);
}

DWORD get_dword(const unsigned char* p) {
  return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

void put_dword(unsigned char* p, DWORD d) {
  put_word(p, static_cast<WORD>(d));
  put_word(p + 2, static_cast<WORD>(d >> 16));
}

// Finds the block in the file; false with the Windows error in `error`.
bool read_fixed_info(LPCWSTR filename, VS_FIXEDFILEINFO& info, DWORD& error) {
  if (!filename || !*filename) {
    error = ERROR_INVALID_PARAMETER;
    return false;
  }
  std::string path = tzsim::detail::search_dll_file(tzsim::detail::to_utf8(filename));
  if (path.empty()) {
    error = ERROR_FILE_NOT_FOUND;
    return false;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    error = ERROR_ACCESS_DENIED;
    return false;
  }
  const size_t block = sizeof(VS_FIXEDFILEINFO);
  std::vector<unsigned char> buf;
  size_t total = 0;
  bool found = false;
  // Read a piece at a time into memory that is not cleared first: a
  // runtime file is small, and clearing a large buffer cost more than the
  // search.
  constexpr size_t kChunkBytes = 64u << 10;
  const std::unique_ptr<unsigned char[]> chunk(new unsigned char[kChunkBytes]);
  while (!found && total < kMaxScanBytes) {
    size_t want = std::min(kChunkBytes, kMaxScanBytes - total);
    size_t got = std::fread(chunk.get(), 1, want, f);
    if (got == 0) break;
    total += got;
    // Keep the last block's worth of the previous chunk so that a block
    // across the chunk boundary is still seen.
    size_t keep = buf.size() > block ? block - 1 : buf.size();
    buf.erase(buf.begin(), buf.end() - static_cast<std::ptrdiff_t>(keep));
    buf.insert(buf.end(), chunk.get(), chunk.get() + got);
    // The first signature and structure version with a whole block after
    // them, found by the C library's search rather than byte by byte.
    if (buf.size() >= block) {
      unsigned char pattern[8];
      put_dword(pattern, VS_FFI_SIGNATURE);
      put_dword(pattern + 4, kStructureVersion);
      const void* hit = memmem(buf.data(), buf.size() - block + sizeof pattern, pattern, sizeof pattern);
      if (hit) {
        std::memcpy(&info, hit, block);
        found = true;
      }
    }
  }
  std::fclose(f);
  if (!found) {
    error = ERROR_RESOURCE_TYPE_NOT_FOUND;
    return false;
  }
  return true;
}

}  // namespace

namespace tzsim::detail {

std::string fixed_file_info_bytes(const FileVersion& v) {
  VS_FIXEDFILEINFO info{};
  info.dwSignature = VS_FFI_SIGNATURE;
  info.dwStrucVersion = kStructureVersion;
  info.dwFileVersionMS = (DWORD(v.major) << 16) | v.minor;
  info.dwFileVersionLS = (DWORD(v.build) << 16) | v.revision;
  info.dwProductVersionMS = info.dwFileVersionMS;
  info.dwProductVersionLS = info.dwFileVersionLS;
  info.dwFileFlagsMask = 0x3F;
  info.dwFileOS = 0x00040004;  // VOS_NT_WINDOWS32
  info.dwFileType = 2;         // VFT_DLL
  std::string bytes(sizeof info, '\0');
  std::memcpy(&bytes[0], &info, sizeof info);  // x86 is little-endian, as the file format
  return bytes;
}

}  // namespace tzsim::detail

extern "C" {

DWORD GetFileVersionInfoSizeW(LPCWSTR filename, LPDWORD handle) {
  if (handle) *handle = 0;
  VS_FIXEDFILEINFO info;
  DWORD error = 0;
  if (!read_fixed_info(filename, info, error)) {
    SetLastError(error);
    return 0;
  }
  return static_cast<DWORD>(kResourceBytes);
}

BOOL GetFileVersionInfoW(LPCWSTR filename, DWORD handle, DWORD len, LPVOID data) {
  if (!data) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  VS_FIXEDFILEINFO info;
  DWORD error = 0;
  if (!read_fixed_info(filename, info, error)) {
    SetLastError(error);
    return FALSE;
  }
  if (len < kResourceBytes) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  auto* out = static_cast<unsigned char*>(data);
  std::memset(out, 0, kResourceBytes);
  put_word(out, static_cast<WORD>(kResourceBytes));
  put_word(out + 2, static_cast<WORD>(sizeof(VS_FIXEDFILEINFO)));
  put_word(out + 4, 0);  // binary value
  for (size_t i = 0; kKey[i]; ++i) put_word(out + 6 + 2 * i, static_cast<WORD>(kKey[i]));
  std::memcpy(out + kHeaderBytes, &info, sizeof info);
  return TRUE;
}

BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* buffer, UINT* len) {
  if (!block || !subBlock || !buffer) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  // Only the root block is carried: the fixed-file-info.
  if (!(subBlock[0] == u'\\' && subBlock[1] == 0)) {
    SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
    return FALSE;
  }
  const auto* in = static_cast<const unsigned char*>(block);
  WORD length = static_cast<WORD>(in[0] | (in[1] << 8));
  WORD value_length = static_cast<WORD>(in[2] | (in[3] << 8));
  if (length < kResourceBytes || value_length != sizeof(VS_FIXEDFILEINFO) ||
      get_dword(in + kHeaderBytes) != VS_FFI_SIGNATURE) {
    SetLastError(ERROR_RESOURCE_DATA_NOT_FOUND);
    return FALSE;
  }
  *buffer = const_cast<unsigned char*>(in + kHeaderBytes);
  if (len) *len = static_cast<UINT>(sizeof(VS_FIXEDFILEINFO));
  return TRUE;
}

}  // extern "C"
