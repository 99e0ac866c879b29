// Runs the real bookcat binary on a scripted session: a fresh folder, bytes
// piped to its standard input, and everything it printed and its exit status
// collected for exact comparison. The child is run by harness/child_process.h;
// the texts the dialogue tests share are in shared_texts.h.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tests/harness/build_needs.h"
#include "tests/harness/child_process.h"
#include "shared_texts.h"

// What a test chooses about a run of any of the three programs: the part
// the console's sessions (SessionOptions) and the companions' runs
// (CompanionOptions, companion_run.h) share. Each starts from its own
// locale and deadline.
struct RunOptions {
  std::string locale;                    // LC_ALL for the run; "" leaves LC_ALL unset
  std::vector<std::string> environment;  // then these: "NAME=VALUE" sets, "NAME" unsets
  long file_size_limit = -1;             // RLIMIT_FSIZE in bytes, -1 for none
  long cpu_time_limit = -1;              // RLIMIT_CPU in seconds, -1 for none
  bool unprivileged = false;             // run as child_unprivileged_uid()
  double deadline_seconds = 60;          // the longest any one wait lasts
};

// The console's: the C locale, whose console is GBK, and two minutes.
struct SessionOptions : RunOptions {
  SessionOptions() {
    locale = "C";
    deadline_seconds = 120;
  }
};

// The harness's options for `program` run in `folder` as `options` say: the
// locale's variables, TERM, LANGUAGE and LOCPATH unset, LC_ALL then set to
// the locale and options.environment applied; the limits (but for the CPU
// time on Windows, which has no such limit: a run that spins is stopped by
// the deadline instead, as killed) and the user; failures reported as the
// test's own. The front ends add what is theirs.
ChildOptions run_child_options(const std::string& program, const std::string& folder,
                               const RunOptions& options);

// Fails the running test with `what`: the harness's report in the tests.
void session_report_failure(const std::string& what);

// Hands a file, folder or link (not what it points to) to the user of an
// unprivileged run (child_unprivileged_uid()).
void session_give(const std::string& path);

struct SessionResult {
  std::string output;  // standard output, byte for byte
  int status;          // exit status, or 128 + signal when killed
  long peak_kib = 0;   // the most memory the program held at once (its peak RSS)
};

// A part of a long input: `bytes` sent `times` times in a row, so that an
// input of any size is streamed without being built in memory.
using InputPiece = ChildInput;

// A new empty folder under /tmp (on Windows in the system's folder for
// temporary files), removed with all it holds by session_folder_remove.
std::string session_folder_make();
void session_folder_remove(const std::string& folder);

// The fixture of a test that runs a program in a folder of its own: the
// folder made afresh before the test and removed after it, and text.txt's
// path in it.
struct TestFolder : ::testing::Test {
  std::string folder = session_folder_make();
  std::string data = folder + "/text.txt";
  void TearDown() override { session_folder_remove(folder); }
};

// Runs build/bookcat in `folder` with `input` on standard input.
SessionResult session_run(const std::string& folder, const std::string& input,
                          const SessionOptions& options = {});

// The same with the input given in pieces.
SessionResult session_run_pieces(const std::string& folder, const std::vector<InputPiece>& input,
                                 const SessionOptions& options = {});

// The program started in `folder` as session_run starts it, left running,
// to be driven through child_send, child_wait_for, child_finish and
// child_end (harness/child_process.h); its standard error is the tests' own.
using SessionChild = ChildProcess;
SessionChild session_start(const std::string& folder, const SessionOptions& options = {});

// The options session_start runs the program with.
ChildOptions session_child_options(const std::string& folder, const SessionOptions& options = {});

// Reads what the started program prints until `shown` appears in it. 1 when
// it did; 0 when the output ended first or the deadline passed.
int session_wait_for(SessionChild* child, const std::string& shown);

// The console's text as this build prints it, for a text written with LF
// line ends: on Windows, whose console ends lines with CR LF, each LF a CR
// LF; elsewhere unchanged.
std::string session_console_lines(const std::string& text);

// What the program printed, with the line ends of the Linux build: on
// Windows each CR LF a LF, and a line ended by a lone LF fails the test;
// elsewhere unchanged. session_run and session_run_pieces give their output
// so, for the same comparisons on both builds; text.txt is compared as it is.
std::string session_linux_lines(const std::string& shown);

// Writes folder/bookcat.conf holding the hash of `password` in the form the
// program writes, Argon2id, but at the least cost, so that a login costs
// the session nothing (the tests of the hash itself use the program's cost).
void session_set_password(const std::string& folder, const std::string& password);

// A UTF-8 text in GBK, as the program prints it on a console that is not
// UTF-8 and as text.txt stores it.
std::string gbk(const std::string& utf8);

// Whole files, read and written: a file that cannot be read reads as "";
// a write that fails fails the test.
std::string file_read(const std::string& path);
void file_write(const std::string& path, const std::string& bytes);

// A 32-bit number stored little-endian at `at` of `bytes`, as text.txt
// stores its numbers and its link word.
void put_le32(std::string* bytes, std::size_t at, std::uint32_t value);

