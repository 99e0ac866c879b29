// A write past the file-size limit (ulimit -f) as an error the program
// reports, not a signal that ends it: the system sends SIGXFSZ, whose
// default ends the program without a word and with its temporary file left
// behind; ignored, the write fails with EFBIG instead.
#pragma once

// From here on a write past the limit fails with EFBIG. Call once, early;
// it cannot fail.
void file_size_limit_as_error();
