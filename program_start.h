// What each of the three programs (bookcat, bookcat-export, bookcat-import)
// does before its work, once its command line is read: a write past the
// file-size limit made an error the program reports, which leaves the old
// file whole (platform/signal_actions.h). The catalogue's conversions need
// nothing opened: their tables are compiled in (encoding/convert.h).
#pragma once

void program_start();
