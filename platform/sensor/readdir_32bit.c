/* The plain readdir of a 32-bit program, for the speech synthesiser's
 * library, which is built without 64-bit file offsets and finds its voices
 * by listing its data folders. Under qemu-user the host kernel gives the
 * emulated program ext4's 64-bit directory offsets, which the C library's
 * 32-bit readdir cannot hold: it fails (EOVERFLOW) on the first entry and
 * the synthesiser knows no voice by its language name ("en-us"). This one
 * reads with 64-bit offsets and hands back the entry in the 32-bit form; a
 * directory offset is only a cookie for telldir, which the synthesiser does
 * not use. Built into the 32-bit sensor runtime only, which the programs
 * link before the C library, so that the synthesiser's calls come here.
 * See tests/platform/repro/readdir_offsets.c. */
#define _LARGEFILE64_SOURCE 1
#include <dirent.h>
#include <string.h>
#include <sys/types.h>

__attribute__((visibility("default"))) struct dirent* readdir(DIR* dir) {
  /* As the C library's: valid until the next call on this thread. */
  static __thread struct dirent entry;
  struct dirent64* wide = readdir64(dir);
  if (!wide) return NULL;
  entry.d_ino = (ino_t)wide->d_ino;
  entry.d_off = (off_t)wide->d_off;
  entry.d_reclen = (unsigned short)sizeof entry;
  entry.d_type = wide->d_type;
  memcpy(entry.d_name, wide->d_name, sizeof entry.d_name);
  return &entry;
}
