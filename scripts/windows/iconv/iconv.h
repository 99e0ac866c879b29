/* The iconv of scripts/windows/iconv/iconv.c, for libfreexl's Windows
 * build: conversions into UTF-8 only. */
#ifndef BOOKCAT_WINDOWS_ICONV_H
#define BOOKCAT_WINDOWS_ICONV_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef void* iconv_t;

/* A converter from the code page `from` (UTF-16LE, ASCII, MacRoman or CPnnn)
 * to `to`, which must be UTF-8; (iconv_t)-1 with errno EINVAL for any other. */
iconv_t iconv_open(const char* to, const char* from);

/* Converts all of *in at once, moving both pointers and counts past what
 * was converted: 0, or (size_t)-1 with errno EILSEQ (no text of the code
 * page), E2BIG (no room) or ENOMEM. */
size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left);

/* Frees the converter. 0. */
int iconv_close(iconv_t cd);

#ifdef __cplusplus
}
#endif

#endif
