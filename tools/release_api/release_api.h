/* The release's packing as a C API for the maker page: release_tools.js and .wasm in
 * release_tools/ of the build that makes the maker (build/MODE/release_tools, by emscripten,
 * zlib from Debian's source), loaded by createReleaseTools({wasmBinary}). The code that packs
 * the archives is packrelease's own, so the page's release and ./build.sh release's are the
 * same bytes by construction.
 *
 * Buffers go in as pointer and size (on the page: memory from _malloc, filled from a
 * Uint8Array). A call that makes bytes returns 1 and keeps them until the next call of this
 * API: read them with release_result and release_result_size (on the page, copy them out with
 * HEAPU8.slice before calling again). A call that fails returns 0 and release_error names why
 * in one line. Strings are UTF-8 and end at their zero. Not for use from two threads at once.
 *
 *   archive = release_archive_new();
 *   release_archive_add(archive, "kvz-iv-invitation/invitation", bytes, size, 1);  ...
 *   release_archive_pack(archive, RELEASE_ZIP, release_default_epoch());  -> the .zip
 *   release_archive_pack(archive, RELEASE_TAR_GZ, epoch);                 -> the .tar.gz
 *   release_archive_free(archive);
 */
#ifndef INVITATION_RELEASE_API_H
#define INVITATION_RELEASE_API_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { RELEASE_ZIP = 0, RELEASE_TAR_GZ = 1 };

/* What the last call made, or the reason it failed. */
const unsigned char* release_result(void);
size_t release_result_size(void);
const char* release_error(void);

/* The entries' time when SOURCE_DATE_EPOCH is not set: 1 January 2026, in seconds. */
double release_default_epoch(void);
/* SOURCE_DATE_EPOCH's value read as packrelease reads it: 1 and the time in *epoch, or 0. */
int release_parse_epoch(const char* text, double* epoch);

/* A list of files to pack, each under its path in the archive ("top/lib/libxmp.so.4"); the
 * folders above them are added by the packer, and the order is the packer's own. The bytes are
 * copied. executable: mode 755 rather than 644. */
typedef struct ReleaseArchive ReleaseArchive;
ReleaseArchive* release_archive_new(void);
int release_archive_add(ReleaseArchive* archive, const char* path, const unsigned char* bytes,
                        size_t size, int executable);
/* The zip or the tar.gz of the list, every entry dated epoch (seconds since 1970, UTC). */
int release_archive_pack(const ReleaseArchive* archive, int kind, double epoch);
void release_archive_free(ReleaseArchive* archive);

#ifdef __cplusplus
}
#endif

#endif
