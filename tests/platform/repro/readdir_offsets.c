/* Why the 32-bit speech synthesiser knew no voice under qemu-user.
 *
 * It finds a voice by listing its data folders with the 32-bit readdir
 * (the library is built without 64-bit file offsets). Under qemu-user the
 * host kernel serves the emulated program's getdents64 as it would a 64-bit
 * program's, and ext4 then returns 64-bit directory offsets (hashes) where
 * a real 32-bit program gets 32-bit ones. The 32-bit readdir cannot hold
 * such an offset and fails with EOVERFLOW on the first entry: the folder
 * reads as empty. Reading with 64-bit offsets (readdir64, or
 * _FILE_OFFSET_BITS=64 as this project builds) lists it.
 *
 * Built without _FILE_OFFSET_BITS=64 as `repro_readdir_offsets`; run with a
 * folder (default: the synthesiser's voices), e.g. in the 32-bit build:
 *   qemu-i386 build/x86/bin/repro_readdir_offsets
 *     readdir (32-bit offsets): 0 entries, Value too large for defined data type
 *     readdir64 (64-bit offsets): 37 entries
 * and natively both read 37. Exits 1 when readdir64 reads nothing: the
 * 32-bit sensor runtime's readdir (platform/sensor/readdir_32bit.c), which
 * the synthesiser's voice search goes through, relies on it. */
#define _LARGEFILE64_SOURCE 1
#include <dirent.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>

#ifndef TZ_VOICE_FOLDER
#define TZ_VOICE_FOLDER "/usr/share/espeak-ng-data/lang"
#endif

int main(int argc, char** argv) {
  const char* folder = argc > 1 ? argv[1] : TZ_VOICE_FOLDER;
  int plain = 0, wide = 0, plain_error, wide_error;
  DIR* d = opendir(folder);
  if (!d) {
    printf("%s: %s\n", folder, strerror(errno));
    return 1;
  }
  errno = 0;
  while (readdir(d)) ++plain;
  plain_error = errno;
  closedir(d);
  d = opendir(folder);
  errno = 0;
  while (d && readdir64(d)) ++wide;
  wide_error = errno;
  if (d) closedir(d);
  printf("%s\n  readdir (%d-bit offsets): %d entries, %s\n  readdir64 (64-bit offsets): %d entries, %s\n", folder,
         (int)(8 * sizeof(((struct dirent*)0)->d_off)), plain, strerror(plain_error), wide, strerror(wide_error));
  return wide > 0 ? 0 : 1;
}