// The texts the program prints again and again, in UTF-8.
std::string menu_text();   // the main menu
std::string login_text();  // banner to "登陆成功\n", a right password at once
std::string listing_text(const std::vector<std::string>& record_blocks);  // count line to menu
std::string record_text(long reg_no, const std::string& title, const std::string& author,
                        long class_no, const std::string& publisher, const std::string& pub_date,
                        const std::string& price);

// A 108-byte image with the given fields (UTF-8 texts are stored as GBK).
std::string record_image(int reg_no, const std::string& title, const std::string& author,
                         int class_no, const std::string& publisher, const std::string& pub_date,
                         const std::string& price);

// A book of the large catalogues the crash tests kill the programs over:
// its number and an ASCII title of at most 20 bytes, the other fields those
// of every book there (作者, class 1, 出版社, 2020, 10.00). Made from one
// image, so that a hundred thousand of them cost no conversions.
std::string big_book_image(int reg_no, const std::string& title);

// What kill_at_random_moments counted: the runs that left the old
// catalogue, those that left the new one, and those that had ended by
// themselves before their kill.
struct KillTally {
  int kept_old = 0;
  int got_new = 0;
  int ended_itself = 0;
};

// Kills `kills` runs of a program, each at a moment drawn from `seed`: the
// even ones anywhere in a run fed all at once (within 1.1 × run_seconds of
// its start), the odd ones anywhere in the part a crash must not spoil
// (within 1.3 × part_seconds of its beginning, such as the answer that
// starts a save). start(anywhere) starts and feeds a run, an odd one up to
// that part; after each kill check() tells whether the run left the new
// catalogue, fails the test when it left neither, and puts the old one back
// for the next. Stops at the test's first failure.
KillTally kill_at_random_moments(int kills, unsigned seed, double run_seconds, double part_seconds,
                                 const std::function<ChildProcess(bool anywhere)>& start,
                                 const std::function<bool()>& check);

// Whether `name` is what a save of text.txt cut short leaves behind:
// ".text.txt.tmp-" and six letters or digits.
bool session_leftover_name(const std::string& name);

// The inode number of a file, or 0 when it does not exist: a file rewritten
// through a new file and a rename gets a new one.
unsigned long file_inode(const std::string& path);

// The names in a folder, sorted, without "." and ".." and the lock's own
// file where the system needs one (folder_lock_file_name()).
std::vector<std::string> folder_names(const std::string& folder);

// The same for everything beneath the folder, each path relative to it
// ("text.txt/inside"), sorted.
std::vector<std::string> folder_entries(const std::string& folder);

// ---------------------------------------------------------------------------
// What the dialogue tests share: books, their listing and their file, and a
// whole session around what a dialogue prints. Texts are UTF-8.

// A book; the fields a test does not name take these values.
struct Book {
  int reg_no;
  std::string title = "书";
  std::string author = "作者";
  int class_no = 7;
  std::string publisher = "出版社";
  std::string pub_date = "2020";
  std::string price = "9.5";
};

// Book n of the tests that need a few books told apart by their number:
// titled 书n, the other fields as above; and the books of some numbers.
Book numbered_book(int n);
std::vector<Book> numbered_books(const std::vector<int>& numbers);

// The seven answers the entry asks for, one a line.
std::string book_answers(const Book& book);

// Its record block, and the listing (count line to menu) of some books.
std::string book_text(const Book& book);
std::string listing(const std::vector<Book>& books);

// The text.txt holding the books, in order.
std::string images(const std::vector<Book>& books);

// A whole session: login, menu, what the commands print, and the farewell.
std::string framed(const std::string& middle);

// What the program prints in the options' locale for a text written in
// UTF-8: GBK in the C locale, UTF-8 otherwise.
std::string shown(const std::string& utf8, const SessionOptions& options = {});

// A folder with the password "abc" set, for one session or a few.
struct Scratch {
  std::string folder = session_folder_make();
  std::string data = folder + "/text.txt";
  Scratch() { session_set_password(folder, "abc"); }
  ~Scratch() { session_folder_remove(folder); }
  // Logs in, then types `typed`, written in UTF-8 and sent in the console's
  // encoding (GBK in the C locale).
  SessionResult run(const std::string& typed, const SessionOptions& options = {}) const {
    return session_run(folder, "abc\n" + (options.locale == "C" ? gbk(typed) : typed), options);
  }
};

// What the program prints (UTF-8) when text.txt cannot be saved: the step
// that failed (e.g. "写入失败") and the system's reason (e.g. "File too large").
std::string save_failure_text(const std::string& step, const std::string& reason);

// In a build with AddressSanitizer its own handler of a fault signal runs
// after the program's (which hands the signal on), reports, and ends the
// program with status 1.
inline bool sanitizer_reports(int signal_number) {
#if defined(__SANITIZE_ADDRESS__)
  return signal_number == SIGSEGV || signal_number == SIGBUS || signal_number == SIGFPE;
#else
  (void)signal_number;
  return false;
#endif
}
