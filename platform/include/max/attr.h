// Host attributes: attribute objects stored at an offset of the object
// record, their flags, filters and attribute-attributes, and reading and
// writing attribute values.
//
// Types (symbols): "char" (1 byte), "long" (int32_t), "atom_long"
// (t_atom_long), "float32" (float), "float64" (double), "symbol"
// (t_symbol*), "atom" (t_atom), "object" (t_object*).
//
// Setter and getter forms (pass them as `method`; null means the host's
// default, which reads or writes the field by type):
//   t_max_err set(x, t_object* attr, long argc, t_atom* argv)
//   t_max_err get(x, t_object* attr, long* argc, t_atom** argv)
// A getter fills *argv with *argc atoms; when *argv is null or too small it
// allocates (atom_alloc_array); the host frees what it gets back with
// sysmem_freeptr. The host reads a setter's or getter's result as a 32-bit
// error code (0 = success).
//
// Who may set: messages from a patch (and @-arguments) are refused for
// ATTR_SET_OPAQUE and ATTR_SET_OPAQUE_USER; code (object_attr_setvalueof and
// the typed setters) is refused only for ATTR_SET_OPAQUE. Likewise for get.
// Messages from a patch honour the defer/usurp flags; calls from code always
// run at once.
//
// Methods of an attribute object (object_method):
//   "getname" -> t_symbol*   "gettype" -> t_symbol*
//   "getoffset" -> byte offset of the field (t_ptr_int)
//   "getsize" -> array length (1 for single values)   "getflags" -> flags
#pragma once

#include "max/core.h"
#include "max/object.h"

#define ATTR_FLAGS_NONE 0x00000000
#define ATTR_GET_OPAQUE 0x00000001
#define ATTR_SET_OPAQUE 0x00000002
#define ATTR_GET_OPAQUE_USER 0x00000100
#define ATTR_SET_OPAQUE_USER 0x00000200
#define ATTR_GET_DEFER 0x00010000
#define ATTR_GET_USURP 0x00020000
#define ATTR_GET_DEFER_LOW 0x00040000
#define ATTR_GET_USURP_LOW 0x00080000
#define ATTR_SET_DEFER 0x01000000
#define ATTR_SET_USURP 0x02000000
#define ATTR_SET_DEFER_LOW 0x04000000
#define ATTR_SET_USURP_LOW 0x08000000

// Attribute-attribute names used by the host's inspector.
#define ATTR_ATTR_STYLE "style"        // symbol: "onoff", "enumindex", "enum", "text", ...
#define ATTR_ATTR_ENUMVALS "enumvals"  // atoms: the menu labels, in value order
#define ATTR_ATTR_LABEL "label"        // symbol
#define ATTR_ATTR_CATEGORY "category"  // symbol
#define ATTR_ATTR_BASIC "basic"        // long
#define ATTR_ATTR_INVISIBLE "invisible"  // long

extern "C" {

// A single value of `type` at byte `offset` of the object record.
t_object* attr_offset_new(const char* name, t_symbol* type, long flags, method mget, method mset, long offset);
// An array of up to `size` values of `type` at `offset`. `offsetcount` is the
// offset of a `long` field holding the current count, or 0 for a fixed
// length of `size`.
t_object* attr_offset_array_new(const char* name, t_symbol* type, long size, long flags, method mget, method mset,
                                long offsetcount, long offset);

// Clips every number given to the attribute, before its setter runs, to
// [min, max] (each bound only when its use flag is not 0). For "float32"
// and "float64" attributes every number comes out as a float; for the
// others an integer stays an integer (the bound truncated toward zero) and
// a float stays a float. NaN passes unclipped; symbols pass as they are.
t_max_err attr_addfilter_clip(t_object* attr, double min, double max, long usemin, long usemax);

// Attribute-attributes of an attribute object, given as text parsed into
// atoms (words separated by blanks; a "double-quoted" run is one symbol):
//   object_addattr_parse(attr, "enumvals", gensym("atom"), 0, "off \"joints + orientation\"");
//   object_addattr_parse(attr, "label", gensym("symbol"), 0, "\"skeleton output\"");
//   object_addattr_parse(attr, "basic", gensym("long"), 0, "1");
t_max_err object_addattr_parse(t_object* x, const char* attrname, t_symbol* type, long flags, const char* parsestr);
// The same with ready atoms (for a symbol from gensym_tr).
t_max_err object_addattr_atoms(t_object* x, const char* attrname, t_symbol* type, long flags, long ac, t_atom* av);
// Reads an attribute-attribute back: *ac/*av as for object_attr_getvalueof.
t_max_err object_attr_attr_getvalueof(t_object* attr, t_symbol* attrattrname, long* ac, t_atom** av);
// Class forms: set an attribute-attribute of the class's attribute `attrname`.
t_max_err class_attr_addattr_parse(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, const char* parsestr);
t_max_err class_attr_addattr_atoms(t_class* c, const char* attrname, const char* attrattrname, t_symbol* type,
                                   long flags, long ac, t_atom* av);

// The translated text of a user-interface string (this host: the text).
t_symbol* gensym_tr(const char* s);

// The attribute object of that name of an object, or null.
t_object* object_attr_get(void* x, t_symbol* attrname);

// Values as atoms. getvalueof: when *argv is null the host allocates the
// array (free it with sysmem_freeptr); when it is given, *argc is its
// capacity and at most that many atoms are written. *argc gets the count.
t_max_err object_attr_getvalueof(void* x, t_symbol* s, long* argc, t_atom** argv);
t_max_err object_attr_setvalueof(void* x, t_symbol* s, long argc, t_atom* argv);

// Typed conveniences over the two calls above (from code: run at once).
t_atom_long object_attr_getlong(void* x, t_symbol* s);
t_max_err object_attr_setlong(void* x, t_symbol* s, t_atom_long c);
t_atom_float object_attr_getfloat(void* x, t_symbol* s);
t_max_err object_attr_setfloat(void* x, t_symbol* s, t_atom_float c);
t_symbol* object_attr_getsym(void* x, t_symbol* s);
t_max_err object_attr_setsym(void* x, t_symbol* s, t_symbol* c);
t_object* object_attr_getobj(void* x, t_symbol* s);
t_max_err object_attr_setobj(void* x, t_symbol* s, t_object* o);
// Array forms: get returns the number of values written (at most max).
long object_attr_getlong_array(void* x, t_symbol* s, long max, t_atom_long* vals);
t_max_err object_attr_setlong_array(void* x, t_symbol* s, long count, t_atom_long* vals);
long object_attr_getfloat_array(void* x, t_symbol* s, long max, float* vals);
t_max_err object_attr_setfloat_array(void* x, t_symbol* s, long count, float* vals);
long object_attr_getdouble_array(void* x, t_symbol* s, long max, double* vals);
t_max_err object_attr_setdouble_array(void* x, t_symbol* s, long count, double* vals);

}  // extern "C"

#define CLASS_STICKY_CATEGORY(c, flags, name) class_sticky((c), gensym("category"), gensym_tr(name))
#define CLASS_STICKY_CATEGORY_CLEAR(c) class_sticky_clear((c), gensym("category"), nullptr)
