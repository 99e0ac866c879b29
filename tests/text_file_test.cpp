// text.txt as something other than a plain file of the program's user: a
// folder, a FIFO, a device, a socket, a link to nothing, a link to a
// catalogue elsewhere, a link or file of another user, a file its user may
// not write (on Windows, one with the read-only attribute). Each run is the
// real program, checked on what it prints and on every file and link it may
// touch.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>
#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "platform/files.h"
#include "session.h"

namespace {

namespace fs = std::filesystem;

// Permission bits as the tests write them (0700, 0644); on Windows only
// whether the owner may write is kept, as the read-only attribute.
fs::perms mode_bits(unsigned bits) {
  return static_cast<fs::perms>(bits);
}

// Makes `path` a new empty folder with the permission bits `mode`, in the
// place of whatever was there.
void folder_make_fresh(const std::string& path, unsigned mode) {
  session_folder_remove(path);
  std::error_code error;
  ASSERT_TRUE(fs::create_directory(path, error)) << path << ": " << error.message();
  fs::permissions(path, mode_bits(mode), error);
  ASSERT_FALSE(error) << path << ": " << error.message();
}

// A symbolic link at `link` with `target` written in it.
void link_make(const std::string& target, const std::string& link) {
  std::error_code error;
  fs::create_symlink(target, link, error);
  ASSERT_FALSE(error) << link << " -> " << target << ": " << error.message();
}

// Where the link leads, as written in it; "" when `path` is no link.
std::string link_target(const std::string& path) {
  std::error_code error;
  fs::path target = fs::read_symlink(path, error);
  return error ? "" : target.string();
}

// All a descriptor open for reading reads, from its start.
std::string descriptor_read_whole(int fd) {
  std::string bytes;
  char chunk[4096];
  long n = 0;
  while ((n = file_read_at(fd, chunk, sizeof chunk, static_cast<std::int64_t>(bytes.size()))) > 0)
    bytes.append(chunk, static_cast<std::size_t>(n));
  return bytes;
}

std::string unusable(const std::string& problem) {
  return "错误！无法读取 text.txt：" + problem + "。为保护已有的图书记录，程序没有启动。\n";
}

// A kind of file that is not a plain file: how to make one at a path (true
// when made), and what the program must say of it.
struct OddFile {
  const char* name;
  bool (*make)(const std::string& path);
  fs::file_type type;  // what the name itself must still be (a link not followed)
  std::string message;
};

bool make_folder(const std::string& path) {
  std::error_code error;
  if (!fs::create_directory(path, error)) return false;
  fs::permissions(path, mode_bits(0755), error);
  return !error;
}

bool make_link_to_nothing(const std::string& path) {
  std::error_code error;
  fs::create_symlink("gone.txt", path, error);
  return !error;
}

const OddFile kFolder = {"a folder", make_folder, fs::file_type::directory,
                         unusable("它是一个文件夹，不是文件")};
const OddFile kLinkToNothing = {"a link to nothing", make_link_to_nothing, fs::file_type::symlink,
                                unusable("它是指向不存在的文件的链接")};

#if !defined(_WIN32)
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

const OddFile kSpecialFiles[] = {
    {"a FIFO", [](const std::string& p) { return mkfifo(p.c_str(), 0644) == 0; },
     fs::file_type::fifo, unusable("它不是普通文件，而是管道、设备或套接字")},
    {"a device",
     [](const std::string& p) { return mknod(p.c_str(), S_IFCHR | 0644, makedev(1, 3)) == 0; },
     fs::file_type::character, unusable("它不是普通文件，而是管道、设备或套接字")},
    {"a socket", make_socket, fs::file_type::socket,
     unusable("它不是普通文件，而是管道、设备或套接字")},
};
#endif

using TextFile = TestFolder;

// text.txt made as `odd`, on a first start and with bookcat.conf, the
// program run in either locale: its message, its status 1, and nothing in
// the folder made, replaced or changed.
void odd_file_refused(const OddFile& odd, const std::string& folder, const std::string& data) {
  SCOPED_TRACE(odd.name);
  for (bool with_password : {false, true}) {
    SCOPED_TRACE(with_password ? "with bookcat.conf" : "on a first start");
    ASSERT_NO_FATAL_FAILURE(folder_make_fresh(folder, 0700));
    ASSERT_TRUE(odd.make(data)) << std::strerror(errno);
    if (with_password) session_set_password(folder, "abc");
    const std::vector<std::string> before = folder_names(folder);
    for (const char* locale : {"C", "C.UTF-8"}) {
      SCOPED_TRACE(locale);
      SessionOptions options;
      options.locale = locale;
      // A run that spins is stopped, where the system can limit it; the
      // harness's deadline ends it elsewhere.
      if (!build_lacks(BuildNeed::limits)) options.cpu_time_limit = 10;
      SessionResult run = session_run(folder, "abc\nabc\nabc\n2\n0\n", options);
      EXPECT_EQ(run.output, locale[1] ? odd.message : gbk(odd.message));
      EXPECT_EQ(run.status, 1);
      EXPECT_EQ(folder_names(folder), before);
      std::error_code error;
      EXPECT_EQ(fs::symlink_status(data, error).type(), odd.type) << error.message();
      if (odd.type == fs::file_type::directory) {
        EXPECT_EQ(folder_names(data), std::vector<std::string>{}) << "made inside the folder";
      }
    }
  }
}

}  // namespace

