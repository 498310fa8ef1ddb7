// The field an attribute names: values of its type at an offset of the
// object record, read and written by the host's default getter and setter.
#include <cfloat>
#include <cmath>
#include <cstring>

#include "attr_record.h"

namespace tzhost_impl {

// Rounds a double into float range before the cast. Values at or past the threshold become plus or
// minus infinity. Values between FLT_MAX and the threshold become FLT_MAX. Only in-range values
// reach static_cast. For example, 3.5e38 gives infinity, and 3.4028235e38 gives FLT_MAX.
float narrow(double v) {
  const double to_infinity = 3.4028235677973366e38;  // FLT_MAX plus half an ulp
  if (v >= to_infinity) return INFINITY;
  if (v <= -to_infinity) return -INFINITY;
  if (v > FLT_MAX) return FLT_MAX;
  if (v < -FLT_MAX) return -FLT_MAX;
  return static_cast<float>(v);
}

namespace {

// Byte width of one array element for each kind, which is the stride field() steps by. Long always
// takes 4 bytes here, whatever width the platform's long has. Unknown gives 0.
size_t element_size(Kind k) {
  switch (k) {
    case Kind::Char: return 1;
    case Kind::Long: return 4;
    case Kind::AtomLong: return sizeof(t_atom_long);
    case Kind::Float32: return 4;
    case Kind::Float64: return 8;
    case Kind::Symbol: return sizeof(t_symbol*);
    case Kind::Atom: return sizeof(t_atom);
    case Kind::Object: return sizeof(void*);
    default: return 0;
  }
}

// Address of element index: holder + offset + index * stride. For example, offset 16, float64 and
// index 2 give holder + 32. For an unknown type the stride is 0, so every index lands on offset.
char* field(void* holder, const AttrRecord* r, long index) {
  return static_cast<char*>(holder) + r->offset + index * static_cast<long>(element_size(kind_of(r->type)));
}

// Length the default getter reports. A fixed array (offsetcount 0) reports size. Otherwise the
// long stored at offsetcount is clamped to 0..size, so a stored 7 with size 4 reads as 4 and a
// stored -3 reads as 0.
long field_count(void* holder, const AttrRecord* r) {
  if (r->offsetcount == 0) return r->size;
  long n = 0;
  std::memcpy(&n, static_cast<char*>(holder) + r->offsetcount, sizeof n);
  if (n < 0) n = 0;
  if (n > r->size) n = r->size;
  return n;
}

// Reads one element into an atom with memcpy, so the field need not be aligned. Char reads as an
// unsigned number. A null symbol pointer comes back as gensym(""). An atom field is copied whole.
// An unknown type leaves the atom zeroed.
t_atom read_value(void* holder, const AttrRecord* r, long i) {
  t_atom a{};
  char* p = field(holder, r, i);
  switch (kind_of(r->type)) {
    case Kind::Char: {
      unsigned char v;
      std::memcpy(&v, p, 1);
      atom_setlong(&a, v);
      break;
    }
    case Kind::Long: {
      int32_t v;
      std::memcpy(&v, p, 4);
      atom_setlong(&a, v);
      break;
    }
    case Kind::AtomLong: {
      t_atom_long v;
      std::memcpy(&v, p, sizeof v);
      atom_setlong(&a, v);
      break;
    }
    case Kind::Float32: {
      float v;
      std::memcpy(&v, p, 4);
      atom_setfloat(&a, v);
      break;
    }
    case Kind::Float64: {
      double v;
      std::memcpy(&v, p, 8);
      atom_setfloat(&a, v);
      break;
    }
    case Kind::Symbol: {
      t_symbol* v;
      std::memcpy(&v, p, sizeof v);
      atom_setsym(&a, v ? v : gensym(""));
      break;
    }
    case Kind::Atom: std::memcpy(&a, p, sizeof a); break;
    case Kind::Object: {
      void* v;
      std::memcpy(&v, p, sizeof v);
      atom_setobj(&a, v);
      break;
    }
    default: break;
  }
  return a;
}

// Stores one atom into element i, converting it with the atom_get* call that matches the kind. The
// integer kinds keep only their low bits: 300 into char stores 44, and 4294967301 into long stores
// 5. Float32 goes through narrow, so a huge double never overflows the cast.
void write_value(void* holder, const AttrRecord* r, long i, const t_atom* a) {
  char* p = field(holder, r, i);
  switch (kind_of(r->type)) {
    case Kind::Char: {
      auto v = static_cast<unsigned char>(static_cast<uint64_t>(atom_getlong(a)) & 0xFF);
      std::memcpy(p, &v, 1);
      break;
    }
    case Kind::Long: {
      auto v = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(atom_getlong(a))));
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::AtomLong: {
      t_atom_long v = atom_getlong(a);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case Kind::Float32: {
      float v = narrow(atom_getfloat(a));
      std::memcpy(p, &v, 4);
      break;
    }
    case Kind::Float64: {
      double v = atom_getfloat(a);
      std::memcpy(p, &v, 8);
      break;
    }
    case Kind::Symbol: {
      t_symbol* v = atom_getsym(a);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    case Kind::Atom: std::memcpy(p, a, sizeof *a); break;
    case Kind::Object: {
      void* v = atom_getobj(a);
      std::memcpy(p, &v, sizeof v);
      break;
    }
    default: break;
  }
}

}  // namespace

// Maps the type symbol's name to a Kind by string comparison. A null type or any unlisted name
// gives Unknown. The names object, obj and pointer all map to Kind::Object.
Kind kind_of(t_symbol* type) {
  std::string t = type ? type->s_name : "";
  if (t == "char") return Kind::Char;
  if (t == "long") return Kind::Long;
  if (t == "atom_long") return Kind::AtomLong;
  if (t == "float32") return Kind::Float32;
  if (t == "float64") return Kind::Float64;
  if (t == "symbol") return Kind::Symbol;
  if (t == "atom") return Kind::Atom;
  if (t == "object" || t == "obj" || t == "pointer") return Kind::Object;
  return Kind::Unknown;
}

bool is_float_kind(Kind k) { return k == Kind::Float32 || k == Kind::Float64; }

bool is_number_kind(Kind k) { return k == Kind::Char || k == Kind::Long || k == Kind::AtomLong || is_float_kind(k); }

// Writes at most size values. With size 3 and five atoms, only three are written. With two atoms,
// the third element keeps its old value. For a counted array, the number written is stored as a
// long at offsetcount, the slot field_count reads back. An empty list, a null argv or an unknown
// type fails with MAX_ERR_GENERIC before anything is written.
t_max_err default_set(void* holder, const AttrRecord* r, long argc, const t_atom* argv) {
  if (argc <= 0 || !argv || kind_of(r->type) == Kind::Unknown) return MAX_ERR_GENERIC;
  long n = argc < r->size ? argc : r->size;
  for (long i = 0; i < n; ++i) write_value(holder, r, i, &argv[i]);
  if (r->offsetcount != 0) {
    long count = n;
    std::memcpy(static_cast<char*>(holder) + r->offsetcount, &count, sizeof count);
  }
  return MAX_ERR_NONE;
}

// Asks atom_alloc_array for at least one slot even when the count is 0. It then fills the first n
// slots from read_value and reports n, so an empty counted array returns argc 0.
t_max_err default_get(void* holder, const AttrRecord* r, long* argc, t_atom** argv) {
  long n = field_count(holder, r);
  char alloc = 0;
  if (atom_alloc_array(n > 0 ? n : 1, argc, argv, &alloc) != MAX_ERR_NONE) return MAX_ERR_OUT_OF_MEM;
  for (long i = 0; i < n; ++i) (*argv)[i] = read_value(holder, r, i);
  *argc = n;
  return MAX_ERR_NONE;
}

}  // namespace tzhost_impl
