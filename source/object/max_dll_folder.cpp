// Where the process looks for the face runtime: the external's own folder,
// or the folder of the patch that holds the box, so that a patch can carry
// its own copy of the runtime. Opening a patch already trusts its folder:
// the host loads externals from there too.
#include <cstring>

#include "common/build_config.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"
#include "tz_windows.h"

namespace {

constexpr short kStandaloneBit = 0x4000;

// The top patcher's native folder text, or false when none can be derived.
// A patch read from a bundle keeps its files out of any folder on disk, and
// a patch whose title differs from its file name is not the file we find.
bool patcher_folder(t_max_jit_tz_orvane* x, char* folder) {
  t_object* patcher = nullptr;
  if (object_obex_lookup(x, gensym("#P"), &patcher) != MAX_ERR_NONE || !patcher) return false;
  t_object* top = jpatcher_get_toppatcher(patcher);
  if (!top) return false;

  t_object* bundle = object_attr_getobj(top, gensym("bundle"));
  t_symbol* filename = object_attr_getsym(top, gensym("filename"));
  t_symbol* name = object_attr_getsym(top, gensym("name"));
  if (bundle || !filename || filename == _sym_nothing || filename != name) return false;

  char file[MAX_PATH_CHARS] = {};
  std::strncpy(file, filename->s_name, sizeof(file) - 1);
  short volume = 0;
  t_fourcc type = 0;
  if (locatefile_extended(file, &volume, &type, nullptr, 0) != 0 || volume <= 0) return false;

  char absolute[MAX_PATH_CHARS] = {};
  if (path_toabsolutesystempath(path_getdefault(), "", absolute) != 0) return false;
  return path_nameconform(absolute, folder, PATH_STYLE_NATIVE, PATH_TYPE_PATH) == 0;
}

void replace_dll_directory(const char* folder) {
  long length = 0;
  char16_t* wide = charset_utf8tounicode(folder, &length);
  if (!wide) return;
  // Room for the folder, a closing backslash and the terminating zero.
  if (length > 0 && length + 2 <= static_cast<long>(kDllDirectoryChars)) {
    std::memcpy(g_dllDirectory, wide, static_cast<size_t>(length) * sizeof(WCHAR));
    g_dllDirectory[length] = u'\\';
    g_dllDirectory[length + 1] = 0;
  }
  sysmem_freeptr(wide);
}

}  // namespace

void max_jit_tz_orvane_set_dll_directory(t_max_jit_tz_orvane* x) {
  char folder[MAX_PATH_CHARS] = {};
  // A standalone application keeps its externals beside itself.
  if (patcher_folder(x, folder) && (maxversion() & kStandaloneBit) == 0) replace_dll_directory(folder);
  SetDllDirectoryW(g_dllDirectory);
}

void max_jit_tz_orvane_probe_face_runtime() {
  HRESULT hr = check_dll_version(u"Kinect20.Face.dll", 2, 0, 1410, 19000, g_faceDllVersion);
  // Only a missing or unreadable file sends us to the build's own name; an old
  // one is an answer.
  if (hr == E_FAIL) hr = check_dll_version(TZ_FACE_FALLBACK_DLL_W, 2, 0, 1410, 19000, g_faceDllVersion);
  if (SUCCEEDED(hr)) g_faceDllAvailable = true;
}
