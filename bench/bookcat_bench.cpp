// bookcat at 1,000, 100,000 and 1,000,000 books. Every operation is timed
// beside its floor, measured in the same iteration on the same bytes:
//   load                      - the file read raw, one read loop into new
//                               memory of its size (x_read_through: into one
//                               reused 1 MiB buffer, the bytes not kept)
//   save, insert, remove      - the same bytes written raw to a new file in
//                               the same folder and flushed with fsync
//   listing (C and C.UTF-8)   - the same listing bytes written raw to
//                               /dev/null (x_copy, copy_ms: the same bytes
//                               copied once in memory, since that write
//                               costs next to nothing)
//   presence check, searches  - the file read raw through a reused 1 MiB
//                               buffer (a reference: they read no file)
// The companion programs run whole beside the console (companions), and at
// 1,000,000 books beside what they are held to (side_by_side): the CSV
// import against dd conv=fsync of the same text.txt, the spreadsheet files
// against CSV, and the peak memory of each against text.txt's size; and
// the part of the spreadsheet files that zlib alone costs: the sheet's XML
// inflated out of the exported .xlsx, and deflated again at zlib's fastest
// level.
// Counters: op_ms and floor_ms per iteration, x_floor = op / floor. After the
// benchmarks the real binary loads the largest catalogue, logs in (with a
// new password's Argon2id hash, whose work area counts too), exits on "0",
// and its peak memory is printed against the file's size; then one password
// check of each hash method is timed and its memory printed.
//
//   build/bench/bookcat_bench                      everything
//   build/bench/bookcat_bench --peak-memory-only   only the memory check
//   build/bench/bookcat_bench --password-only      only the password hashes
//   BOOKCAT_BENCH_DIR=/some/folder                 where the catalogues go
//                                                  (default /tmp)
//   bench/plot.sh                                  runs it and plots the scaling
#include <benchmark/benchmark.h>
#include <expat.h>

#include <algorithm>
#include <cerrno>
#include <crypt.h>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <malloc.h>
#include <map>
#include <memory>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <vector>
#include <zip.h>
#include <zlib.h>
#if BOOKCAT_BENCH_ARGON2
#include <argon2.h>
#else
#define BOOKCAT_BENCH_ARGON2 0
#endif

#include "console/console_encoding.h"
#include "console/query.h"
#include "console/screen.h"
#include "encoding/convert.h"
#include "encoding/table_maker/iconv_reference.h"
#include "password/argon2id.h"
#include "password/password_hash.h"
#include "platform/files.h"
#include "store/atomic_file.h"
#include "store/book_fields.h"
#include "store/book_list.h"
#include "store/data_file.h"
#include "store/record_image.h"
#include "store/settings.h"
#include "tests/harness/child_process.h"
#include "support/whole_file.h"

