/* What libfreexl includes on Windows beside iconv.h (it calls nothing of
 * it): the locale's character set, always UTF-8 here. */
#ifndef BOOKCAT_WINDOWS_LOCALCHARSET_H
#define BOOKCAT_WINDOWS_LOCALCHARSET_H

#ifdef __cplusplus
extern "C" {
#endif

const char* locale_charset(void);

#ifdef __cplusplus
}
#endif

#endif
