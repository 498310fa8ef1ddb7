// The patcher, search path and path-name calls a box uses to find its
// patch's folder, and the host's text and atom-array helpers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "machine_fixture.h"
#include "method_cast.h"
#include "tz_host_control.h"
#include "tz_jitter.h"
#include "tz_max.h"

namespace {

// Minimal box class: just the header and the obex slot, enough for box_new and the #P lookup.
struct Probe {
  t_object ob;
  void* obex;
};

// Declared ahead because probe_new and probe_class call each other.
t_class* probe_class();
void* probe_new(t_symbol*, long, t_atom*) { return object_alloc(probe_class()); }

// Built once through a static lambda. It has no free method, so freeing only releases the memory.
t_class* probe_class() {
  static t_class* c = [] {
    t_class* k = class_new("probe", as_method(probe_new), nullptr, sizeof(Probe), nullptr, A_GIMME, 0);
    max_jit_class_obex_setup(k, offsetof(Probe, obex));
    class_register(CLASS_BOX, k);
    return k;
  }();
  return c;
}

// What the external derives from its patcher: the patch's folder when the
// patch is a plain saved file that the search path finds.
std::string derived_folder(t_object* box) {
  t_object* patcher = nullptr;
  // The #P obex entry holds the box's patcher. After clear_top_patcher the lookup yields no
  // patcher.
  if (object_obex_lookup(box, gensym("#P"), &patcher) != MAX_ERR_NONE || !patcher) return "no patcher";
  t_object* top = jpatcher_get_toppatcher(patcher);
  if (!top) return "no top";
  // A non-null bundle object means the patch lives inside a bundle.
  if (object_attr_getobj(top, gensym("bundle"))) return "bundle";
  t_symbol* file = object_attr_getsym(top, gensym("filename"));
  t_symbol* name = object_attr_getsym(top, gensym("name"));
  // An empty filename means the patch was never saved. A name different from the filename, such as
  // "show" for "show.maxpat", counts as renamed.
  if (file == gensym("") || file != name) return "unsaved or renamed";
  char text[MAX_PATH_CHARS];
  // Copied into a writable buffer because locatefile_extended takes a char* and not a const
  // string; snprintf truncates at MAX_PATH_CHARS.
  std::snprintf(text, sizeof text, "%s", file->s_name);
  short vol = 0;
  // A nonzero return or a non-positive volume means the search path does not find the file, as
  // with "gone.maxpat".
  if (locatefile_extended(text, &vol, nullptr, nullptr, 0) != 0 || vol <= 0) return "not found";
  char absolute[MAX_PATH_CHARS], native[MAX_PATH_CHARS];
  // The folder comes from the default path and not from vol; once a top patcher is set, the
  // default is the patch's folder, reported as "C:/Patches". nameconform then turns it into the
  // native "C:\Patches".
  if (path_toabsolutesystempath(path_getdefault(), "", absolute) != 0) return "no default";
  path_nameconform(absolute, native, PATH_STYLE_NATIVE, PATH_TYPE_PATH);
  return native;
}

// TearDown puts back the unsaved Untitled1 patcher and empties the search path, so neither leaks
// into the next test.
class HostPaths : public tzplatform::MachineTest {
 protected:
  void TearDown() override {
    tzhost_api::set_top_patcher(tzhost_api::TopPatcher{"", "", "Untitled1", false});
    tzhost_api::clear_search_path();
  }
  // Creates a small file at the Unix path that the Windows path maps to.
  void write(const std::string& windows_path) {
    std::ofstream(tzsim::to_unix_path(windows_path)) << "{}";
  }
  // A fresh box each time, so the #P lookup sees the top patcher as it is now.
  std::string derive() {
    probe_class();
    t_object* box = tzhost_api::box_new("probe", 0, nullptr);
    std::string folder = derived_folder(box);
    object_free(box);
    return folder;
  }
};

TEST_F(HostPaths, ASavedPatchGivesItsFolder) {
  std::filesystem::create_directories(tzsim::to_unix_path("C:\\Patches"));
  write("C:\\Patches\\show.maxpat");
  tzhost_api::set_top_patcher({"C:\\Patches", "show.maxpat", "show.maxpat", false});
  EXPECT_EQ(derive(), "C:\\Patches");
  tzhost_api::set_top_patcher({"C:\\Patches", "show.maxpat", "show", false});
  EXPECT_EQ(derive(), "unsaved or renamed");
  tzhost_api::set_top_patcher({"C:\\Patches", "show.maxpat", "show.maxpat", true});
  EXPECT_EQ(derive(), "bundle");
  tzhost_api::set_top_patcher({"C:\\Patches", "gone.maxpat", "gone.maxpat", false});
  EXPECT_EQ(derive(), "not found");
  tzhost_api::set_top_patcher({"", "", "Untitled1", false});
  EXPECT_EQ(derive(), "unsaved or renamed");
  tzhost_api::clear_top_patcher();
  EXPECT_EQ(derive(), "no patcher");
}

// With an empty search path the name is not found (return 1). After adding Library then Other,
// Library's copy wins. A set top patcher puts the patch folder ahead of both, and an unknown
// volume such as 999 returns 1.
TEST_F(HostPaths, TheSearchPathFindsFilesInItsFoldersInOrder) {
  for (const char* folder : {"C:\\Library", "C:\\Other", "C:\\Patches"}) {
    std::filesystem::create_directories(tzsim::to_unix_path(folder));
    write(std::string(folder) + "\\Grammar.xml");
  }
  char name[MAX_PATH_CHARS] = "Grammar.xml";
  short vol = 0;
  EXPECT_EQ(locatefile_extended(name, &vol, nullptr, nullptr, 0), 1);
  tzhost_api::add_search_path("C:\\Library");
  tzhost_api::add_search_path("C:\\Other");
  ASSERT_EQ(locatefile_extended(name, &vol, nullptr, nullptr, 0), 0);
  EXPECT_GT(vol, 0);
  char absolute[MAX_PATH_CHARS];
  ASSERT_EQ(path_toabsolutesystempath(vol, name, absolute), 0);
  EXPECT_STREQ(absolute, "C:/Library/Grammar.xml");
  // The patch's own folder comes first.
  tzhost_api::set_top_patcher({"C:\\Patches", "show.maxpat", "show.maxpat", false});
  ASSERT_EQ(locatefile_extended(name, &vol, nullptr, nullptr, 0), 0);
  EXPECT_EQ(vol, path_getdefault());
  ASSERT_EQ(path_toabsolutesystempath(vol, "", absolute), 0);
  EXPECT_STREQ(absolute, "C:/Patches");
  EXPECT_EQ(path_toabsolutesystempath(999, "", absolute), 1);
  char missing[MAX_PATH_CHARS] = "missing.xml";
  EXPECT_EQ(locatefile_extended(missing, &vol, nullptr, nullptr, 0), 1);
}

// The bytes are 'a', a two-byte é, a four-byte code point needing a surrogate pair, and a stray
// 0xFF that becomes U+FFFD. len counts UTF-16 units: 1+1+2+1 = 5.
TEST(HostText, Utf8BecomesUtf16WithReplacementForBadBytes) {
  long len = -1;
  char16_t* w = charset_utf8tounicode("a\xC3\xA9\xF0\x9F\x98\x80\xFF", &len);
  ASSERT_NE(w, nullptr);
  EXPECT_EQ(len, 5);
  EXPECT_EQ(std::u16string(w), std::u16string(u"a\u00E9\U0001F600\uFFFD"));
  sysmem_freeptr(w);
  EXPECT_EQ(charset_utf8tounicode(nullptr, &len), nullptr);
  EXPECT_EQ(len, 0);
}

TEST(HostText, AtomTextAndArrays) {
  t_atom av[3];
  atom_setlong(av, 7);
  atom_setfloat(av + 1, 0.5);
  atom_setsym(av + 2, gensym("x"));
  char* text = nullptr;
  long size = 0;
  // With a null text pointer the call allocates the text, which the caller frees.
  ASSERT_EQ(atom_gettext(3, av, &size, &text, 0), MAX_ERR_NONE);
  EXPECT_STREQ(text, "7 0.5 x");
  sysmem_freeptr(text);
  char small[4];
  char* given = small;
  size = sizeof small;
  // With a given buffer and its size, the text is written into that buffer.
  atom_gettext(1, av, &size, &given, 0);
  EXPECT_STREQ(small, "7");

  float f[3] = {9, 9, 9};
#if TZ_HOST_64
  // 1e300 is larger than any float, so narrowing it gives infinity.
  atom_setfloat(av + 1, 1e300);
  EXPECT_EQ(atom_getfloat_array(2, av, 3, f), MAX_ERR_NONE);
  EXPECT_TRUE(std::isinf(f[1]));  // narrowed as the hardware does, without undefined behaviour
#else
  EXPECT_EQ(atom_getfloat_array(2, av, 3, f), MAX_ERR_NONE);
  EXPECT_EQ(f[1], 0.5f);
#endif
  EXPECT_EQ(f[0], 7.0f);
  EXPECT_EQ(f[2], 9.0f);  // beyond the atoms: untouched
  // A null atom array is refused with an error.
  EXPECT_NE(atom_getfloat_array(2, nullptr, 2, f), MAX_ERR_NONE);

  long ac = 0;
  t_atom* arr = nullptr;
  char alloc = 0;
  // A null arr is allocated with 4 atoms, and alloc reports 1.
  ASSERT_EQ(atom_alloc_array(4, &ac, &arr, &alloc), MAX_ERR_NONE);
  EXPECT_EQ(alloc, 1);
  EXPECT_EQ(ac, 4);
  t_atom* same = arr;
  // Asking for 2 while arr already holds 4 keeps the same pointer and reports alloc 0.
  ASSERT_EQ(atom_alloc_array(2, &ac, &arr, &alloc), MAX_ERR_NONE);
  EXPECT_EQ(alloc, 0);
  EXPECT_EQ(arr, same);
  sysmem_freeptr(arr);
}

}  // namespace