namespace {

constexpr int32_t kSizes[] = {1000, 100000, 1000000};
constexpr const char* kPassword = "bench-password";

// ---------------------------------------------------------------- helpers

int64_t now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void die(const char* what) {
  std::fprintf(stderr, "bookcat_bench: %s: %s\n", what, std::strerror(errno));
  std::exit(2);
}

// The harness's report: a program that cannot start or never ends stops the
// benchmark.
void child_failed(const std::string& what) {
  std::fprintf(stderr, "bookcat_bench: %s\n", what.c_str());
  std::exit(2);
}

// A program run to its end: its wall time from its start to its reaping,
// its peak resident memory and its exit status.
struct ProgramRun {
  int64_t wall_ns;
  long peak_bytes;
  int status;
};

// Runs `program` with `arguments` in `folder` in the C locale, standard
// input from the file `input`, standard output to the file `output` and
// standard error to /dev/null.
ProgramRun program_run(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& folder, const std::string& input,
                       const std::string& output) {
  ChildOptions options;
  options.program = program;
  options.arguments = arguments;
  options.folder = folder;
  options.slots[0] = options.slots[1] = ChildSlot::file;
  options.files[0] = input;
  options.files[1] = output;
  options.slots[2] = ChildSlot::null;
  options.environment = {"LC_ALL=C"};
  options.deadline_seconds = 3600;
  options.report = child_failed;
  ChildProcess child;
  int64_t start = now_ns();
  child_start(options, &child);
  child_finish(&child);
  return {now_ns() - start, child.peak_kib * 1024L, child.status};  // ru_maxrss is in KiB
}

// A fresh, small copy of this benchmark run with `arguments` (see main), so
// that the peak memory of what it runs is its own and not that of the
// process it was forked from; what the copy prints, and its status.
std::string copy_run(const std::vector<std::string>& arguments, int* status) {
  ChildOptions options;
  options.program = "/proc/self/exe";
  options.arguments = arguments;
  options.slots[0] = options.slots[2] = ChildSlot::inherit;
  options.deadline_seconds = 3600;
  options.report = child_failed;
  std::fflush(stdout);
  ChildProcess child;
  child_start(options, &child);
  child_finish(&child);
  *status = child.status;
  return child.output_seen;
}

std::string utf8_to_gbk(const std::string& utf8) {
  iconv_t cd = iconv_open("GB18030", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) die("iconv_open");
  std::string out(utf8.size() * 2 + 4, '\0');
  char* in = const_cast<char*>(utf8.data());
  std::size_t in_left = utf8.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  if (iconv(cd, &in, &in_left, &to, &to_left) == static_cast<std::size_t>(-1)) die("iconv");
  iconv_close(cd);
  out.resize(out.size() - to_left);
  return out;
}

void put_field(char* field, std::size_t width, const std::string& bytes) {
  std::memset(field, 0, width);
  std::memcpy(field, bytes.data(), std::min(bytes.size(), width - 1));
}

void write_all(int fd, const char* bytes, std::size_t size) {
  if (!descriptor_write_all(fd, bytes, size)) die("write");
}

std::string read_file(const std::string& path) {
  std::string bytes;
  if (!whole_file_read(path, &bytes)) die("read");
  return bytes;
}

// ---------------------------------------------------------------- catalogues

// Book texts as a Chinese library has them: titles, authors and publishers in
// Chinese, dates and prices in ASCII.
struct TextPool {
  std::vector<std::string> titles, authors, publishers;
  std::string target_author;
};

const TextPool& text_pool() {
  static const TextPool pool = [] {
    TextPool p;
    for (const char* s : {"数据结构", "计算机网络", "操作系统", "红楼梦", "三国演义", "C++程序设计",
                          "算法导论", "西游记"})
      p.titles.push_back(utf8_to_gbk(s));
    for (const char* s : {"严蔚敏", "谢希仁", "汤小丹", "曹雪芹", "罗贯中", "谭浩强", "吴承恩"})
      p.authors.push_back(utf8_to_gbk(s));
    for (const char* s :
         {"清华大学出版社", "电子工业出版社", "人民文学出版社", "高等教育出版社", "机械工业出版社"})
      p.publishers.push_back(utf8_to_gbk(s));
    p.target_author = utf8_to_gbk("钱钟书");
    return p;
  }();
  return pool;
}

// Book i of a catalogue of `count`; numbers ascend from 1. The middle book
// alone has the author the author search looks for.
void book_make(int32_t i, int32_t count, BookRecord* record) {
  const TextPool& pool = text_pool();
  std::memset(record, 0, sizeof *record);
  record->reg_no = i + 1;
  put_field(
      record->title, kTitleWidth,
      pool.titles[static_cast<std::size_t>(i) % pool.titles.size()] + std::to_string(i % 1000));
  put_field(record->author, kAuthorWidth,
            i == count / 2 ? pool.target_author
                           : pool.authors[static_cast<std::size_t>(i) % pool.authors.size()]);
  record->class_no = i % 100 + 1;
  put_field(record->publisher, kPublisherWidth,
            pool.publishers[static_cast<std::size_t>(i) % pool.publishers.size()]);
  char date[16], price[16];
  std::snprintf(date, sizeof date, "%d.%02d", 1980 + i % 45, i % 12 + 1);
  std::snprintf(price, sizeof price, "%d.%02d", 10 + i % 90, i % 100);
  put_field(record->pub_date, kPubDateWidth, date);
  put_field(record->price, kPriceWidth, price);
}

std::string bench_root() {
  static const std::string root = [] {
    const char* base = std::getenv("BOOKCAT_BENCH_DIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/bookcat-bench.XXXXXX";
    if (!mkdtemp(pattern.data())) die("mkdtemp");
    return pattern;
  }();
  return root;
}

// A folder holding a catalogue of `count` books, made on first use.
struct Catalogue {
  std::string folder;
  std::string file_bytes;  // text.txt as written
};

const Catalogue& catalogue(int32_t count) {
  static std::map<int32_t, Catalogue> made;
  auto [entry, added] = made.try_emplace(count);
  Catalogue& c = entry->second;
  if (added) {
    c.folder = bench_root() + "/" + std::to_string(count);
    if (mkdir(c.folder.c_str(), 0700) != 0) die("mkdir");
    c.file_bytes.resize(static_cast<std::size_t>(count) * kRecordImageSize);
    BookRecord record;
    for (int32_t i = 0; i < count; ++i) {
      book_make(i, count, &record);
      book_record_encode(&record, reinterpret_cast<unsigned char*>(c.file_bytes.data()) +
                                      static_cast<std::size_t>(i) * kRecordImageSize);
    }
    FileError error{};
    if (!atomic_file_replace(c.folder.c_str(), kDataFileName, 0644, c.file_bytes.data(),
                             c.file_bytes.size(), &error))
      die("writing text.txt");
  }
  return c;
}

// Releases the records and gives the memory back to the system, so that the
// next load starts from a heap like that of a program just started, and no
// freed blocks wait to be merged inside a later, timed allocation.
void list_release(BookList* list) {
  book_list_release(list);
  malloc_trim(0);
}

void load_or_die(BookList* list, const Catalogue& c) {
  FileError error{};
  if (!books_load(list, c.folder.c_str(), &error)) die("books_load");
}

// ---------------------------------------------------------------- floors

// The file read raw: one read loop into new memory of the file's size, got
// the fastest way the system offers (huge pages where it allows them, mapped
// at once, as the loader asks for its records' heap). The clock stops before
// the memory is given back, as it stops before a loaded list is released.
int64_t floor_read(const std::string& folder, std::size_t size) {
  std::string path = folder + "/" + kDataFileName;
  int64_t start = now_ns();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open");
  std::size_t room = size + 1;
  void* memory = mmap(nullptr, room, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) die("mmap");
  madvise(memory, room, MADV_HUGEPAGE);
  madvise(memory, room, MADV_POPULATE_WRITE);
  char* buffer = static_cast<char*>(memory);
  std::size_t filled = 0;
  for (;;) {
    ssize_t n = read(fd, buffer + filled, room - filled);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) break;
    filled += static_cast<std::size_t>(n);
  }
  close(fd);
  benchmark::DoNotOptimize(buffer[filled / 2]);
  int64_t elapsed = now_ns() - start;
  munmap(memory, room);
  if (filled != size) die("short read");
  return elapsed;
}

// The same read loop into one reused buffer of 1 MiB: the bytes pass through
// and are not kept.
int64_t floor_read_through(const std::string& folder) {
  static char buffer[1 << 20];
  std::string path = folder + "/" + kDataFileName;
  int64_t start = now_ns();
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die("open");
  for (;;) {
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) die("read");
    if (n == 0) break;
  }
  close(fd);
  benchmark::DoNotOptimize(buffer[0]);
  return now_ns() - start;
}

// The bytes written raw to a new file in the folder and flushed.
int64_t floor_write_sync(const std::string& folder, const std::string& bytes) {
  std::string path = folder + "/.raw.XXXXXX";
  int64_t start = now_ns();
  int fd = mkostemp(path.data(), O_CLOEXEC);
  if (fd < 0) die("mkostemp");
  write_all(fd, bytes.data(), bytes.size());
  if (fsync(fd) != 0) die("fsync");
  close(fd);
  int64_t elapsed = now_ns() - start;
  unlink(path.c_str());
  return elapsed;
}

int dev_null() {
  static const int fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (fd < 0) die("open /dev/null");
  return fd;
}

int64_t floor_write_null(const std::string& bytes) {
  int64_t start = now_ns();
  write_all(dev_null(), bytes.data(), bytes.size());
  return now_ns() - start;
}

// The listing bytes copied once in memory: what producing them costs at the
// least, for a listing whose raw write costs next to nothing.
int64_t reference_copy(const std::string& bytes, std::string* into) {
  int64_t start = now_ns();
  std::memcpy(into->data(), bytes.data(), bytes.size());
  benchmark::ClobberMemory();
  return now_ns() - start;
}

// ---------------------------------------------------------------- timing

struct Tally {
  int64_t op = 0;
  int64_t floor = 0;
  int64_t extra = 0;
};

void report(benchmark::State& state, const Tally& t, const char* extra_name = nullptr) {
  double n = static_cast<double>(state.iterations());
  state.counters["op_ms"] = static_cast<double>(t.op) / n / 1e6;
  state.counters["floor_ms"] = static_cast<double>(t.floor) / n / 1e6;
  state.counters["x_floor"] = static_cast<double>(t.op) / static_cast<double>(t.floor);
  if (extra_name)
    state.counters[extra_name] = static_cast<double>(t.op) / static_cast<double>(t.extra);
  state.counters["records"] = static_cast<double>(state.range(0));
}

