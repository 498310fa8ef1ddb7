// Patchers, the search path, path names and UTF-8 / UTF-16 text.
// Large-file calls, so that stat works on 32-bit builds whatever the inode numbers.
#define _FILE_OFFSET_BITS 64
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

#include "host_internal.h"
#include "host_objects.h"
#include "tzsim/machine.h"
#include "tzsim/text.h"

namespace tzhost_impl {

namespace {

// ob comes first, so the pointer returned by allocate_object can be cast to this record. The other
// fields are published as attributes by their offsets.
struct PatcherRecord {
  t_object ob;
  t_object* bundle;
  t_symbol* filename;
  t_symbol* name;
  t_object* parent;
};

// Path ids are 1-based, and 0 means no folder. Once made_default is true, current_top_patcher no
// longer makes the untitled patcher.
struct PathState {
  std::vector<std::string> folders;  // path id = index + 1; native Windows style
  std::vector<short> search;         // ids of the search path, in order
  std::vector<t_object*> patchers;   // every patcher made (boxes keep pointing at theirs)
  t_object* top = nullptr;
  std::string top_folder;
  bool made_default = false;
};

PathState& path_state() {
  static PathState* s = new PathState;
  return *s;
}

t_class*& patcher_class() {
  static t_class* c = nullptr;
  return c;
}

t_class*& bundle_class() {
  static t_class* c = nullptr;
  return c;
}

// Windows folders are compared with case ignored, so each side is lowered before comparing.
std::string lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// Changes '/' to '\' and strips trailing separators but keeps 3 characters, so a drive root
// survives. For example, "C:/a/b/" becomes "C:\a\b", and "C:\\" becomes "C:\".
std::string native(std::string folder) {
  std::replace(folder.begin(), folder.end(), '/', '\\');
  while (folder.size() > 3 && folder.back() == '\\') folder.pop_back();
  return folder;
}

// Returns the existing id of a folder that matches with case ignored; otherwise it appends the
// folder and returns the new count. An empty folder gives 0. Every caller shown holds the model
// lock.
short path_id_for(const std::string& folder) {
  if (folder.empty()) return 0;
  std::string n = native(folder);
  auto& folders = path_state().folders;
  for (size_t i = 0; i < folders.size(); ++i)
    if (lower(folders[i]) == lower(n)) return static_cast<short>(i + 1);
  folders.push_back(n);
  return static_cast<short>(folders.size());
}

// The patcher, and the bundle when one is asked for, both go into the patchers list. Nothing in
// this file removes them from it.
t_object* make_patcher(const tzhost_api::TopPatcher& p) {
  t_object* x = allocate_object(patcher_class());
  if (!x) return nullptr;
  auto* r = reinterpret_cast<PatcherRecord*>(x);
  r->filename = gensym(p.filename.c_str());
  r->name = gensym(p.name.c_str());
  r->bundle = p.bundle ? allocate_object(bundle_class()) : nullptr;
  path_state().patchers.push_back(x);
  if (r->bundle) path_state().patchers.push_back(r->bundle);
  return x;
}

bool is_file(const std::string& unix_path) {
  struct stat st;
  // Only regular files count, so a directory with the name fails.
  return !unix_path.empty() && ::stat(unix_path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// A complete Windows path: a drive letter, a colon and a separator, as the
// host takes a file named in full ("C:/grammars/colours.grxml").
bool is_complete(const std::string& path) {
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

void copy_out(const std::string& text, char* out, size_t size) {
  // At most size-1 bytes are copied, so longer text is cut short, and the result always ends with
  // a terminator.
  size_t n = text.size() < size - 1 ? text.size() : size - 1;
  std::memcpy(out, text.data(), n);
  out[n] = '\0';
}

}  // namespace

// Publishes bundle, filename and name as attributes read straight from the record. It also sets
// the class that make_patcher allocates from, so it must run before any patcher is made.
void make_patcher_classes() {
  t_class* c = builtin_class("jpatcher", sizeof(PatcherRecord), nullptr, false);
  class_addattr(c, attr_offset_new("bundle", gensym("object"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                   static_cast<long>(offsetof(PatcherRecord, bundle))));
  class_addattr(c, attr_offset_new("filename", gensym("symbol"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                   static_cast<long>(offsetof(PatcherRecord, filename))));
  class_addattr(c, attr_offset_new("name", gensym("symbol"), ATTR_SET_OPAQUE_USER, nullptr, nullptr,
                                   static_cast<long>(offsetof(PatcherRecord, name))));
  patcher_class() = c;
  bundle_class() = builtin_class("bundle", sizeof(t_object), nullptr, false);
}

t_object* current_top_patcher() {
  ensure_builtin_classes();
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // An "Untitled1" patcher is made lazily, on the first call, only if no top patcher was set or
  // cleared before.
  if (!path_state().made_default) {
    path_state().made_default = true;
    tzhost_api::TopPatcher untitled;
    untitled.name = "Untitled1";
    path_state().top = make_patcher(untitled);
  }
  return path_state().top;
}

}  // namespace tzhost_impl

using namespace tzhost_impl;

extern "C" {

t_object* jpatcher_get_toppatcher(t_object* p) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // A null result is returned for anything that is not a patcher.
  if (class_of(p) != patcher_class()) return nullptr;
  // Follows parent links for up to 1000 steps, stopping at a null parent or at one that is not a
  // patcher. After 1000 steps it returns the patcher reached.
  for (int depth = 0; depth < 1000; ++depth) {
    t_object* parent = reinterpret_cast<PatcherRecord*>(p)->parent;
    if (!parent || class_of(parent) != patcher_class()) return p;
    p = parent;
  }
  return p;
}

short locatefile_extended(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes) {
  if (!name || !*name) return 1;
  // The return is 0 when the file is found and 1 otherwise. Any type filter makes the search fail.
  if (numtypes > 0 && filetypelist) return 1;
  // A file named by its complete path is found where it is: its folder
  // becomes a path id and the name keeps only the file's own name.
  if (is_complete(name)) {
    std::string full = native(name);
    // For "C:/x/f.txt", native gives "C:\x\f.txt", the last '\' is at 4, file is "f.txt" and
    // folder is "C:\x". For "C:\f.txt" the folder is "C:", and the root separator is put back.
    const size_t slash = full.rfind('\\');
    const std::string file = full.substr(slash + 1);
    if (file.empty() || !is_file(tzsim::to_unix_path(full))) return 1;
    std::string folder = full.substr(0, slash);
    if (folder.size() == 2) folder += '\\';  // a file at the drive's root
    short id;
    {
      std::lock_guard<std::recursive_mutex> guard(model_lock());
      id = path_id_for(folder);
    }
    // name is rewritten in place. The file part is never longer than name, so it fits.
    std::memmove(name, file.c_str(), file.size() + 1);
    if (outvol) *outvol = id;
    if (outtype) *outtype = 0;
    return 0;
  }
  // The search order is the default path first, then the search path, with any id already listed
  // skipped.
  std::vector<short> ids;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    // path_getdefault locks again; the recursive mutex allows this.
    short def = path_getdefault();
    if (def > 0) ids.push_back(def);
    for (short id : path_state().search)
      if (std::find(ids.begin(), ids.end(), id) == ids.end()) ids.push_back(id);
  }
  for (short id : ids) {
    std::string folder;
    {
      std::lock_guard<std::recursive_mutex> guard(model_lock());
      folder = path_state().folders[static_cast<size_t>(id - 1)];
    }
    std::string unix_path = tzsim::to_unix_path(folder + "\\" + name);
    if (!is_file(unix_path)) continue;
    size_t slash = unix_path.rfind('/');
    std::string stored = slash == std::string::npos ? unix_path : unix_path.substr(slash + 1);
    // The on-disk last component is copied back only when its length equals name's, so the buffer
    // is never overrun.
    if (stored.size() == std::strlen(name)) std::memcpy(name, stored.data(), stored.size());
    if (outvol) *outvol = id;
    if (outtype) *outtype = 0;
    return 0;
  }
  return 1;
}

short path_getdefault(void) {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  current_top_patcher();
  // Makes sure a top patcher exists, then returns its folder's id. The untitled default has an
  // empty folder, so it gives 0, and so does having no top patcher.
  return path_id_for(path_state().top ? path_state().top_folder : std::string());
}

short path_toabsolutesystempath(short in_path, const char* in_filename, char* out_filepath) {
  if (!out_filepath) return 1;
  std::string folder;
  {
    std::lock_guard<std::recursive_mutex> guard(model_lock());
    // Ids of 0 or less, and ids beyond the folder list, return 1.
    if (in_path <= 0 || static_cast<size_t>(in_path) > path_state().folders.size()) return 1;
    folder = path_state().folders[static_cast<size_t>(in_path - 1)];
  }
  std::replace(folder.begin(), folder.end(), '\\', '/');
  // Exactly one '/' is put between folder and file. For example, folder "C:\x" with "f.txt" gives
  // "C:/x/f.txt".
  if (in_filename && *in_filename) folder += (folder.back() == '/' ? "" : "/") + std::string(in_filename);
  copy_out(folder, out_filepath, MAX_PATH_CHARS);
  return 0;
}

short path_nameconform(const char* src, char* dst, long style, long type) {
  if (!src || !dst) return 1;
  std::string text(src);
  // Native styles give backslashes, and every other style gives forward slashes. type is ignored.
  if (style == PATH_STYLE_NATIVE || style == PATH_STYLE_NATIVE_WIN) std::replace(text.begin(), text.end(), '/', '\\');
  else std::replace(text.begin(), text.end(), '\\', '/');
  copy_out(text, dst, MAX_PATH_CHARS);
  return 0;
}

char16_t* charset_utf8tounicode(const char* s, long* outlen) {
  if (outlen) *outlen = 0;
  if (!s) return nullptr;
  std::u16string out;
  const auto* p = reinterpret_cast<const unsigned char*>(s);
  while (*p) {
    uint32_t cp;
    int extra;
    unsigned char c = *p;
    // The lead byte sets the payload bits and the count of continuation bytes. A byte that fits no
    // pattern becomes U+FFFD, one byte is skipped, and decoding goes on.
    if (c < 0x80) {
      cp = c;
      extra = 0;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      extra = 1;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      extra = 2;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      extra = 3;
    } else {
      out.push_back(0xFFFD);
      ++p;
      continue;
    }
    ++p;
    bool ok = true;
    for (int i = 0; i < extra; ++i) {
      // A missing continuation byte, including the terminator, ends the sequence without being
      // consumed, so it is read again as the next lead.
      if ((*p & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (*p & 0x3F);
      ++p;
    }
    // Overlong forms are rejected: C0 80 decodes to 0, which is below 0x80, so it becomes U+FFFD.
    // Surrogates and values past 0x10FFFF are rejected too.
    static const uint32_t min_for[4] = {0, 0x80, 0x800, 0x10000};
    if (!ok || cp < min_for[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
      out.push_back(0xFFFD);
      continue;
    }
    // Writes a surrogate pair. For U+1F600, cp becomes 0xF600, the high unit is 0xD800+0x3D =
    // 0xD83D and the low unit is 0xDC00+0x200 = 0xDE00.
    if (cp >= 0x10000) {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(cp));
    }
  }
  // The result comes from sysmem_newptr and ends with a zero unit. outlen counts units without
  // that zero.
  auto* result = static_cast<char16_t*>(sysmem_newptr(static_cast<long>((out.size() + 1) * sizeof(char16_t))));
  if (!result) return nullptr;
  std::memcpy(result, out.data(), out.size() * sizeof(char16_t));
  result[out.size()] = 0;
  if (outlen) *outlen = static_cast<long>(out.size());
  return result;
}

char* charset_unicodetoutf8(const char16_t* s, long len, long* outlen) {
  if (outlen) *outlen = 0;
  if (!s) return nullptr;
  // A negative length means the text is zero-terminated.
  if (len < 0) {
    len = 0;
    while (s[len]) ++len;
  }
  const std::string out = tzsim::utf16_to_utf8(std::u16string(s, static_cast<size_t>(len)));
  auto* result = static_cast<char*>(sysmem_newptr(static_cast<long>(out.size() + 1)));
  if (!result) return nullptr;
  std::memcpy(result, out.data(), out.size());
  result[out.size()] = '\0';
  if (outlen) *outlen = static_cast<long>(out.size());
  return result;
}

}  // extern "C"

namespace tzhost_api {

void set_top_patcher(const TopPatcher& patcher) {
  ensure_builtin_classes();
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // Each call makes a new top patcher. The previous one stays in the patchers list.
  path_state().made_default = true;
  path_state().top = make_patcher(patcher);
  path_state().top_folder = patcher.folder;
}

void clear_top_patcher() {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  // made_default stays true, so current_top_patcher then returns null and path_getdefault gives 0.
  path_state().made_default = true;
  path_state().top = nullptr;
  path_state().top_folder.clear();
}

bool add_search_path(const std::string& windows_folder) {
  // Only complete Windows folders are accepted. A folder already on the search path is not added
  // twice, and the call still returns true.
  if (!is_complete(windows_folder)) return false;
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  short id = path_id_for(windows_folder);
  if (id > 0 && std::find(path_state().search.begin(), path_state().search.end(), id) == path_state().search.end())
    path_state().search.push_back(id);
  return true;
}

bool is_complete_path(const std::string& windows_path) { return is_complete(windows_path); }

void clear_search_path() {
  std::lock_guard<std::recursive_mutex> guard(model_lock());
  path_state().search.clear();
}

}  // namespace tzhost_api
