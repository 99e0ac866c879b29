// What platform/standard_streams.cpp asks of the system for one of the
// standard descriptors: whether it is closed, the null device put on it,
// and the mode its bytes pass in. Only standard_streams.cpp and the
// system's halves include it.
#pragma once

// 1 when descriptor fd is closed (no file behind the number).
[[nodiscard]] int standard_streams_system_closed(int fd);

// Opens the null device (/dev/null, NUL) for writing when `writing`, else
// for reading, on the closed descriptor fd, the lowest closed one. 1 when fd
// is then open.
[[nodiscard]] int standard_streams_system_fill(int fd, bool writing);

// Makes the descriptor pass its bytes as they are, where the system would
// otherwise change line ends (Windows); nothing to do on POSIX.
void standard_streams_system_binary(int fd);