// Standard output to /dev/null while the console writes.
struct StdoutToNull {
  int saved;
  StdoutToNull() : saved(dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    dup2(dev_null(), STDOUT_FILENO);
  }
  ~StdoutToNull() {
    dup2(saved, STDOUT_FILENO);
    close(saved);
  }
};

// ---------------------------------------------------------------- benchmarks

void BM_Load(benchmark::State& state) {
  const Catalogue& c = catalogue(static_cast<int32_t>(state.range(0)));
  Tally t;
  for (auto _ : state) {
    t.floor += floor_read(c.folder, c.file_bytes.size());
    t.extra += floor_read_through(c.folder);
    BookList list;
    int64_t start = now_ns();
    load_or_die(&list, c);
    int64_t elapsed = now_ns() - start;
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    t.op += elapsed;
    list_release(&list);
  }
  report(state, t, "x_read_through");
}

void BM_Save(benchmark::State& state) {
  const Catalogue& c = catalogue(static_cast<int32_t>(state.range(0)));
  BookList list;
  load_or_die(&list, c);
  Tally t;
  for (auto _ : state) {
    t.floor += floor_write_sync(c.folder, c.file_bytes);
    FileError error{};
    int64_t start = now_ns();
    if (!books_save(&list, &error)) die("books_save");
    int64_t elapsed = now_ns() - start;
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    t.op += elapsed;
  }
  list_release(&list);
  report(state, t);
}

// Insert and remove of the last number: the walk goes through the whole list.
void insert_remove(benchmark::State& state, bool time_insert) {
  int32_t count = static_cast<int32_t>(state.range(0));
  const Catalogue& c = catalogue(count);
  BookList list;
  load_or_die(&list, c);
  BookRecord model;
  book_make(count, count + 1, &model);
  std::string with_new = c.file_bytes;
  with_new.resize(with_new.size() + kRecordImageSize);
  book_record_encode(&model,
                     reinterpret_cast<unsigned char*>(with_new.data()) + c.file_bytes.size());
  Tally t;
  for (auto _ : state) {
    t.floor += floor_write_sync(c.folder, time_insert ? with_new : c.file_bytes);
    BookRecord* record = new BookRecord(model);
    FileError error{};
    int64_t start = now_ns();
    book_list_insert(&list, record, &error);
    int64_t inserted = now_ns();
    if (error.step != FileStep::none) die("insert");
    if (!book_list_remove(&list, model.reg_no, &error) || error.step != FileStep::none)
      die("remove");
    int64_t removed = now_ns();
    int64_t elapsed = time_insert ? inserted - start : removed - inserted;
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    t.op += elapsed;
  }
  list_release(&list);
  report(state, t);
}

void BM_Insert(benchmark::State& state) {
  insert_remove(state, true);
}
void BM_Remove(benchmark::State& state) {
  insert_remove(state, false);
}

void BM_Contains(benchmark::State& state) {
  const Catalogue& c = catalogue(static_cast<int32_t>(state.range(0)));
  BookList list;
  load_or_die(&list, c);
  Tally t;
  for (auto _ : state) {
    t.floor += floor_read_through(c.folder);
    int64_t start = now_ns();
    int found = book_list_contains(list.head, -1);  // absent: a full walk
    int64_t elapsed = now_ns() - start;
    benchmark::DoNotOptimize(found);
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    t.op += elapsed;
  }
  list_release(&list);
  report(state, t);
}

// What the console writes for `show`, captured once.
template <typename Show>
std::string capture_output(Show show) {
  std::string path = bench_root() + "/capture";
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("open capture");
  std::fflush(stdout);
  int saved = dup(STDOUT_FILENO);
  dup2(fd, STDOUT_FILENO);
  show();
  screen_flush();
  dup2(saved, STDOUT_FILENO);
  close(saved);
  close(fd);
  std::string bytes = read_file(path);
  unlink(path.c_str());
  return bytes;
}

