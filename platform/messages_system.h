// What platform/messages.cpp asks of the system: the conversions between the program's UTF-8 and
// the encoding text is printed in. Only messages.cpp includes it.
#pragma once

#include <string>
#include <string_view>

// Chooses the conversions for the locale's encoding, once the locale is set.
void messages_system_open_conversions();

// UTF-8 text in the locale's encoding, a character it cannot write as "?";
// and text in the encoding of names (the locale's; on Windows the ANSI code
// page) as UTF-8, each byte that is no character of it as \xHH. Both the
// bytes as they are where the encoding is UTF-8 or ASCII.
std::string messages_system_to_locale(std::string_view utf8);
std::string messages_system_from_locale(std::string_view bytes);
