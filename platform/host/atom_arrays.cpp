// Atom arrays: allocation, text, and many numbers at once.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>

#include "host_internal.h"
#include "host_objects.h"

namespace {

// Shared argument check for the array calls. A negative count gives MAX_ERR_GENERIC, a null array
// where the count needs one gives MAX_ERR_INVALID_PTR, and zero counts accept null pointers.
t_max_err check(long ac, t_atom* av, long count, const void* vals) {
  if (count < 0 || ac < 0) return MAX_ERR_GENERIC;
  if ((count > 0 && !vals) || (ac > 0 && !av)) return MAX_ERR_INVALID_PTR;
  return MAX_ERR_NONE;
}

// Integers print exactly; floats use %g, six significant digits, unless high resolution asks for
// %.17g.
std::string number_text(const t_atom& a, bool hires) {
  char buf[64];
  if (a.a_type == A_LONG) {
    std::snprintf(buf, sizeof buf, "%lld", static_cast<long long>(a.a_w.w_long));
  } else {
    std::snprintf(buf, sizeof buf, hires ? "%.17g" : "%g", static_cast<double>(a.a_w.w_float));
  }
  return buf;
}

}  // namespace

extern "C" {

t_max_err atom_gettext(long ac, t_atom* av, long* textsize, char** text, long flags) {
  if (!textsize || !text || ac < 0 || (ac > 0 && !av)) return MAX_ERR_INVALID_PTR;
  std::string out;
  bool hires = (flags & OBEX_UTIL_ATOM_GETTEXT_NUM_HI_RES) != 0;
  for (long i = 0; i < ac; ++i) {
    if (i) out += ' ';
    const t_atom& a = av[i];
    // Other atom types and null symbols add no text but still get their separating space, so a
    // long, an object and a long give "1  2" with two spaces.
    if (a.a_type == A_LONG || a.a_type == A_FLOAT) out += number_text(a, hires);
    else if (a.a_type == A_SYM && a.a_w.w_sym) out += a.a_w.w_sym->s_name;
  }
  // With *text null, a buffer of exactly the text's size plus the terminator is allocated and its
  // size is written back. Otherwise the caller's buffer and *textsize are used, and the text is
  // cut to fit.
  if (!*text) {
    long size = static_cast<long>(out.size()) + 1;
    *text = static_cast<char*>(sysmem_newptr(size));
    if (!*text) return MAX_ERR_OUT_OF_MEM;
    *textsize = size;
  } else if (*textsize <= 0) {
    return MAX_ERR_GENERIC;
  }
  // At most *textsize - 1 bytes are copied: with a 4-byte buffer, "1 2 3" becomes "1 2".
  size_t n = out.size() < static_cast<size_t>(*textsize) - 1 ? out.size() : static_cast<size_t>(*textsize) - 1;
  std::memcpy(*text, out.data(), n);
  (*text)[n] = '\0';
  return MAX_ERR_NONE;
}

t_max_err atom_alloc_array(long minsize, long* ac, t_atom** av, char* alloc) {
  if (!ac || !av || minsize < 0) return MAX_ERR_INVALID_PTR;
  if (alloc) *alloc = 0;
  // An existing array of at least minsize atoms is kept, with *alloc left at 0. Otherwise *av is
  // replaced by a new zeroed array, and the old pointer is left to the caller.
  if (*av && *ac >= minsize) return MAX_ERR_NONE;
  // A minsize of 0 still allocates one atom, yet *ac reports 0.
  long n = minsize > 0 ? minsize : 1;
  auto* atoms = static_cast<t_atom*>(sysmem_newptrclear(n * static_cast<long>(sizeof(t_atom))));
  if (!atoms) return MAX_ERR_OUT_OF_MEM;
  *av = atoms;
  *ac = minsize;
  if (alloc) *alloc = 1;
  return MAX_ERR_NONE;
}

t_max_err atom_alloc(long* ac, t_atom** av, char* alloc) { return atom_alloc_array(1, ac, av, alloc); }

t_max_err atom_getlong_array(long ac, t_atom* av, long count, t_atom_long* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  // Every array getter and setter here handles min(ac, count) entries and leaves the rest of
  // either array untouched.
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) vals[i] = atom_getlong(&av[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_getchar_array(long ac, t_atom* av, long count, unsigned char* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  // Keeps the low 8 bits of the integer value: 300 becomes 44 and -1 becomes 255.
  for (long i = 0; i < n; ++i) vals[i] = static_cast<unsigned char>(static_cast<uint64_t>(atom_getlong(&av[i])) & 0xFF);
  return MAX_ERR_NONE;
}

t_max_err atom_getfloat_array(long ac, t_atom* av, long count, float* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) vals[i] = tzhost_impl::narrow(atom_getfloat(&av[i]));
  return MAX_ERR_NONE;
}

t_max_err atom_getdouble_array(long ac, t_atom* av, long count, double* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) vals[i] = atom_getfloat(&av[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_getsym_array(long ac, t_atom* av, long count, t_symbol** vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) vals[i] = atom_getsym(&av[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_setlong_array(long ac, t_atom* av, long count, t_atom_long* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) atom_setlong(&av[i], vals[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_setchar_array(long ac, t_atom* av, long count, unsigned char* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  // Each byte becomes a long atom in the range 0..255.
  for (long i = 0; i < n; ++i) atom_setlong(&av[i], vals[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_setfloat_array(long ac, t_atom* av, long count, float* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) atom_setfloat(&av[i], vals[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_setdouble_array(long ac, t_atom* av, long count, double* vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  // Doubles go through atom_setfloat and are stored as t_atom_float.
  for (long i = 0; i < n; ++i) atom_setfloat(&av[i], vals[i]);
  return MAX_ERR_NONE;
}

t_max_err atom_setsym_array(long ac, t_atom* av, long count, t_symbol** vals) {
  if (t_max_err e = check(ac, av, count, vals)) return e;
  long n = ac < count ? ac : count;
  for (long i = 0; i < n; ++i) atom_setsym(&av[i], vals[i]);
  return MAX_ERR_NONE;
}

}  // extern "C"