void listing(benchmark::State& state, ConsoleEncoding encoding) {
  console_encoding_init(encoding);
  const Catalogue& c = catalogue(static_cast<int32_t>(state.range(0)));
  BookList list;
  load_or_die(&list, c);
  std::string bytes = capture_output([&] { show_all_books(&list); });
  std::string copy(bytes.size(), '\0');
  Tally t;
  for (auto _ : state) {
    t.floor += floor_write_null(bytes);
    t.extra += reference_copy(bytes, &copy);
    StdoutToNull redirect;
    int64_t start = now_ns();
    show_all_books(&list);
    screen_flush();
    int64_t elapsed = now_ns() - start;
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    t.op += elapsed;
  }
  list_release(&list);
  report(state, t, "x_copy");
  state.counters["copy_ms"] =
      static_cast<double>(t.extra) / static_cast<double>(state.iterations()) / 1e6;
  state.counters["listing_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
  // The conversions opened above stay open: this only sets the encoding back.
  console_encoding_init(ConsoleEncoding::passthrough);
}

void BM_ListingC(benchmark::State& state) {
  listing(state, ConsoleEncoding::passthrough);
}
void BM_ListingUtf8(benchmark::State& state) {
  listing(state, ConsoleEncoding::utf8);
}

// The UTF-8 listing against the GBK one, per byte printed: both listings
// of the same catalogue in each iteration, in turn, so that the load of the
// machine falls on both alike. The UTF-8 listing prints more bytes (three
// for a Chinese character where GBK prints two); the aim is that each byte
// costs it at most 1.15 times what a byte costs the GBK listing, its floor.
// The best of the iterations for each.
void BM_ListingPerByte(benchmark::State& state) {
  const Catalogue& c = catalogue(static_cast<int32_t>(state.range(0)));
  BookList list;
  load_or_die(&list, c);
  const ConsoleEncoding encodings[2] = {ConsoleEncoding::passthrough, ConsoleEncoding::utf8};
  double bytes[2];
  for (int i = 0; i < 2; ++i) {
    console_encoding_init(encodings[i]);
    bytes[i] = static_cast<double>(capture_output([&] { show_all_books(&list); }).size());
  }
  int64_t best[2] = {INT64_MAX, INT64_MAX};
  for (auto _ : state) {
    int64_t both = 0;
    for (int i = 0; i < 2; ++i) {
      console_encoding_init(encodings[i]);
      StdoutToNull redirect;
      int64_t start = now_ns();
      show_all_books(&list);
      screen_flush();
      int64_t elapsed = now_ns() - start;
      best[i] = std::min(best[i], elapsed);
      both += elapsed;
    }
    state.SetIterationTime(static_cast<double>(both) / 1e9);
  }
  list_release(&list);
  state.counters["gbk_ms"] = static_cast<double>(best[0]) / 1e6;
  state.counters["utf8_ms"] = static_cast<double>(best[1]) / 1e6;
  state.counters["gbk_ns_B"] = static_cast<double>(best[0]) / bytes[0];
  state.counters["utf8_ns_B"] = static_cast<double>(best[1]) / bytes[1];
  state.counters["x_gbk_per_byte"] =
      (static_cast<double>(best[1]) / bytes[1]) / (static_cast<double>(best[0]) / bytes[0]);
  console_encoding_init(ConsoleEncoding::passthrough);
}

// The conversion of a whole GBK listing to UTF-8 alone: through the table of
// two-byte codes, through its plain twin (a character at a time), and
// through one plain iconv run, as the program converted before its tables
// were made at build time (encoding/table_maker/iconv_reference.h).
enum class Conversion { table, plain, iconv };

void convert(benchmark::State& state, Conversion conversion) {
  console_encoding_init(ConsoleEncoding::passthrough);
  if (!reference_open()) die("the reference conversion");
  const Catalogue& c = catalogue(static_cast<int32_t>(state.range(0)));
  BookList list;
  load_or_die(&list, c);
  std::string bytes = capture_output([&] { show_all_books(&list); });
  list_release(&list);
  std::string out;
  for (auto _ : state) {
    out.clear();
    int64_t start = now_ns();
    if (conversion == Conversion::plain)
      encoding_to_utf8_plain(bytes.data(), bytes.size(), true, "?", &out);
    else if (conversion == Conversion::iconv)
      reference_to_utf8(bytes.data(), bytes.size(), true, "?", &out, nullptr);
    else
      encoding_to_utf8(bytes.data(), bytes.size(), true, "?", &out);
    state.SetIterationTime(static_cast<double>(now_ns() - start) / 1e9);
  }
  state.counters["listing_MB"] = static_cast<double>(bytes.size()) / 1e6;
  state.SetBytesProcessed(static_cast<int64_t>(bytes.size()) * state.iterations());
}

void BM_ConvertTable(benchmark::State& state) {
  convert(state, Conversion::table);
}
void BM_ConvertPlain(benchmark::State& state) {
  convert(state, Conversion::plain);
}
void BM_ConvertIconv(benchmark::State& state) {
  convert(state, Conversion::iconv);
}

void search(benchmark::State& state, bool by_title) {
  int32_t count = static_cast<int32_t>(state.range(0));
  const Catalogue& c = catalogue(count);
  BookList list;
  load_or_die(&list, c);
  BookRecord middle;
  book_make(count / 2, count, &middle);
  std::string key = by_title ? std::string(middle.title)
                             : std::string(middle.author, strnlen(middle.author, kAuthorWidth));
  auto run = [&] {
    if (by_title)
      show_matches_by_title(&list, key);
    else
      show_matches_by_author(&list, key);
  };
  Tally t;
  for (auto _ : state) {
    t.floor += floor_read_through(c.folder);
    StdoutToNull redirect;
    int64_t start = now_ns();
    run();
    screen_flush();
    int64_t elapsed = now_ns() - start;
    state.SetIterationTime(static_cast<double>(elapsed) / 1e9);
    t.op += elapsed;
  }
  list_release(&list);
  report(state, t);
}

void BM_SearchTitle(benchmark::State& state) {
  search(state, true);
}
void BM_SearchAuthor(benchmark::State& state) {
  search(state, false);
}

// ---------------------------------------------------------------- companions

// The real programs, each run whole as a user runs it, on the same
// catalogue: the console logging in, listing every book in the C locale and
// quitting; bookcat-export writing the CSV; bookcat-import reading that CSV
// into an empty folder (and saving text.txt with fsync). Output goes to
// /dev/null. The password is hashed with Argon2id at its least cost, so
// that logging in costs nothing and the figures are the programs' work.

constexpr const char* kFastPassword = "bench";

std::string settings_text(const Argon2Cost& cost = kArgon2LeastCost) {
  std::string hash;
  if (!argon2id_hash_make(kFastPassword, std::strlen(kFastPassword), cost, &hash)) die("argon2id");
  return std::string("login_password = ") + hash + "\n";
}

void file_put(const std::string& path, const std::string& bytes) {
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) die("open");
  write_all(fd, bytes.data(), bytes.size());
  close(fd);
}

// Runs `program` with one argument (or none) in `folder`, standard input
// from `input` and standard output to `output`; returns the wall time from
// its start to its reaping. Dies unless it exits 0.
int64_t run_program(const char* program, const char* argument, const std::string& folder,
                    const std::string& input, const std::string& output) {
  std::vector<std::string> arguments;
  if (argument) arguments.push_back(argument);
  ProgramRun run = program_run(program, arguments, folder, input, output);
  if (run.status != 0) {
    std::fprintf(stderr, "bookcat_bench: %s exited with status %d\n", program, run.status);
    std::exit(2);
  }
  return run.wall_ns;
}

void BM_Companions(benchmark::State& state) {
  int32_t count = static_cast<int32_t>(state.range(0));
  const Catalogue& c = catalogue(count);
  std::string settings = settings_text();
  file_put(c.folder + "/" + kSettingsFileName, settings);
  std::string listing_input = bench_root() + "/listing-input";
  std::string password_input = bench_root() + "/password-input";
  std::string empty_input = bench_root() + "/empty-input";
  file_put(listing_input, std::string(kFastPassword) + "\n2\n0\n");
  file_put(password_input, std::string(kFastPassword) + "\n");
  file_put(empty_input, "");
  std::string csv = bench_root() + "/books.csv";
  run_program(BOOKCAT_EXPORT_BINARY, nullptr, c.folder, empty_input, csv);
  std::string target = bench_root() + "/import-" + std::to_string(count);
  if (mkdir(target.c_str(), 0700) != 0) die("mkdir");
  file_put(target + "/" + kSettingsFileName, settings);

  int64_t listing = 0, exporting = 0, importing = 0;
  for (auto _ : state) {
    listing += run_program(BOOKCAT_BINARY, nullptr, c.folder, listing_input, "/dev/null");
    int64_t exported =
        run_program(BOOKCAT_EXPORT_BINARY, nullptr, c.folder, empty_input, "/dev/null");
    unlink((target + "/" + kDataFileName).c_str());
    int64_t imported =
        run_program(BOOKCAT_IMPORT_BINARY, csv.c_str(), target, password_input, "/dev/null");
    exporting += exported;
    importing += imported;
    state.SetIterationTime(static_cast<double>(exported + imported) / 1e9);
  }
  if (read_file(target + "/" + kDataFileName) != c.file_bytes)
    die("the import differs from the catalogue");
  double n = static_cast<double>(state.iterations());
  state.counters["listing_ms"] = static_cast<double>(listing) / n / 1e6;
  state.counters["export_ms"] = static_cast<double>(exporting) / n / 1e6;
  state.counters["import_ms"] = static_cast<double>(importing) / n / 1e6;
  state.counters["x_export_listing"] =
      static_cast<double>(exporting) / static_cast<double>(listing);
  state.counters["x_import_export"] =
      static_cast<double>(importing) / static_cast<double>(exporting);
  state.counters["records"] = static_cast<double>(count);

  for (const std::string& path :
       {target + "/" + kDataFileName, target + "/" + kSettingsFileName,
        c.folder + "/" + kSettingsFileName, csv, listing_input, password_input, empty_input})
    unlink(path.c_str());
  rmdir(target.c_str());
}