// Each says in plain words what is wrong with text.txt, without the
// system's "Invalid argument" or "File exists"; nothing is created or
// replaced, bookcat.conf included, on a first start or not, nor in a
// folder in its place.
TEST_F(TextFile, FolderInItsPlaceStopsTheProgramWithAPlainMessage) {
  ASSERT_NO_FATAL_FAILURE(odd_file_refused(kFolder, folder, data));
}

// As a folder, so a FIFO, a device and a socket.
TEST_F(TextFile, SpecialFileInItsPlaceStopsTheProgramWithAPlainMessage) {
  BUILD_NEEDS(special_files);
#if !defined(_WIN32)
  for (const OddFile& odd : kSpecialFiles) {
    if (odd.type == fs::file_type::character && geteuid() != 0) continue;  // a device needs root
    ASSERT_NO_FATAL_FAILURE(odd_file_refused(odd, folder, data));
  }
#endif
}

// As a folder, so a link that leads nowhere.
TEST_F(TextFile, LinkToNothingInItsPlaceStopsTheProgramWithAPlainMessage) {
  BUILD_NEEDS(symlinks);
  ASSERT_NO_FATAL_FAILURE(odd_file_refused(kLinkToNothing, folder, data));
}

namespace {

// numbered_book(n) as typed at the entry, its answers on one line, and as
// text.txt stores and the listing shows some of them.
std::string book_typed(int n) {
  Book b = numbered_book(n);
  return std::to_string(b.reg_no) + " " + gbk(b.title) + " " + gbk(b.author) + " " +
         std::to_string(b.class_no) + " " + gbk(b.publisher) + " " + b.pub_date + " " + b.price +
         "\n";
}
std::string books_stored(const std::vector<int>& numbers) {
  return images(numbered_books(numbers));
}
std::string books_listed(const std::vector<int>& numbers) {
  return listing(numbered_books(numbers));
}

// The entry of book 7, then the deletion of book 5, as the sessions below
// type them.
const std::string kAddSevenDeleteFive = "abc\n1\n" + book_typed(7) + "0\n4\n5\n0\n";

// Two folders: the one the program runs in, and another for catalogues that
// links lead to.
struct LinkedTextFile : TextFile {
  std::string other = session_folder_make();
  std::string catalogue = other + "/cat.txt";
  void TearDown() override {
    session_folder_remove(other);
    TextFile::TearDown();
  }
};

}  // namespace

