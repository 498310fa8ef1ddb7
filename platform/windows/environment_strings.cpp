// ExpandEnvironmentStringsW and GetEnvironmentVariableW over the machine's
// environment.
#include <cstring>

#include "win_internal.h"

extern "C" DWORD ExpandEnvironmentStringsW(LPCWSTR src, LPWSTR dst, DWORD size) {
  if (!src) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::u16string in(src, tzsim::detail::wide_length(src));
  std::u16string out;
  size_t i = 0;
  while (i < in.size()) {
    if (in[i] != u'%') {
      out += in[i++];
      continue;
    }
    size_t close = in.find(u'%', i + 1);
    if (close == std::u16string::npos) {
      out.append(in, i, std::u16string::npos);
      break;
    }
    std::u16string name = in.substr(i + 1, close - i - 1);
    std::string value;
    if (!name.empty() && tzsim::detail::lookup_environment(tzsim::detail::to_utf8(name), value)) {
      out += tzsim::detail::to_utf16(value);
      i = close + 1;
    } else {
      // An unknown name stays as written; its closing '%' may open the next.
      out += u'%';
      out += name;
      i = close;
    }
  }
  // The result counts the terminating null. A buffer too small gets nothing
  // and the size it would need.
  DWORD needed = static_cast<DWORD>(out.size() + 1);
  if (dst && size >= needed) std::memcpy(dst, out.c_str(), needed * sizeof(char16_t));
  return needed;
}

extern "C" DWORD GetEnvironmentVariableW(LPCWSTR name, LPWSTR buffer, DWORD size) {
  if (!name) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::string value;
  if (!tzsim::detail::lookup_environment(tzsim::detail::to_utf8(name), value)) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  std::u16string wide = tzsim::detail::to_utf16(value);
  // Copied: the length without the terminating null. Too small a buffer: the
  // size needed with it, and nothing written.
  if (!buffer || size <= wide.size()) return static_cast<DWORD>(wide.size() + 1);
  std::memcpy(buffer, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
  // An empty value succeeds with 0, so the last error tells it from a failure.
  SetLastError(ERROR_SUCCESS);
  return static_cast<DWORD>(wide.size());
}