// ---------------------------------------------------------------- side by side

// A program run whole through a fresh, small copy of this benchmark (see
// main, --run-measured), so that its peak memory is its own and not that of
// the process it was forked from: its wall time from its start to its reaping, and
// its peak resident memory.
struct MeasuredRun {
  int64_t wall_ns;
  long peak_bytes;
};

MeasuredRun run_measured(const std::vector<std::string>& command, const std::string& folder,
                         const std::string& input, const std::string& output) {
  std::vector<std::string> arguments{"--run-measured", folder, input, output};
  arguments.insert(arguments.end(), command.begin(), command.end());
  int status = 0;
  std::string reply = copy_run(arguments, &status);
  MeasuredRun run{};
  int exit_status = -1;
  if (status != 0 ||
      std::sscanf(reply.c_str(), "%ld %ld %d", &run.wall_ns, &run.peak_bytes, &exit_status) != 3 ||
      exit_status != 0) {
    std::fprintf(stderr, "bookcat_bench: %s failed (status %d)\n", command[0].c_str(), exit_status);
    std::exit(2);
  }
  return run;
}

// In the fresh copy: runs the command and prints "wall_ns peak_bytes status".
int measured_child(int argc, char** argv) {
  std::vector<std::string> arguments(argv + 6, argv + argc);
  ProgramRun run = program_run(argv[5], arguments, argv[2], argv[3], argv[4]);
  std::printf("%lld %ld %d\n", static_cast<long long>(run.wall_ns), run.peak_bytes, run.status);
  return 0;
}

// The sheet's XML inside the workbook at `path`, inflated by libzip: the
// least any reader of the .xlsx does before it parses a cell.
std::string sheet_inflated(const std::string& path) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) die("zip_open");
  zip_stat_t info;
  zip_file_t* member = nullptr;
  if (zip_stat(archive, "xl/worksheets/sheet1.xml", 0, &info) != 0 ||
      !(member = zip_fopen(archive, "xl/worksheets/sheet1.xml", 0)))
    die("the sheet in the workbook");
  std::string xml(static_cast<std::size_t>(info.size), '\0');
  if (zip_fread(member, xml.data(), info.size) != static_cast<zip_int64_t>(info.size))
    die("zip_fread");
  zip_fclose(member);
  zip_discard(archive);
  return xml;
}

// An .ods spreadsheet of the catalogue at `path`, as LibreOffice Calc saves
// one: a table with the header row, then a row per book, each row with its
// style, numbers as float cells and texts as string cells, each cell with
// its value type again in LibreOffice's own namespace and its paragraph;
// the content deflated, the mimetype first and stored. Its content.xml is
// written to a file beside it first, so that a million rows are never all
// in memory.
void ods_make(const Catalogue& c, const std::string& path) {
  const std::string content = path + ".content.xml";
  std::FILE* out = std::fopen(content.c_str(), "w");
  if (!out) die("content.xml");
  std::fputs(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
      "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
      "xmlns:calcext=\"urn:org:documentfoundation:names:experimental:calc:xmlns:calcext:1.0\" "
      "office:version=\"1.3\"><office:automatic-styles><style:style style:name=\"ro1\" "
      "style:family=\"table-row\"><style:table-row-properties "
      "style:row-height=\"0.178in\" fo:break-before=\"auto\" "
      "style:use-optimal-row-height=\"true\"/></style:style></office:automatic-styles>"
      "<office:body><office:spreadsheet><table:table table:name=\"Sheet1\"><table:table-column "
      "table:number-columns-repeated=\"7\"/><table:table-row table:style-name=\"ro1\">",
      out);
  for (const BookFieldInfo& field : kBookFields)
    std::fprintf(out,
                 "<table:table-cell office:value-type=\"string\" calcext:value-type=\"string\">"
                 "<text:p>%s</text:p></table:table-cell>",
                 field.name);
  std::fputs("</table:table-row>", out);
  BookRecord record;
  std::string text;
  for (std::size_t at = 0; at < c.file_bytes.size(); at += kRecordImageSize) {
    book_record_decode(reinterpret_cast<const unsigned char*>(c.file_bytes.data()) + at, &record);
    std::fputs("<table:table-row table:style-name=\"ro1\">", out);
    for (const BookFieldInfo& field : kBookFields) {
      if (field.number) {
        int32_t value = *book_field_number(record, field);
        std::fprintf(out,
                     "<table:table-cell office:value-type=\"float\" office:value=\"%d\" "
                     "calcext:value-type=\"float\"><text:p>%d</text:p></table:table-cell>",
                     value, value);
        continue;
      }
      const char* bytes = book_field_text(record, field);
      text.clear();
      encoding_to_utf8(bytes, strnlen(bytes, field.width), true, "?", &text);
      if (text.find_first_of("&<>") != std::string::npos) die("a text to escape in the .ods");
      if (text.empty())
        std::fputs("<table:table-cell/>", out);
      else
        std::fprintf(out,
                     "<table:table-cell office:value-type=\"string\" "
                     "calcext:value-type=\"string\"><text:p>%s</text:p></table:table-cell>",
                     text.c_str());
    }
    std::fputs("</table:table-row>", out);
  }
  std::fputs("</table:table></office:spreadsheet></office:body></office:document-content>\n", out);
  if (std::fclose(out) != 0) die("content.xml");
  static const char kMimetype[] = "application/vnd.oasis.opendocument.spreadsheet";
  static const char kManifest[] =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" "
      "manifest:version=\"1.3\"><manifest:file-entry manifest:full-path=\"/\" "
      "manifest:media-type=\"application/vnd.oasis.opendocument.spreadsheet\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" "
      "manifest:media-type=\"text/xml\"/></manifest:manifest>";
  int error = 0;
  unlink(path.c_str());
  zip_t* archive = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
  if (!archive) die("zip_open");
  zip_source_t* mimetype = zip_source_buffer(archive, kMimetype, sizeof kMimetype - 1, 0);
  zip_int64_t first = zip_file_add(archive, "mimetype", mimetype, 0);
  if (first < 0 ||
      zip_set_file_compression(archive, static_cast<zip_uint64_t>(first), ZIP_CM_STORE, 0) != 0)
    die("the .ods mimetype");
  zip_source_t* manifest = zip_source_buffer(archive, kManifest, sizeof kManifest - 1, 0);
  zip_source_t* body = zip_source_file(archive, content.c_str(), 0, -1);
  if (zip_file_add(archive, "META-INF/manifest.xml", manifest, 0) < 0 ||
      zip_file_add(archive, "content.xml", body, 0) < 0 || zip_close(archive) != 0)
    die("the .ods archive");
  unlink(content.c_str());
}