// A link named text.txt is saved through: the file it leads to is replaced in
// its own folder (a new file renamed there), keeping its permissions, and the
// link stays as it was. No temporary file is left in either folder.
TEST_F(LinkedTextFile, SavesGoWhereTheLinkLeadsAndTheLinkStays) {
  BUILD_NEEDS(symlinks);
  BUILD_NEEDS(file_modes);
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> links;  // name in the folder, target
    std::string file;                                        // where the catalogue is
  } cases[] = {
      {"a link beside it", {{"text.txt", "real.txt"}}, folder + "/real.txt"},
      {"a link into another folder", {{"text.txt", catalogue}}, catalogue},
      {"a relative link into another folder",
       {{"text.txt", "../" + other.substr(other.rfind('/') + 1) + "/cat.txt"}},
       catalogue},
      {"a chain of links", {{"text.txt", "hop"}, {"hop", catalogue}}, catalogue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : {folder, other})
      ASSERT_NO_FATAL_FAILURE(folder_make_fresh(f, 0700));
    session_set_password(folder, "abc");
    file_write(c.file, books_stored({5, 9}));
    std::error_code error;
    fs::permissions(c.file, mode_bits(0640), error);
    ASSERT_FALSE(error) << error.message();
    for (const auto& [name, target] : c.links)
      ASSERT_NO_FATAL_FAILURE(link_make(target, folder + "/" + name));
    const std::vector<std::string> names_here = folder_names(folder);
    const std::vector<std::string> names_there = folder_names(other);
    // Held open, the old file keeps its inode and its bytes: a new file
    // takes its name.
    int old_file = -1;
    ASSERT_TRUE(file_open_read(c.file.c_str(), &old_file)) << std::strerror(errno);
    const unsigned long inode = file_inode(c.file);

    SessionResult run = session_run(folder, kAddSevenDeleteFive);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output.find(gbk("错误")), std::string::npos) << run.output;
    EXPECT_EQ(file_read(c.file), books_stored({7, 9}));
    EXPECT_NE(file_inode(c.file), inode);
    EXPECT_EQ(descriptor_read_whole(old_file), books_stored({5, 9}));
    (void)file_close(old_file);
    EXPECT_EQ(fs::status(c.file, error).permissions(), mode_bits(0640)) << error.message();
    for (const auto& [name, target] : c.links) EXPECT_EQ(link_target(folder + "/" + name), target);
    EXPECT_EQ(folder_names(folder), names_here);
    EXPECT_EQ(folder_names(other), names_there);
  }
}

// The lock covers the folder the catalogue is really in: while a program
// works through a link on a catalogue in another folder, a program started in
// that folder, or through another link to the same file, is refused.
TEST_F(LinkedTextFile, LockCoversTheFolderTheLinkLeadsInto) {
  BUILD_NEEDS(symlinks);
  const std::string third = session_folder_make();
  const std::string shared = other + "/text.txt";
  file_write(shared, books_stored({5}));
  for (const std::string& f : {folder, other, third}) session_set_password(f, "abc");
  ASSERT_NO_FATAL_FAILURE(link_make(shared, folder + "/text.txt"));
  ASSERT_NO_FATAL_FAILURE(link_make(shared, third + "/text.txt"));
  const std::string refused =
      gbk("错误！另一个 bookcat 程序（bookcat 或 bookcat-import）正在使用本文件夹，"
          "请先退出它再启动。\n");
  for (const std::string& first_in : {folder, other}) {
    SCOPED_TRACE(first_in);
    SessionChild first = session_start(first_in);
    ASSERT_GE(first.pid, 0);
    child_send(&first, "abc\n");
    ASSERT_NE(child_wait_for(&first, gbk(menu_text())), std::string::npos);
    for (const std::string& second_in : {folder, other, third}) {
      if (second_in == first_in) continue;
      SCOPED_TRACE(second_in);
      SessionResult second = session_run(second_in, "abc\n1\n" + book_typed(6) + "0\n0\n");
      EXPECT_EQ(second.output, refused);
      EXPECT_EQ(second.status, 1);
    }
    child_send(&first, "0\n");
    EXPECT_TRUE(child_finish(&first));
    EXPECT_NE(first.output_seen.find(gbk("程序结束")), std::string::npos);
    EXPECT_EQ(first.status, 0);
  }
  EXPECT_EQ(file_read(shared), books_stored({5}));
  session_folder_remove(third);
}

