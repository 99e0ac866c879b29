#include "session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <grp.h>
#include <iconv.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "password/argon2id.h"
#include "support/whole_file.h"

namespace {

void put_le32(std::string* bytes, std::size_t at, int value) {
  for (int i = 0; i < 4; ++i)
    (*bytes)[at + i] = static_cast<char>(static_cast<unsigned>(value) >> (8 * i));
}

void put_text(std::string* bytes, std::size_t at, std::size_t width, const std::string& utf8) {
  std::string stored = gbk(utf8);
  bytes->replace(at, std::min(width, stored.size()), stored.substr(0, width));
}

}  // namespace

std::string session_folder_make() {
  char name[] = "/tmp/bookcat-session-XXXXXX";
  if (!mkdtemp(name)) ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
  return name;
}

void session_folder_remove(const std::string& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

unsigned session_unprivileged_uid() {
  return geteuid() == 0 ? 65534u : static_cast<unsigned>(geteuid());
}

int session_become_unprivileged() {
  if (geteuid() != 0) return 1;
  gid_t group = static_cast<gid_t>(session_unprivileged_uid());
  uid_t user = static_cast<uid_t>(session_unprivileged_uid());
  return setgroups(0, nullptr) == 0 && setresgid(group, group, group) == 0 &&
         setresuid(user, user, user) == 0;
}

void session_give(const std::string& path) {
  if (geteuid() != 0) return;
  if (lchown(path.c_str(), session_unprivileged_uid(), session_unprivileged_uid()) != 0)
    ADD_FAILURE() << "lchown " << path << ": " << std::strerror(errno);
}

SessionChild session_start(const std::string& folder, const SessionOptions& options) {
  int to_child[2];
  int from_child[2];
  if (pipe2(to_child, O_CLOEXEC) != 0 || pipe2(from_child, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {-1, -1, -1};
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(to_child[0], STDIN_FILENO);
    dup2(from_child[1], STDOUT_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (options.file_size_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                   static_cast<rlim_t>(options.file_size_limit)};
      setrlimit(RLIMIT_FSIZE, &limit);
    }
    // The binary is opened while the folders on its way can still be
    // passed: a checkout under a folder of mode 0700 is closed to the
    // unprivileged user, the binary itself is not.
    int binary = open(BOOKCAT_BINARY, O_RDONLY | O_CLOEXEC);
    if (binary < 0) _exit(127);
    if (options.unprivileged && !session_become_unprivileged()) _exit(125);
    if (options.cpu_time_limit >= 0) {
      rlimit limit{static_cast<rlim_t>(options.cpu_time_limit),
                   static_cast<rlim_t>(options.cpu_time_limit)};
      setrlimit(RLIMIT_CPU, &limit);
    }
    unsetenv("LC_ALL");
    unsetenv("LC_CTYPE");
    unsetenv("LANG");
    unsetenv("TERM");
    if (!options.locale.empty()) setenv("LC_ALL", options.locale.c_str(), 1);
    for (const std::string& entry : options.environment) putenv(strdup(entry.c_str()));
    char name[] = "bookcat";
    char* arguments[] = {name, nullptr};
    fexecve(binary, arguments, environ);
    _exit(127);
  }
  close(to_child[0]);
  close(from_child[1]);
  return {pid, to_child[1], from_child[0]};
}

int session_wait_for(const SessionChild& child, const std::string& shown) {
  std::string output;
  char chunk[4096];
  while (output.find(shown) == std::string::npos) {
    ssize_t n = read(child.output, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return 0;
    output.append(chunk, static_cast<std::size_t>(n));
  }
  return 1;
}

SessionResult session_run(const std::string& folder, const std::string& input,
                          const SessionOptions& options) {
  return session_run_pieces(folder, {InputPiece{input, 1}}, options);
}

SessionResult session_run_pieces(const std::string& folder, const std::vector<InputPiece>& input,
                                 const SessionOptions& options) {
  SessionChild child = session_start(folder, options);
  if (child.pid < 0) return {"", -1, 0};
  pid_t pid = child.pid;

  // Feed the input and collect the output together, so that neither side
  // blocks on a full pipe.
  signal(SIGPIPE, SIG_IGN);
  SessionResult result{"", -1, 0};
  std::size_t piece = 0;  // the piece being sent, its round and the bytes of it sent
  std::size_t round = 0;
  std::size_t written = 0;
  auto skip_sent = [&] {
    while (piece < input.size() && (round >= input[piece].times || input[piece].bytes.empty())) {
      ++piece;
      round = 0;
    }
  };
  skip_sent();
  int in_fd = child.input;
  if (piece == input.size()) {
    close(in_fd);
    in_fd = -1;
  }
  for (;;) {
    pollfd fds[2] = {{child.output, POLLIN, 0}, {in_fd, POLLOUT, 0}};
    if (poll(fds, in_fd >= 0 ? 2 : 1, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (in_fd >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
      const std::string& bytes = input[piece].bytes;
      ssize_t n = write(in_fd, bytes.data() + written, bytes.size() - written);
      if (n > 0) written += static_cast<std::size_t>(n);
      if (written == bytes.size()) {
        written = 0;
        ++round;
        skip_sent();
      }
      if (n < 0 || piece == input.size()) {
        close(in_fd);
        in_fd = -1;
      }
    }
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      char chunk[65536];
      ssize_t n = read(child.output, chunk, sizeof chunk);
      if (n <= 0) break;
      result.output.append(chunk, static_cast<std::size_t>(n));
    }
  }
  if (in_fd >= 0) close(in_fd);
  close(child.output);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.peak_kib = usage.ru_maxrss;
  return result;
}

void session_set_password(const std::string& folder, const std::string& password) {
  std::string hash;
  ASSERT_TRUE(argon2id_hash_make(password.data(), password.size(), kArgon2LeastCost, &hash));
  file_write(folder + "/bookcat.conf", "login_password = " + hash + "\n");
}

std::string gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1))
    ADD_FAILURE() << "not convertible to GBK: " << utf8;
  iconv_close(cd);
  out.resize(out.size() - to_left);
  return out;
}

std::string file_read(const std::string& path) {
  std::string bytes;
  whole_file_read(path, &bytes);  // a missing file reads as empty
  return bytes;
}

void file_write(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string menu_text() {
  std::string stars(52, '*');
  return "\n" + stars + "\n\n" + "请选择你希望的操作:\n\n" + "1-图书信息录入\t2-图书信息浏览\n" +
         "3-图书信息查询\t4-图书信息删除\n" + "0-退出系统\n\n" + stars + "\n";
}

std::string login_text() {
  return "\n\t\t    bookcat 图书编目管理系统\n" + std::string(60, '*') + "\n" +
         "\t欢迎您使用本信息管理系统!\n" + "   请输入您的密码:" + "登陆成功\n";
}

std::string record_text(long reg_no, const std::string& title, const std::string& author,
                        long class_no, const std::string& publisher, const std::string& pub_date,
                        const std::string& price) {
  return "\n登录号:" + std::to_string(reg_no) + "\n书名:" + title + "\n作者名:" + author +
         "\n分类号:" + std::to_string(class_no) + "\n出版单位:" + publisher +
         "\n出版时间:" + pub_date + "\n价格:" + price + "\n";
}

std::string listing_text(const std::vector<std::string>& record_blocks) {
  std::string text = "\n共有" + std::to_string(record_blocks.size()) + "条图书记录：\n";
  for (const std::string& block : record_blocks) text += std::string(42, '.') + "\n" + block;
  return text + menu_text();
}

std::string record_image(int reg_no, const std::string& title, const std::string& author,
                         int class_no, const std::string& publisher, const std::string& pub_date,
                         const std::string& price) {
  std::string image(108, '\0');
  put_le32(&image, 0, reg_no);
  put_text(&image, 4, 20, title);
  put_text(&image, 24, 8, author);
  put_le32(&image, 32, class_no);
  put_text(&image, 36, 50, publisher);
  put_text(&image, 86, 8, pub_date);
  put_text(&image, 94, 10, price);
  return image;
}

unsigned long file_inode(const std::string& path) {
  struct stat status;
  if (stat(path.c_str(), &status) != 0) return 0;
  return static_cast<unsigned long>(status.st_ino);
}

std::vector<std::string> folder_names(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string save_failure_text(const std::string& step, const std::string& reason) {
  return "错误！无法保存 text.txt：" + step + "（" + reason +
         "）。这次修改只保存在内存中，下次保存成功时会一并写入。\n";
}

const std::string kFarewell = "程序结束，按任意键退出!\n";
const std::string kNotANumber = "输入有误,请输入一个整数:\n";

std::string book_text(const Book& b) {
  return record_text(b.reg_no, b.title, b.author, b.class_no, b.publisher, b.pub_date, b.price);
}

std::string listing(const std::vector<Book>& books) {
  std::vector<std::string> blocks;
  for (const Book& b : books) blocks.push_back(book_text(b));
  return listing_text(blocks);
}

std::string images(const std::vector<Book>& books) {
  std::string bytes;
  for (const Book& b : books)
    bytes +=
        record_image(b.reg_no, b.title, b.author, b.class_no, b.publisher, b.pub_date, b.price);
  return bytes;
}

std::string framed(const std::string& middle) {
  return login_text() + menu_text() + middle + kFarewell;
}

std::string shown(const std::string& utf8, const SessionOptions& options) {
  return options.locale == "C" ? gbk(utf8) : utf8;
}