// The size of the file at `path`.
std::size_t file_size(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0) die("stat");
  return static_cast<std::size_t>(info.st_size);
}

// The compressed size of a member of the archive at `path`.
std::size_t member_compressed(const std::string& path, const char* member) {
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) die("zip_open");
  zip_stat_t info;
  if (zip_stat(archive, member, 0, &info) != 0) die("the member in the archive");
  zip_discard(archive);
  return static_cast<std::size_t>(info.comp_size);
}

void XMLCALL on_element_start(void*, const XML_Char*, const XML_Char**) {
}
void XMLCALL on_element_end(void*, const XML_Char*) {
}
void XMLCALL on_characters(void*, const XML_Char*, int) {
}

// The floor of a spreadsheet import: a member of the archive at `path`
// inflated by libzip a piece at a time and parsed by expat with the
// namespaces the readers ask for, every handler empty. Its wall time in
// nanoseconds.
int64_t parse_floor(const std::string& path, const char* member) {
  int64_t start = now_ns();
  int error = 0;
  zip_t* archive = zip_open(path.c_str(), ZIP_RDONLY, &error);
  if (!archive) die("zip_open");
  zip_file_t* file = zip_fopen(archive, member, 0);
  if (!file) die("the member in the archive");
  XML_Parser parser = XML_ParserCreateNS(nullptr, ' ');
  XML_SetElementHandler(parser, on_element_start, on_element_end);
  XML_SetCharacterDataHandler(parser, on_characters);
  std::vector<char> chunk(1 << 16);
  for (;;) {
    zip_int64_t n = zip_fread(file, chunk.data(), chunk.size());
    if (n < 0) die("zip_fread");
    if (XML_Parse(parser, chunk.data(), static_cast<int>(n), n == 0) != XML_STATUS_OK) die("expat");
    if (n == 0) break;
  }
  XML_ParserFree(parser);
  zip_fclose(file);
  zip_discard(archive);
  return now_ns() - start;
}

// `xml` deflated at zlib's fastest level, as a zip member is, into a buffer
// reused across iterations; the least any writer of the .xlsx does after it
// has made the sheet's text.
std::size_t sheet_deflated_fastest(const std::string& xml, std::vector<unsigned char>* out) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    die("deflateInit2");
  out->resize(deflateBound(&stream, xml.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(xml.data()));
  stream.avail_in = static_cast<uInt>(xml.size());
  stream.next_out = out->data();
  stream.avail_out = static_cast<uInt>(out->size());
  if (deflate(&stream, Z_FINISH) != Z_STREAM_END) die("deflate");
  std::size_t size = stream.total_out;
  deflateEnd(&stream);
  return size;
}

