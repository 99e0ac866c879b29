#include "platform/standard_streams.h"

#include "platform/standard_streams_system.h"

int standard_streams_open(StandardStreams* closed) {
  struct Stream {
    int fd;
    bool writing;  // the direction the stream is not used in
    bool* closed;
  };
  StandardStreams found{false, false, false};
  const Stream streams[] = {
      {kStandardInput, true, &found.input_closed},
      {kStandardOutput, false, &found.output_closed},
      {kStandardError, false, &found.error_closed},
  };
  int ok = 1;
  // In order, so that each open gets the lowest free number, the one being
  // filled.
  for (const Stream& stream : streams) {
    if (standard_streams_system_closed(stream.fd)) {
      *stream.closed = true;
      if (!standard_streams_system_fill(stream.fd, stream.writing)) ok = 0;
    }
    standard_streams_system_binary(stream.fd);
  }
  if (closed) *closed = found;
  return ok;
}
