// ExpandEnvironmentStringsW over the machine's environment.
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
