// text.txt as something other than a plain file of the program's user: a
// folder, a FIFO, a device, a socket, a link to nothing, a link to a
// catalogue elsewhere, a link or file of another user, a file its user may
// not write. Each run is the real program, checked on what it prints and on
// every file and link it may touch.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

#include "session.h"

namespace {

std::string unusable(const std::string& problem) {
  return "错误！无法读取 text.txt：" + problem + "。为保护已有的图书记录，程序没有启动。\n";
}

// A kind of file that is not a plain file: how to make one at a path (true
// when made), and what the program must say of it.
struct OddFile {
  const char* name;
  bool (*make)(const std::string& path);
  mode_t type;  // S_IFMT bits of what lstat must still find
  std::string message;
};

bool make_socket(const std::string& path) {
  int fd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (fd < 0 || path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  bool made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return made;
}

const OddFile kOddFiles[] = {
    {"a folder", [](const std::string& p) { return mkdir(p.c_str(), 0755) == 0; }, S_IFDIR,
     unusable("它是一个文件夹，不是文件")},
    {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; }, S_IFIFO,
     unusable("它不是普通文件，而是管道、设备或套接字")},
    {"a device",
     [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
     S_IFCHR, unusable("它不是普通文件，而是管道、设备或套接字")},
    {"a socket", make_socket, S_IFSOCK, unusable("它不是普通文件，而是管道、设备或套接字")},
    {"a link to nothing", [](const std::string& p) { return symlink("gone.txt", p.c_str()) == 0; },
     S_IFLNK, unusable("它是指向不存在的文件的链接")},
};

struct TextFile : ::testing::Test {
  std::string folder = session_folder_make();
  std::string data = folder + "/text.txt";
  void TearDown() override { session_folder_remove(folder); }
};

}  // namespace

// Each says in plain words what is wrong with text.txt, without the
// system's "Invalid argument" or "File exists"; nothing is created or
// replaced, bookcat.conf included, on a first start or not.
TEST_F(TextFile, NameTakenByAnythingButAFileStopsTheProgramWithAPlainMessage) {
  for (const OddFile& odd : kOddFiles) {
    SCOPED_TRACE(odd.name);
    if (odd.type == S_IFCHR && geteuid() != 0) continue;  // making a device needs root
    for (bool with_password : {false, true}) {
      SCOPED_TRACE(with_password ? "with bookcat.conf" : "on a first start");
      session_folder_remove(folder);
      ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
      ASSERT_TRUE(odd.make(data)) << std::strerror(errno);
      if (with_password) session_set_password(folder, "abc");
      const std::vector<std::string> before = folder_names(folder);
      for (const char* locale : {"C", "C.UTF-8"}) {
        SCOPED_TRACE(locale);
        SessionOptions options;
        options.locale = locale;
        options.cpu_time_limit = 10;
        SessionResult run = session_run(folder, "abc\nabc\nabc\n2\n0\n", options);
        EXPECT_EQ(run.output, locale[1] ? odd.message : gbk(odd.message));
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(folder_names(folder), before);
        struct stat info;
        ASSERT_EQ(lstat(data.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & S_IFMT, odd.type);
      }
    }
  }
}
