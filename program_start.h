// What each of the three programs (bookcat, bookcat-export, bookcat-import)
// does before its work, once its command line is read: a write past the
// file-size limit made an error the program reports, which leaves the old
// file whole (platform/signal_actions.h), and the catalogue's conversions
// opened (encoding/convert.h).
#pragma once

// 1 when the program can go on; 0 when iconv cannot convert between GB18030
// and UTF-8, which the caller reports before it ends with status 1.
[[nodiscard]] int program_start();