// As the kernel's protected_symlinks guards shared folders: a link named
// text.txt that belongs to another user, or leads through such a link or to
// such a file, is refused at start, and nothing is touched: no bookcat.conf
// is made, no file is replaced, no link changed. The program runs as an
// unprivileged user, and as root against a link of that user.
TEST_F(LinkedTextFile, LinkOrTargetOfAnotherUserIsRefusedAndNothingIsTouched) {
  BUILD_NEEDS(other_users);
  BUILD_NEEDS(symlinks);
#if !defined(_WIN32)
  if (geteuid() != 0) GTEST_SKIP() << "files of another user need root to make";
#endif
  struct Case {
    const char* name;
    bool program_unprivileged;
    std::vector<std::string> given;  // paths handed to the unprivileged user
  } cases[] = {
      {"the link is another user's", true, {"folder", "other", "catalogue"}},
      {"the file it leads to is another user's", true, {"folder", "other", "link", "hop"}},
      {"a link on the way is another user's", true, {"folder", "other", "link", "catalogue"}},
      {"root, and the link is another user's", false, {"link"}},
  };
  const std::string refused =
      "错误！text.txt 是链接，但它或它指向的文件属于另一个用户。为免改写别人的文件，"
      "程序没有启动。\n";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& f : {folder, other})
      ASSERT_NO_FATAL_FAILURE(folder_make_fresh(f, 0755));
    file_write(catalogue, books_stored({5}));
    const std::string link = folder + "/text.txt";
    const std::string hop = folder + "/hop";
    ASSERT_NO_FATAL_FAILURE(link_make("hop", link));
    ASSERT_NO_FATAL_FAILURE(link_make(catalogue, hop));
    const std::map<std::string, std::string> paths = {{"folder", folder},
                                                      {"other", other},
                                                      {"link", link},
                                                      {"hop", hop},
                                                      {"catalogue", catalogue}};
    for (const std::string& name : c.given) session_give(paths.at(name));
    const std::vector<std::string> names_here = folder_names(folder);
    const unsigned long inode = file_inode(catalogue);
    SessionOptions options;
    options.unprivileged = c.program_unprivileged;
    SessionResult run = session_run(folder, "abc\nabc\n" + kAddSevenDeleteFive, options);
    EXPECT_EQ(run.output, gbk(refused));
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(folder_names(folder), names_here);
    EXPECT_EQ(folder_names(other), std::vector<std::string>{"cat.txt"});
    EXPECT_EQ(link_target(link), "hop");
    EXPECT_EQ(link_target(hop), catalogue);
    EXPECT_EQ(file_read(catalogue), books_stored({5}));
    EXPECT_EQ(file_inode(catalogue), inode);
  }

  // All the user's own, the same links are followed.
  for (const std::string& path : {folder, other, data, folder + "/hop", catalogue})
    session_give(path);
  SessionOptions options;
  options.unprivileged = true;
  SessionResult run = session_run(folder, "abc\nabc\n" + kAddSevenDeleteFive, options);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(file_read(catalogue), books_stored({7}));
}

