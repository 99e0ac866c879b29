// The child the harness's own tests run, the same on every build, where
// a shell and its tools are not:
//
//   harness_child cat                  standard input to standard output
//   harness_child say OUT ERR STATUS   OUT on standard output, then ERR on
//                                      standard error; ends with STATUS
//   harness_child environment NAME...  each NAME's value or "unset",
//                                      comma-separated, then the folder
//   harness_child sleep SECONDS        "started", then sleeps
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

int main(int argc, char** argv) {
#if defined(_WIN32)
  // Bytes as they come: no CR LF made of a line feed either way.
  _setmode(0, _O_BINARY);
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
#endif
  std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "cat") {
    char chunk[65536];
    std::size_t n = 0;
    while ((n = std::fread(chunk, 1, sizeof chunk, stdin)) > 0)
      if (std::fwrite(chunk, 1, n, stdout) != n) return 1;
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (mode == "say" && argc == 5) {
    std::fputs(argv[2], stdout);
    std::fflush(stdout);
    std::fputs(argv[3], stderr);
    std::fflush(stderr);
    return std::atoi(argv[4]);
  }
  if (mode == "environment") {
    for (int i = 2; i < argc; ++i) {
      const char* value = std::getenv(argv[i]);
      std::printf("%s%s", i > 2 ? "," : "", value ? value : "unset");
    }
    std::printf("\n%s\n", std::filesystem::current_path().string().c_str());
    return 0;
  }
  if (mode == "sleep" && argc == 3) {
    std::puts("started");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::seconds(std::atoi(argv[2])));
    return 0;
  }
  std::fputs("harness_child: cat | say OUT ERR STATUS | environment NAME... | sleep SECONDS\n",
             stderr);
  return 2;
}
