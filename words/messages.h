// The companion programs' messages in the user's language, through gettext
// (glibc's libintl; on Windows, libintl built with the other libraries):
// English in the source, each text marked _("...") where it is used, the
// translations in po/. Texts are made in UTF-8 inside the program, whatever
// the locale, and turned into the locale's own encoding (GBK under
// zh_CN.GBK) once, where they are printed (platform/console.h does the
// conversion and the writing).
#pragma once

#include <cstdarg>
#include <cstdio>
#include <string>
#include <string_view>

#include "encoding/text_format.h"

// The translation of a text, and of a text with a count (the one or the
// many form, as the language counts). <libintl.h> itself is included only
// where they are made: on Windows it turns printf and its kin into macros
// of its own, which std::printf and std::snprintf do not survive.
// As gettext's own, each says that its result is a format like the one
// handed in, so that the compiler still checks the arguments against it.
[[nodiscard]] const char* messages_translate(const char* text) __attribute__((format_arg(1)));
[[nodiscard]] const char* messages_translate_count(const char* one, const char* many,
                                                   unsigned long count)
    __attribute__((format_arg(1), format_arg(2)));
#define _(text) messages_translate(text)
#define ngettext(one, many, count) messages_translate_count(one, many, count)
// A text translated where it is used, not where it stands (a table).
#define N_(text) text

// Takes the locale from the environment (every category but LC_NUMERIC,
// which stays C so that numbers are written and read with a point), finds
// the message catalogues and chooses how printed text is converted. First
// thing after standard_streams_open in each companion's main.
void messages_open();

// UTF-8 text in the locale's encoding, as it is printed: the same bytes on a
// UTF-8 console and in the C locale (which passes bytes as they are); under
// another encoding, such as GBK, converted, a character it cannot write
// shown as "?".
std::string messages_shown(std::string_view utf8);

// The other way: text in the encoding the system hands names over in, such
// as a file name (the locale's; on Windows the ANSI code page, whatever the
// console), as UTF-8, each byte that is no character of the encoding as
// \xHH. The same bytes under UTF-8 and in the C locale.
std::string messages_from_locale(std::string_view bytes);

// Formats as printf does and writes the result to the stream in the locale's
// encoding (messages_shown). A write to standard output that fails is noted
// for messages_output_error.
void messages_print(std::FILE* stream, const char* format, ...) PRINTF_FORMAT(2, 3);

// The errno of the first write of messages_print to standard output that
// failed (a full disk, a closed or read-only descriptor, a reader gone); 0
// while none has.
[[nodiscard]] int messages_output_error();