// At 1,000,000 books, each figure beside the one it is held against, run in
// turn in every iteration: the CSV import (into an empty folder, its save
// flushed) against `dd conv=fsync` of the same text.txt to a new file in the
// same place; the .xlsx import against the CSV import; the .xlsx export
// against the CSV export (both with -o to a file beside the other); and the
// peak memory of the imports and of the .xlsx export against the size of
// text.txt. Beside the spreadsheet files, what zlib alone takes of them:
// the sheet's XML inflated out of the workbook (held against the CSV
// import, as the .xlsx import is) and deflated at the fastest level (held
// against the CSV export, as the .xlsx export is).
void BM_SideBySide(benchmark::State& state) {
  int32_t count = static_cast<int32_t>(state.range(0));
  const Catalogue& c = catalogue(count);
  const std::string root = bench_root();
  std::string settings = settings_text();
  file_put(c.folder + "/" + kSettingsFileName, settings);
  std::string password_input = root + "/password-input";
  std::string empty_input = root + "/empty-input";
  file_put(password_input, std::string(kFastPassword) + "\n");
  file_put(empty_input, "");
  const std::string csv = root + "/side.csv";
  const std::string xlsx = root + "/side.xlsx";
  const std::string ods = root + "/side.ods";
  const std::string exported_csv = root + "/exported.csv";
  const std::string exported_xlsx = root + "/exported.xlsx";
  const std::string target = root + "/side-import";
  const std::string copied = target + "/dd-copy";
  const std::string data = target + "/" + kDataFileName;
  if (mkdir(target.c_str(), 0700) != 0) die("mkdir");
  file_put(target + "/" + kSettingsFileName, settings);
  run_measured({BOOKCAT_EXPORT_BINARY, "-o", csv}, c.folder, empty_input, "/dev/null");
  run_measured({BOOKCAT_EXPORT_BINARY, "-o", xlsx}, c.folder, empty_input, "/dev/null");
  ods_make(c, ods);

  MeasuredRun sum_dd{}, sum_csv_import{}, sum_xlsx_import{}, sum_csv_export{}, sum_xlsx_export{};
  MeasuredRun sum_inflate{}, sum_deflate{}, sum_xlsx_floor{}, sum_ods_import{}, sum_ods_floor{};
  std::vector<unsigned char> deflated;
  std::size_t sheet_bytes = 0, deflated_bytes = 0;
  long peak_csv_import = 0, peak_xlsx_import = 0, peak_csv_export = 0, peak_xlsx_export = 0,
       peak_ods_import = 0;
  auto add = [](MeasuredRun* sum, const MeasuredRun& run, long* peak) {
    sum->wall_ns += run.wall_ns;
    if (peak && run.peak_bytes > *peak) *peak = run.peak_bytes;
  };
  for (auto _ : state) {
    unlink(copied.c_str());
    add(&sum_dd,
        run_measured({"/bin/dd", "if=" + c.folder + "/" + kDataFileName, "of=" + copied, "bs=1M",
                      "conv=fsync", "status=none"},
                     target, empty_input, "/dev/null"),
        nullptr);
    unlink(copied.c_str());
    unlink(data.c_str());
    MeasuredRun csv_import =
        run_measured({BOOKCAT_IMPORT_BINARY, csv}, target, password_input, "/dev/null");
    add(&sum_csv_import, csv_import, &peak_csv_import);
    if (read_file(data) != c.file_bytes) die("the CSV import differs from the catalogue");
    unlink(data.c_str());
    add(&sum_xlsx_import,
        run_measured({BOOKCAT_IMPORT_BINARY, xlsx}, target, password_input, "/dev/null"),
        &peak_xlsx_import);
    if (read_file(data) != c.file_bytes) die("the .xlsx import differs from the catalogue");
    unlink(data.c_str());
    add(&sum_ods_import,
        run_measured({BOOKCAT_IMPORT_BINARY, ods}, target, password_input, "/dev/null"),
        &peak_ods_import);
    if (read_file(data) != c.file_bytes) die("the .ods import differs from the catalogue");
    sum_ods_floor.wall_ns += parse_floor(ods, "content.xml");
    add(&sum_csv_export,
        run_measured({BOOKCAT_EXPORT_BINARY, "-o", exported_csv}, c.folder, empty_input,
                     "/dev/null"),
        &peak_csv_export);
    add(&sum_xlsx_export,
        run_measured({BOOKCAT_EXPORT_BINARY, "-o", exported_xlsx}, c.folder, empty_input,
                     "/dev/null"),
        &peak_xlsx_export);
    sum_xlsx_floor.wall_ns += parse_floor(xlsx, "xl/worksheets/sheet1.xml");
    int64_t start = now_ns();
    std::string xml = sheet_inflated(exported_xlsx);
    sum_inflate.wall_ns += now_ns() - start;
    start = now_ns();
    deflated_bytes = sheet_deflated_fastest(xml, &deflated);
    sum_deflate.wall_ns += now_ns() - start;
    sheet_bytes = xml.size();
    state.SetIterationTime(static_cast<double>(csv_import.wall_ns) / 1e9);
  }
  // Once more with the password's hash at the cost new passwords get, as a
  // user's catalogue has it: its 64 MiB work area counts in the peak.
  unlink(data.c_str());
  file_put(target + "/" + kSettingsFileName, settings_text(kArgon2Cost));
  long peak_csv_import_hashed =
      run_measured({BOOKCAT_IMPORT_BINARY, csv}, target, password_input, "/dev/null").peak_bytes;
  double n = static_cast<double>(state.iterations());
  double file = static_cast<double>(c.file_bytes.size());
  auto ms = [n](const MeasuredRun& sum) { return static_cast<double>(sum.wall_ns) / n / 1e6; };
  auto ratio = [](const MeasuredRun& a, const MeasuredRun& b) {
    return static_cast<double>(a.wall_ns) / static_cast<double>(b.wall_ns);
  };
  state.counters["dd_ms"] = ms(sum_dd);
  state.counters["csv_import_ms"] = ms(sum_csv_import);
  state.counters["x_csv_import_dd"] = ratio(sum_csv_import, sum_dd);
  state.counters["xlsx_import_ms"] = ms(sum_xlsx_import);
  state.counters["x_xlsx_import_csv"] = ratio(sum_xlsx_import, sum_csv_import);
  state.counters["csv_export_ms"] = ms(sum_csv_export);
  state.counters["xlsx_export_ms"] = ms(sum_xlsx_export);
  state.counters["x_xlsx_export_csv"] = ratio(sum_xlsx_export, sum_csv_export);
  state.counters["inflate_ms"] = ms(sum_inflate);
  state.counters["x_inflate_csv_import"] = ratio(sum_inflate, sum_csv_import);
  state.counters["deflate_fastest_ms"] = ms(sum_deflate);
  state.counters["x_deflate_fastest_csv_export"] = ratio(sum_deflate, sum_csv_export);
  state.counters["ods_import_ms"] = ms(sum_ods_import);
  state.counters["ods_floor_ms"] = ms(sum_ods_floor);
  state.counters["x_ods_import_floor"] = ratio(sum_ods_import, sum_ods_floor);
  state.counters["peak_ods_import_x_file"] = static_cast<double>(peak_ods_import) / file;
  state.counters["xlsx_floor_ms"] = ms(sum_xlsx_floor);
  state.counters["x_xlsx_import_floor"] = ratio(sum_xlsx_import, sum_xlsx_floor);
  state.counters["sheet_xml_mb"] = static_cast<double>(sheet_bytes) / 1e6;
  state.counters["xlsx_file_mb"] = static_cast<double>(file_size(exported_xlsx)) / 1e6;
  state.counters["sheet_level6_mb"] =
      static_cast<double>(member_compressed(exported_xlsx, "xl/worksheets/sheet1.xml")) / 1e6;
  state.counters["sheet_deflated_mb"] = static_cast<double>(deflated_bytes) / 1e6;
  state.counters["peak_csv_import_x_file"] = static_cast<double>(peak_csv_import) / file;
  state.counters["peak_csv_import_hashed_x_file"] =
      static_cast<double>(peak_csv_import_hashed) / file;
  state.counters["peak_xlsx_import_x_file"] = static_cast<double>(peak_xlsx_import) / file;
  state.counters["peak_csv_export_x_file"] = static_cast<double>(peak_csv_export) / file;
  state.counters["peak_xlsx_export_x_file"] = static_cast<double>(peak_xlsx_export) / file;
  state.counters["records"] = static_cast<double>(count);

  for (const std::string& path :
       {data, copied, target + "/" + kSettingsFileName, c.folder + "/" + kSettingsFileName, csv,
        xlsx, ods, exported_csv, exported_xlsx, password_input, empty_input})
    unlink(path.c_str());
  rmdir(target.c_str());
}

// Small catalogues run many times, the million a few: a save there flushes
// 108 MB.
void register_all() {
  struct Entry {
    const char* name;
    void (*function)(benchmark::State&);
    int64_t large_iterations;
  };
  const Entry entries[] = {
      {"load", BM_Load, 10},
      {"save", BM_Save, 5},
      {"insert", BM_Insert, 5},
      {"remove", BM_Remove, 5},
      {"contains", BM_Contains, 20},
      {"listing_C", BM_ListingC, 5},
      {"listing_UTF8", BM_ListingUtf8, 5},
      {"listing_per_byte", BM_ListingPerByte, 10},
      {"search_title", BM_SearchTitle, 20},
      {"search_author", BM_SearchAuthor, 20},
      {"convert_table", BM_ConvertTable, 5},
      {"convert_plain", BM_ConvertPlain, 5},
      {"convert_iconv", BM_ConvertIconv, 5},
      {"companions", BM_Companions, 3},
  };
  for (const Entry& e : entries) {
    for (int32_t size : kSizes) {
      auto* b = benchmark::RegisterBenchmark(e.name, e.function)
                    ->Arg(size)
                    ->UseManualTime()
                    ->Unit(benchmark::kMillisecond);
      if (size >= 1000000)
        b->Iterations(e.large_iterations);
      else if (size >= 100000)
        b->Iterations(e.large_iterations * 4);
      else
        b->MinTime(0.2);
    }
  }
  // Whole programs against each other, at the largest catalogue alone.
  benchmark::RegisterBenchmark("side_by_side", BM_SideBySide)
      ->Arg(kSizes[sizeof kSizes / sizeof kSizes[0] - 1])
      ->Iterations(3)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
}

// ---------------------------------------------------------------- peak memory

