// The child the harness's own tests run, the same on every build, where
// a shell and its tools are not:
//
//   harness_child cat                  standard input to standard output
//   harness_child say OUT ERR STATUS   OUT on standard output, then ERR on
//                                      standard error; ends with STATUS
//   harness_child environment NAME...  each NAME's value or "unset",
//                                      comma-separated, then the folder
//   harness_child sleep SECONDS        "started", then sleeps
//
// and on Windows, for a program on a console:
//
//   harness_child console-echo COMMAND-LINE
//                                      runs the command on this console,
//                                      outliving the Ctrl-C or Ctrl-Break
//                                      that ends it, then shows its status
//                                      and whether the console echoes what
//                                      is typed: "ended 3, echo on"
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
#include <windows.h>

namespace {

// The console's Ctrl-C and Ctrl-Break reach every program on it: this one
// lets the program it runs act on them, and lives on.
BOOL WINAPI control_event_outlived(DWORD) {
  return TRUE;
}

}  // namespace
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
#if defined(_WIN32)
  if (mode == "console-echo" && argc == 3) {
    SetConsoleCtrlHandler(control_event_outlived, TRUE);
    std::string line = argv[2];
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &started))
      return 2;
    WaitForSingleObject(started.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess(started.hProcess, &status);
    DWORD console_mode = 0;
    GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &console_mode);
    std::printf("ended %lu, echo %s\n", static_cast<unsigned long>(status),
                console_mode & ENABLE_ECHO_INPUT ? "on" : "off");
    return 0;
  }
#endif
  std::fputs("harness_child: cat | say OUT ERR STATUS | environment NAME... | sleep SECONDS\n",
             stderr);
  return 2;
}
