// Setters and getters of the wrapper's own attributes: the generic setter
// that refuses changes while the sensor is open, the sensor id, the bytes
// the speech worker reads, and the read-only version words.
#include <cstring>

#include "common/symbols.h"
#include "frames/float_narrowing.h"
#include "object/max_jit_tz_orvane.h"
#include "object/startup.h"

namespace {

t_symbol* attribute_name(t_object* attr) { return static_cast<t_symbol*>(object_method(attr, _sym_getname)); }

// Writes a field by the attribute's offset; the header and anything past the
// record are never an attribute's field.
template <typename T>
void store_field(t_max_jit_tz_orvane* x, t_ptr_int offset, T value) {
  if (offset < static_cast<t_ptr_int>(sizeof(t_object)) ||
      offset > static_cast<t_ptr_int>(sizeof(t_max_jit_tz_orvane) - sizeof(T)))
    return;
  std::memcpy(reinterpret_cast<char*>(x) + offset, &value, sizeof(T));
}

// A byte the speech worker reads without the box lock (as a relaxed atomic
// load), so it is stored atomically too; it may change while open. The
// value arrives clipped by the attribute's filter.
t_max_err store_worker_byte(char* field, long argc, t_atom* argv) {
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  const auto value = static_cast<char>(static_cast<uint64_t>(atom_getlong(argv)) & 0xFF);
  __atomic_store_n(field, value, __ATOMIC_RELAXED);
  return MAX_ERR_NONE;
}

t_max_err version_words(const int32_t* words, long* argc, t_atom** argv) {
  char allocated = 0;
  if (!argc || !argv || atom_alloc_array(4, argc, argv, &allocated) != MAX_ERR_NONE || !*argv) return MAX_ERR_NONE;
  for (int i = 0; i < 4; ++i) atom_setlong(*argv + i, words[i]);
  *argc = 4;
  return MAX_ERR_NONE;
}

}  // namespace

t_max_err max_jit_tz_orvane_attr_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1 || !argv || !attr) return MAX_ERR_GENERIC;
  t_symbol* name = attribute_name(attr);
  if (x->openstate != 0) {
    if (x->verbose) object_warn(&x->ob, "Can't change @%s while Kinect is open", name ? name->s_name : "");
    return MAX_ERR_GENERIC;
  }

  auto* type = static_cast<t_symbol*>(object_method(attr, gensym("gettype")));
  const auto offset = reinterpret_cast<t_ptr_int>(object_method(attr, gensym("getoffset")));

  if (type == _sym_long) {
    store_field(x, offset, static_cast<int32_t>(atom_getlong(argv)));
  } else if (type == g_sym_atom_long) {
    store_field(x, offset, atom_getlong(argv));
  } else if (type == _sym_float32) {
    store_field(x, offset, narrow_to_float(atom_getfloat(argv)));
  } else if (type == _sym_float64) {
    store_field(x, offset, static_cast<double>(atom_getfloat(argv)));
  } else if (type == _sym_symbol) {
    store_field(x, offset, atom_getsym(argv));
  } else if (type == _sym_char) {
    store_field(x, offset, static_cast<char>(atom_getlong(argv) & 0xFF));
  }
  return MAX_ERR_NONE;
}

t_max_err max_jit_tz_orvane_skeletonformat_set(t_max_jit_tz_orvane* x, t_object*, long argc, t_atom* argv) {
  return store_worker_byte(&x->skeletonformat, argc, argv);
}

t_max_err max_jit_tz_orvane_speechconf_set(t_max_jit_tz_orvane* x, t_object*, long argc, t_atom* argv) {
  return store_worker_byte(&x->speechconf, argc, argv);
}

t_max_err max_jit_tz_orvane_idkinect_set(t_max_jit_tz_orvane* x, t_object* attr, long argc, t_atom* argv) {
  if (argc < 1 || !argv) return MAX_ERR_GENERIC;
  t_symbol* id = atom_getsym(argv);
  if (!id || id == _sym_nothing) {
    // A number names the sensor by its text: 7 becomes the id "7".
    char* text = nullptr;
    long size = 0;
    if (atom_gettext(1, argv, &size, &text, OBEX_UTIL_ATOM_GETTEXT_DEFAULT) == MAX_ERR_NONE && text) id = gensym(text);
    if (text) sysmem_freeptr(text);
    if (!id) id = _sym_nothing;
  }
  if (id == x->idkinect) return MAX_ERR_NONE;
  if (x->openstate != 0) {
    if (x->verbose) object_warn(&x->ob, "Can't change @idkinect while Kinect is open");
    return MAX_ERR_GENERIC;
  }
  x->idkinect = id;
  return MAX_ERR_NONE;
}

t_max_err max_jit_tz_orvane_facedll_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv) {
  return version_words(g_faceDllVersion, argc, argv);
}

t_max_err max_jit_tz_orvane_kinectdll_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv) {
  return version_words(g_kinectDllVersion, argc, argv);
}

t_max_err max_jit_tz_orvane_speechdll_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv) {
  return version_words(g_speechDllVersion, argc, argv);
}

t_max_err max_jit_tz_orvane_version_get(t_max_jit_tz_orvane* x, t_object* attr, long* argc, t_atom** argv) {
  return version_words(g_buildVersion, argc, argv);
}
