// Patchers, the host's search path, path names and text conversion.
//
// Paths are numbered: a positive path id names a real folder (one of the
// search path's folders, the default path, or a folder learnt from an
// absolute name); 0 and negative ids name places that are not folders on
// disk (files kept inside a bundle). Path texts are in the host's own style,
// "C:/folder/sub" (forward slashes, drive first); path_nameconform converts
// to the native style "C:\folder\sub".
//
// The top patcher (jpatcher_get_toppatcher) has these attributes:
//   "bundle"   object  the bundle the patch was read from; null when the
//                      patch was read from a plain file (or never saved)
//   "filename" symbol  the file name the patch was read from, without
//                      folder ("show.maxpat"); empty when never saved
//   "name"     symbol  the patcher's title; the file name unless the patch
//                      renamed itself
// A box finds its patch's folder from these: no "bundle", and "filename"
// (the first symbol) equal to "name" (the second) and not empty, then
// locatefile_extended of the file name and path_getdefault.
#pragma once

#include <cstdint>

#include "max/core.h"

typedef uint32_t t_fourcc;

#define MAX_PATH_CHARS 2048
#define MAX_FILENAME_CHARS 512

// path_nameconform styles and types.
#define PATH_STYLE_MAX 0
#define PATH_STYLE_NATIVE 1
#define PATH_STYLE_COLON 2
#define PATH_STYLE_SLASH 3
#define PATH_STYLE_NATIVE_WIN 4
#define PATH_TYPE_IGNORE 0
#define PATH_TYPE_ABSOLUTE 1
#define PATH_TYPE_RELATIVE 2
#define PATH_TYPE_BOOT 3
#define PATH_TYPE_PATH 5

extern "C" {

// The patcher that holds a patcher (a subpatcher's owner); the top patcher
// itself for a top patcher; null for null.
t_object* jpatcher_get_toppatcher(t_object* p);

// Looks `name` up in the default path and then in the search path's folders,
// in order (case-insensitive). Found: returns 0, *outvol gets the folder's
// path id and `name` is rewritten to the file's name as stored; *outtype (if
// given) gets 0. Not found: returns 1. `filetypelist`/`numtypes` may be null/0
// (no type filter); the host keeps no file types, so any other list finds
// nothing.
short locatefile_extended(char* name, short* outvol, t_fourcc* outtype, const t_fourcc* filetypelist, short numtypes);

// The default path: the folder of the patch being loaded or last loaded
// (0 when no patch has a folder).
short path_getdefault(void);
// Writes the absolute path of the file `in_filename` in folder `in_path`
// (the folder itself for an empty name) into `out_filepath`
// (MAX_PATH_CHARS bytes), host style. Returns 0, or 1 for an unknown path id.
short path_toabsolutesystempath(short in_path, const char* in_filename, char* out_filepath);
// Converts a path text between styles (MAX_PATH_CHARS bytes out). Returns 0,
// or 1 when `src` or `dst` is null.
short path_nameconform(const char* src, char* dst, long style, long type);

// UTF-8 to UTF-16 in new host memory (sysmem_newptr, zero-terminated; free
// with sysmem_freeptr). *outlen (if given) gets the count of UTF-16 units
// without the terminator. Invalid UTF-8 becomes U+FFFD. Null in: null out.
char16_t* charset_utf8tounicode(const char* s, long* outlen);
// UTF-16 (zero-terminated) to UTF-8 in new host memory.
char* charset_unicodetoutf8(const char16_t* s, long len, long* outlen);

}  // extern "C"
