// Atom accessors with the host's conversions between numbers.
#include "tz_max.h"

extern "C" {

t_max_err atom_setlong(t_atom* a, t_atom_long b) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_LONG;
  a->a_w.w_long = b;
  return MAX_ERR_NONE;
}

t_max_err atom_setfloat(t_atom* a, double b) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_FLOAT;
  a->a_w.w_float = static_cast<t_atom_float>(b);
  return MAX_ERR_NONE;
}

t_max_err atom_setsym(t_atom* a, t_symbol* b) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_SYM;
  a->a_w.w_sym = b;
  return MAX_ERR_NONE;
}

t_max_err atom_setobj(t_atom* a, void* b) {
  if (!a) return MAX_ERR_INVALID_PTR;
  a->a_type = A_OBJ;
  a->a_w.w_obj = static_cast<t_object*>(b);
  return MAX_ERR_NONE;
}

// Float to integer as the host does it: truncation toward zero, with values
// that no integer holds (NaN, out of range) giving 0 rather than undefined
// behaviour.
static t_atom_long float_to_long(double f) {
  if (!(f == f)) return 0;
  const double lo = -9.2233720368547758e18, hi = 9.2233720368547758e18;
#if !TZ_HOST_64
  // On a 32-bit host the int32 range is clamped first, so 3e9 gives INT32_MAX.
  const double lo32 = -2147483648.0, hi32 = 2147483647.0;
  if (f <= lo32) return INT32_MIN;
  if (f >= hi32) return INT32_MAX;
#endif
  // Out-of-range values clamp to the nearest extreme rather than giving 0: 1e30 gives INT64_MAX
  // and -1e30 gives INT64_MIN.
  if (f <= lo) return static_cast<t_atom_long>(INT64_MIN);
  if (f >= hi) return static_cast<t_atom_long>(INT64_MAX);
  // Within range the cast truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  return static_cast<t_atom_long>(f);
}

t_atom_long atom_getlong(const t_atom* a) {
  if (!a) return 0;
  // A null atom and any non-numeric type read as 0.
  switch (a->a_type) {
    case A_LONG: return a->a_w.w_long;
    case A_FLOAT: return float_to_long(a->a_w.w_float);
    default: return 0;
  }
}

t_atom_float atom_getfloat(const t_atom* a) {
  if (!a) return 0;
  switch (a->a_type) {
    case A_LONG: return static_cast<t_atom_float>(a->a_w.w_long);
    case A_FLOAT: return a->a_w.w_float;
    default: return 0;
  }
}

t_symbol* atom_getsym(const t_atom* a) {
  // A null or non-symbol atom reads as gensym(""), not null.
  if (!a || a->a_type != A_SYM) return gensym("");
  return a->a_w.w_sym;
}

void* atom_getobj(const t_atom* a) {
  // Null for anything that is not an object atom.
  if (!a || a->a_type != A_OBJ) return nullptr;
  return a->a_w.w_obj;
}

// A null atom reports A_NOTHING.
long atom_gettype(const t_atom* a) { return a ? a->a_type : static_cast<long>(A_NOTHING); }

}  // extern "C"