// What a session that adds book 7 and deletes book 5 prints when
// text.txt, holding book 5, cannot be written: each save fails, naming
// text.txt, and the change stays in memory and is listed.
std::string unwritable_session_shown() {
  const std::string no_permission = save_failure_text("没有写入它的权限", "Permission denied");
  return gbk(
      login_text() + menu_text() + "你选择了信息录入\n\n请输入要增加的图书信息：(按0退出录入)\n" +
      "请您输入登录号:\n请您输入书名:\n请您输入作者名:\n请您输入分类号:\n"
      "请您输入出版单位:\n请您输入出版时间:\n请您输入价格:\n" +
      no_permission + "新增成功!\n\n是否继续录入信息?(按1继续;按0录入完毕,返回主菜单)\n" +
      books_listed({5, 7}) + "你选择了信息删除\n\n请输入要删除的图书登录号：" + no_permission +
      "\n成功删除登录号为5的图书！\n" + books_listed({7}) + "程序结束，按任意键退出!\n");
}

// A text.txt its user may not write (here mode 0444, for a user whom modes
// bind) fails to save like any other failure: the message names text.txt,
// the change stays in memory and is listed, the file and its mode stay as
// they were, and no temporary file is left, though the folder would let the
// program replace it.
TEST_F(LinkedTextFile, FileItsUserMayNotWriteFailsToSaveAndStaysWhole) {
  BUILD_NEEDS(other_users);
  BUILD_NEEDS(file_modes);
  BUILD_NEEDS(symlinks);
  for (bool through_link : {false, true}) {
    SCOPED_TRACE(through_link ? "through a link" : "text.txt itself");
    for (const std::string& f : {folder, other}) {
      ASSERT_NO_FATAL_FAILURE(folder_make_fresh(f, 0755));
      session_give(f);
    }
    session_set_password(folder, "abc");
    session_give(folder + "/bookcat.conf");
    const std::string file = through_link ? catalogue : data;
    file_write(file, books_stored({5}));
    std::error_code error;
    fs::permissions(file, mode_bits(0444), error);
    ASSERT_FALSE(error) << error.message();
    session_give(file);
    if (through_link) {
      ASSERT_NO_FATAL_FAILURE(link_make(catalogue, data));
      session_give(data);
    }
    const std::vector<std::string> names_here = folder_names(folder);
    const std::vector<std::string> names_there = folder_names(other);
    const unsigned long inode = file_inode(file);
    SessionOptions options;
    options.unprivileged = true;
    SessionResult run = session_run(folder, kAddSevenDeleteFive, options);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, unwritable_session_shown());
    EXPECT_EQ(file_read(file), books_stored({5}));
    EXPECT_EQ(file_inode(file), inode);
    EXPECT_EQ(fs::status(file, error).permissions(), mode_bits(0444)) << error.message();
    EXPECT_EQ(folder_names(folder), names_here);
    EXPECT_EQ(folder_names(other), names_there);
  }
}

#if defined(_WIN32)
// Windows' form of the same: text.txt with the read-only attribute, which
// binds every user, fails to save as above; the file keeps its bytes, its
// identity and its attribute, and no temporary file is left.
TEST_F(TextFile, FileWithTheReadOnlyAttributeFailsToSaveAndStaysWhole) {
  session_set_password(folder, "abc");
  file_write(data, books_stored({5}));
  const std::wstring path = fs::path(data).wstring();
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  const DWORD attributes = GetFileAttributesW(path.c_str());
  ASSERT_NE(attributes & FILE_ATTRIBUTE_READONLY, 0u);
  const std::vector<std::string> names = folder_names(folder);
  const unsigned long inode = file_inode(data);
  SessionResult run = session_run(folder, kAddSevenDeleteFive);
  const DWORD attributes_after = GetFileAttributesW(path.c_str());
  // The folder can be removed at the end only without it.
  SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.output, unwritable_session_shown());
  EXPECT_EQ(file_read(data), books_stored({5}));
  EXPECT_EQ(file_inode(data), inode);
  EXPECT_EQ(attributes_after, attributes);
  EXPECT_EQ(folder_names(folder), names);
}
#endif