// The real program in `folder` with `input` on standard input; returns its
// peak resident memory in bytes. Run from a freshly started copy of this
// benchmark (see main), because a child's peak counts the memory of the
// process it was forked from.
long run_bookcat(const char* folder, const char* input) {
  ProgramRun run = program_run(BOOKCAT_BINARY, {}, folder, input, "/dev/null");
  if (run.status != 0) {
    std::fprintf(stderr, "bookcat_bench: bookcat exited with status %d\n", run.status);
    std::exit(2);
  }
  return run.peak_bytes;
}

// Runs the real program on the largest catalogue: log in, type "0", exit.
void peak_memory() {
  int32_t count = kSizes[sizeof kSizes / sizeof kSizes[0] - 1];
  const Catalogue& c = catalogue(count);
  std::string hash;
  if (!password_hash_make(kPassword, std::strlen(kPassword), &hash)) die("hash");
  FileError error{};
  if (!settings_save(c.folder.c_str(), hash, &error)) die("writing bookcat.conf");
  std::string input_path = bench_root() + "/input";
  std::string input = std::string(kPassword) + "\n0";
  int in = open(input_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (in < 0) die("open input");
  write_all(in, input.data(), input.size());
  close(in);

  // A fresh, small copy of this program starts bookcat and reports its peak.
  int status = 0;
  std::string reply = copy_run({"--run-bookcat", c.folder, input_path}, &status);
  unlink(input_path.c_str());
  unlink((c.folder + "/" + kSettingsFileName).c_str());
  if (status != 0) {
    std::fprintf(stderr, "bookcat_bench: the peak-memory run failed\n");
    std::exit(2);
  }
  double peak = std::strtod(reply.c_str(), nullptr);
  double file = static_cast<double>(c.file_bytes.size());
  std::printf("peak_memory records=%d peak_rss_MB=%.1f file_MB=%.1f x_file=%.3f\n", count,
              peak / 1e6, file / 1e6, peak / file);
}

// ---------------------------------------------------------------- password hashes

// What one password check costs: the crypt(3) default (yescrypt), which
// earlier builds wrote, and Argon2id at kArgon2Cost, which new passwords
// get, its lanes on threads and one after the other, and beside it the
// reference implementation's where the build has it. Each runs in a child of a freshly started copy
// of this benchmark (as bookcat does for the peak memory above), so that its peak memory is its
// own: the best of five times, the peak resident memory and what the
// process held before hashing.
void hash_measure(const char* method) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  long before_kib = usage.ru_maxrss;
  int64_t best = INT64_MAX;
  for (int round = 0; round < 5; ++round) {
    int64_t start = now_ns();
    if (std::strcmp(method, "yescrypt") == 0) {
      char setting[CRYPT_GENSALT_OUTPUT_SIZE];
      if (!crypt_gensalt_rn(nullptr, 0, nullptr, 0, setting, sizeof setting)) die("crypt_gensalt");
      std::unique_ptr<crypt_data> area(new crypt_data{});
      const char* hash = crypt_rn(kPassword, setting, area.get(), sizeof(crypt_data));
      if (!hash || hash[0] == '*') die("crypt");
    } else if (std::strcmp(method, "argon2id_reference") == 0) {
#if BOOKCAT_BENCH_ARGON2
      const unsigned char salt[kArgon2SaltSize] = {};
      unsigned char key[kArgon2KeySize];
      if (argon2id_hash_raw(kArgon2Cost.passes, kArgon2Cost.memory_kib, kArgon2Cost.lanes,
                            kPassword, std::strlen(kPassword), salt, sizeof salt, key,
                            sizeof key) != ARGON2_OK)
        die("argon2id_hash_raw");
#endif
    } else {
      // "argon2id": the lanes on threads, as the programs compute them;
      // "argon2id_one_thread": one after the other.
      const unsigned char salt[kArgon2SaltSize] = {};
      unsigned char key[kArgon2KeySize];
      std::size_t threads = std::strcmp(method, "argon2id") == 0 ? 0 : 1;
      if (threads ? !argon2id_derive_on(kPassword, std::strlen(kPassword), salt, sizeof salt,
                                        kArgon2Cost, threads, key, sizeof key)
                  : !argon2id_derive(kPassword, std::strlen(kPassword), salt, sizeof salt,
                                     kArgon2Cost, key, sizeof key))
        die("argon2id");
    }
    best = std::min(best, now_ns() - start);
  }
  getrusage(RUSAGE_SELF, &usage);
  std::printf("password_hash method=%s ms=%.1f peak_rss_MB=%.1f before_MB=%.1f\n", method,
              static_cast<double>(best) / 1e6, static_cast<double>(usage.ru_maxrss) / 1024,
              static_cast<double>(before_kib) / 1024);
}

int hash_child(const char* method) {
  ChildOptions options;
  options.body = [method] {
    hash_measure(method);
    std::fflush(stdout);
    return 0;
  };
  for (ChildSlot& slot : options.slots) slot = ChildSlot::inherit;
  options.deadline_seconds = 3600;
  options.report = child_failed;
  std::fflush(stdout);
  ChildProcess child;
  child_start(options, &child);
  child_finish(&child);
  return child.status == 0 ? 0 : 1;
}

void password_cost() {
  std::vector<const char*> methods{"yescrypt", "argon2id", "argon2id_one_thread"};
  // The reference implementation of Argon2 (libargon2), its lanes on
  // threads: the floor of the programs' hash.
  if (BOOKCAT_BENCH_ARGON2) methods.push_back("argon2id_reference");
  for (const char* method : methods) {
    int status = 0;
    std::string reply = copy_run({"--run-hash", method}, &status);
    if (status != 0) die("the password hash run");
    std::fputs(reply.c_str(), stdout);
  }
}

void remove_tree(const std::string& root) {
  for (int32_t size : kSizes) {
    std::string folder = root + "/" + std::to_string(size);
    unlink((folder + "/" + kDataFileName).c_str());
    rmdir(folder.c_str());
  }
  rmdir(root.c_str());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 5 && std::strcmp(argv[1], "--run-measured") == 0) return measured_child(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--run-bookcat") == 0) {
    std::printf("%ld\n", run_bookcat(argv[2], argv[3]));
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "--run-hash") == 0) return hash_child(argv[2]);
  bool memory_only = false;
  bool password_only = false;
  std::vector<char*> rest;
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--peak-memory-only") == 0)
      memory_only = true;
    else if (std::strcmp(argv[i], "--password-only") == 0)
      password_only = true;
    else
      rest.push_back(argv[i]);
  }
  int rest_count = static_cast<int>(rest.size());
  if (password_only) {
    password_cost();
    return 0;
  }
  if (!memory_only) {
    register_all();
    benchmark::Initialize(&rest_count, rest.data());
    if (benchmark::ReportUnrecognizedArguments(rest_count, rest.data())) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
  }
  peak_memory();
  password_cost();
  remove_tree(bench_root());
  return 0;
}
