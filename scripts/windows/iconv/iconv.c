/* The iconv that libfreexl's Windows build links, which Windows lacks:
 * scripts/windows/build-deps.sh compiles it into a libiconv.a of its own,
 * with iconv.h and localcharset.h beside it. It converts only what
 * libfreexl asks for, into UTF-8: from UTF-16LE (the texts of Excel 97 and
 * later), and from the Windows code pages an older workbook names (CP936,
 * CP1252, ..., ASCII, MacRoman), through Windows' own MultiByteToWideChar.
 * A whole text is converted at once, as libfreexl gives it, into room it
 * makes four times the input; bytes that are no text of the code page fail
 * with EILSEQ, as iconv fails. */
#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

#include "iconv.h"

#define UTF16LE_PAGE 1200u

struct converter {
  unsigned page;
};

static int name_is(const char* name, const char* wanted) {
  return _stricmp(name, wanted) == 0;
}

iconv_t iconv_open(const char* to, const char* from) {
  unsigned page = 0;
  struct converter* converter;
  if (!name_is(to, "UTF-8")) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  if (name_is(from, "UTF-16LE"))
    page = UTF16LE_PAGE;
  else if (name_is(from, "ASCII"))
    page = 20127;
  else if (name_is(from, "MacRoman"))
    page = 10000;
  else if (_strnicmp(from, "CP", 2) == 0)
    page = (unsigned)strtoul(from + 2, NULL, 10);
  if (page == 0 || (page != UTF16LE_PAGE && !IsValidCodePage(page))) {
    errno = EINVAL;
    return (iconv_t)-1;
  }
  converter = malloc(sizeof *converter);
  if (!converter) {
    errno = ENOMEM;
    return (iconv_t)-1;
  }
  converter->page = page;
  return converter;
}

int iconv_close(iconv_t cd) {
  free(cd);
  return 0;
}

size_t iconv(iconv_t cd, char** in, size_t* in_left, char** out, size_t* out_left) {
  const struct converter* converter = cd;
  wchar_t* wide;
  int units;
  int made;
  if (!in || !*in || *in_left == 0) return 0;
  if (*in_left > 0x3FFFFFFF) {
    errno = E2BIG;
    return (size_t)-1;
  }
  if (converter->page == UTF16LE_PAGE) {
    if (*in_left % 2) {
      errno = EINVAL;
      return (size_t)-1;
    }
    units = (int)(*in_left / 2);
    wide = malloc(*in_left);
    if (!wide) {
      errno = ENOMEM;
      return (size_t)-1;
    }
    memcpy(wide, *in, *in_left);
  } else {
    units = MultiByteToWideChar(converter->page, MB_ERR_INVALID_CHARS, *in, (int)*in_left, NULL, 0);
    if (units <= 0) {
      errno = EILSEQ;
      return (size_t)-1;
    }
    wide = malloc(sizeof(wchar_t) * (size_t)units);
    if (!wide) {
      errno = ENOMEM;
      return (size_t)-1;
    }
    MultiByteToWideChar(converter->page, MB_ERR_INVALID_CHARS, *in, (int)*in_left, wide, units);
  }
  made = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, NULL, 0, NULL, NULL);
  if (made <= 0) {
    free(wide);
    errno = EILSEQ;
    return (size_t)-1;
  }
  if ((size_t)made > *out_left) {
    free(wide);
    errno = E2BIG;
    return (size_t)-1;
  }
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, *out, made, NULL, NULL);
  free(wide);
  *in += *in_left;
  *in_left = 0;
  *out += made;
  *out_left -= (size_t)made;
  return 0;
}

const char* locale_charset(void) {
  return "UTF-8";
}
