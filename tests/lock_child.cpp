// The second program of the folder lock's test, on both builds: asks for
// the lock of the folder FOLDER once, without waiting, and tells by its
// exit status what it got.
//
//   lock_child FOLDER   0 refused as held, 1 taken, 2 the folder did not
//                       open, 3 another failure, 4 no FOLDER given
#include <cerrno>

#include "platform/files.h"

int main(int argc, char** argv) {
  if (argc != 2) return 4;
  int fd = -1;
  if (!folder_open(argv[1], &fd)) return 2;
  const int answer = file_lock_try(fd) ? 1 : errno == EWOULDBLOCK ? 0 : 3;
  (void)file_close(fd);
  return answer;
}
