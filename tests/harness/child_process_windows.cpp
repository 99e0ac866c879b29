// The harness on Windows: the child started by CreateProcessW with its
// standard handles on named pipes that this side reads and writes with
// overlapped I/O, so that one wait covers all of them and its deadline;
// killed by TerminateProcess. What Windows cannot give a child (a terminal,
// limits, another user, /dev/full) is refused with the reason.
#include "tests/harness/child_process.h"

#include <windows.h>

#include <psapi.h>

#include <algorithm>
#include <cerrno>
#include <cwchar>
#include <cwctype>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/harness/build_needs.h"
#include "tests/harness/child_process_system.h"

namespace {

// One side of a pipe held by the test, with the operation in flight on it.
struct PipeEnd {
  HANDLE handle = INVALID_HANDLE_VALUE;
  OVERLAPPED overlapped{};
  bool busy = false;    // a read or write started and not yet complete
  bool broken = false;  // the last one failed: the other side is gone
  std::string buffer;   // what is being written, or room for what is read
};

// The pipe ends by the numbers ChildProcess holds for them, and the running
// children's process handles by their pid: ChildProcess is copied freely,
// the operations in flight must stay put.
std::map<int, std::unique_ptr<PipeEnd>> pipe_ends;
std::map<int, HANDLE> processes;
int pipe_end_last = 2;

std::wstring wide(const std::string& utf8) {
  if (utf8.empty()) return {};
  int size =
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring text(static_cast<std::size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), text.data(), size);
  return text;
}

std::string narrow(const std::wstring& text) {
  if (text.empty()) return {};
  int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                 nullptr, nullptr);
  std::string utf8(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size,
                      nullptr, nullptr);
  return utf8;
}

std::string system_error_text(DWORD code) {
  char text[256] = "";
  FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0, text,
                 sizeof text, nullptr);
  std::string said = text;
  while (!said.empty() && (said.back() == '\n' || said.back() == '\r' || said.back() == ' '))
    said.pop_back();
  return said + " (error " + std::to_string(code) + ")";
}

PipeEnd* pipe_end_of(int number) {
  auto found = pipe_ends.find(number);
  return found == pipe_ends.end() ? nullptr : found->second.get();
}

// Closes the test's side, waiting out an operation in flight first, since
// the system writes into its buffer until it ends.
void pipe_end_close(int* number) {
  if (*number < 0) return;
  auto found = pipe_ends.find(*number);
  *number = -1;
  if (found == pipe_ends.end()) return;
  PipeEnd* end = found->second.get();
  if (end->busy) {
    CancelIoEx(end->handle, &end->overlapped);
    DWORD ignored = 0;
    GetOverlappedResult(end->handle, &end->overlapped, &ignored, TRUE);
  }
  CloseHandle(end->handle);
  CloseHandle(end->overlapped.hEvent);
  pipe_ends.erase(found);
}

// A pipe between the test and the child: the test's side overlapped, the
// child's inheritable. The test's side's number in *number, the child's
// handle in *child_side; 0 on failure.
int pipe_make(bool test_reads, int* number, HANDLE* child_side) {
  static unsigned long made = 0;
  wchar_t name[96];
  swprintf(name, sizeof name / sizeof name[0], L"\\\\.\\pipe\\bookcat-harness-%lu-%lu",
           static_cast<unsigned long>(GetCurrentProcessId()), ++made);
  HANDLE test_side = CreateNamedPipeW(name,
                                      (test_reads ? PIPE_ACCESS_INBOUND : PIPE_ACCESS_OUTBOUND) |
                                          FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_READMODE_BYTE | PIPE_WAIT, 1, 65536,
                                      65536, 0, nullptr);
  if (test_side == INVALID_HANDLE_VALUE) return 0;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  *child_side = CreateFileW(name, test_reads ? GENERIC_WRITE : GENERIC_READ, 0, &inherited,
                            OPEN_EXISTING, 0, nullptr);
  HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  if (*child_side == INVALID_HANDLE_VALUE || !event) {
    CloseHandle(test_side);
    if (*child_side != INVALID_HANDLE_VALUE) CloseHandle(*child_side);
    if (event) CloseHandle(event);
    return 0;
  }
  auto end = std::make_unique<PipeEnd>();
  end->handle = test_side;
  end->overlapped.hEvent = event;
  *number = ++pipe_end_last;
  pipe_ends[*number] = std::move(end);
  return 1;
}

// An inheritable handle on a file or device for a slot that is no pipe.
HANDLE slot_open(const ChildOptions& options, int fd) {
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  switch (options.slots[fd]) {
    case ChildSlot::read_only:
      return CreateFileW(L"NUL", GENERIC_READ, share, &inherited, OPEN_EXISTING, 0, nullptr);
    case ChildSlot::null:
      return CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, share, &inherited, OPEN_EXISTING, 0,
                         nullptr);
    case ChildSlot::file: {
      std::wstring path = wide(child_path_native(options.files[fd]));
      if (fd == 0)
        return CreateFileW(path.c_str(), GENERIC_READ, share, &inherited, OPEN_EXISTING, 0,
                           nullptr);
      return CreateFileW(path.c_str(), GENERIC_WRITE, share, &inherited, CREATE_ALWAYS, 0, nullptr);
    }
    case ChildSlot::inherit: {
      HANDLE own = GetStdHandle(fd == 0   ? STD_INPUT_HANDLE
                                : fd == 1 ? STD_OUTPUT_HANDLE
                                          : STD_ERROR_HANDLE);
      HANDLE copy = nullptr;
      if (own && own != INVALID_HANDLE_VALUE &&
          DuplicateHandle(GetCurrentProcess(), own, GetCurrentProcess(), &copy, 0, TRUE,
                          DUPLICATE_SAME_ACCESS))
        return copy;
      return nullptr;
    }
    default: return nullptr;  // closed: the child has no such handle
  }
}

// What of `options` Windows cannot give; nullptr when it can give it all.
const char* options_lacking(const ChildOptions& options) {
  bool terminal = options.terminal != ChildTerminal::none || options.job;
  bool full = false;
  for (ChildSlot slot : options.slots) {
    terminal = terminal || slot == ChildSlot::terminal;
    full = full || slot == ChildSlot::full;
  }
  if (terminal) return build_lacks(BuildNeed::terminal);
  if (full) return build_lacks(BuildNeed::full_device);
  if (options.file_size_limit >= 0 || options.cpu_time_limit >= 0)
    return build_lacks(BuildNeed::limits);
  if (options.unprivileged) return build_lacks(BuildNeed::other_users);
  if (options.body) return build_lacks(BuildNeed::fork);
  return nullptr;
}

// One argument on a command line as the C runtime splits it again.
void argument_append(std::wstring* line, const std::wstring& argument) {
  if (!line->empty()) *line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    *line += argument;
    return;
  }
  *line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"') backslashes = backslashes * 2 + 1;
    line->append(backslashes, L'\\');
    backslashes = 0;
    *line += c;
  }
  line->append(backslashes * 2, L'\\');
  *line += L'"';
}

// The test's environment with the options' changes: NAME=VALUE strings.
// Names are compared without case, as Windows compares them.
std::vector<std::wstring> environment_entries(const std::vector<std::string>& changes) {
  std::vector<std::wstring> entries;
  wchar_t* own = GetEnvironmentStringsW();
  for (const wchar_t* at = own; at && *at; at += wcslen(at) + 1) entries.emplace_back(at);
  if (own) FreeEnvironmentStringsW(own);
  auto name_of = [](const std::wstring& entry) {
    std::size_t equals = entry.find(L'=', 1);  // "=C:=C:\x" names a drive's folder
    return entry.substr(0, equals);
  };
  for (const std::string& change : changes) {
    std::wstring entry = wide(change);
    std::wstring name = name_of(entry);
    std::erase_if(entries, [&](const std::wstring& e) {
      return CompareStringOrdinal(name_of(e).c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
    });
    if (entry.size() > name.size()) entries.push_back(entry);
  }
  return entries;
}

// The entries as CreateProcessW takes them, one after another, ended by an
// empty one.
std::wstring environment_block(const std::vector<std::wstring>& entries) {
  std::wstring block;
  for (const std::wstring& entry : entries) block += entry + L'\0';
  block += L'\0';
  return block;
}

// The value of `name` among the entries; "" when it is not set.
std::wstring environment_value(const std::vector<std::wstring>& entries, const wchar_t* name) {
  std::size_t length = wcslen(name);
  for (const std::wstring& entry : entries)
    if (entry.size() > length && entry[length] == L'=' &&
        CompareStringOrdinal(entry.c_str(), static_cast<int>(length), name,
                             static_cast<int>(length), TRUE) == CSTR_EQUAL)
      return entry.substr(length + 1);
  return {};
}

// Whether the locale the entries name for character types speaks UTF-8:
// LC_ALL, else LC_CTYPE, else LANG, the first that is set and not empty,
// as the C library reads them, with a codeset "UTF-8" or "utf8".
bool environment_names_utf8(const std::vector<std::wstring>& entries) {
  std::wstring locale;
  for (const wchar_t* name : {L"LC_ALL", L"LC_CTYPE", L"LANG"}) {
    locale = environment_value(entries, name);
    if (!locale.empty()) break;
  }
  std::size_t dot = locale.find(L'.');
  if (dot == std::wstring::npos) return false;
  std::wstring codeset = locale.substr(dot + 1, locale.find(L'@', dot) - dot - 1);
  for (wchar_t& c : codeset) c = towlower(c);
  return codeset == L"utf-8" || codeset == L"utf8";
}

// The file a child runs. A program of this build speaks the ANSI code page
// on a pipe, whatever its environment names (936 under wine in zh_CN, as on
// a Chinese Windows); what a POSIX build does in a UTF-8 locale, a Windows
// does with its "Use Unicode UTF-8" setting, code page 65001 for every
// program. A child whose locale names UTF-8 therefore runs the program's
// twin beside it, "NAME.utf8.exe", the same program with a manifest that
// gives it code page 65001 (made by tests/CMakeLists.txt); a program
// without a twin runs as it is.
std::wstring program_for_locale(const std::wstring& program, bool utf8) {
  std::size_t stem = program.size() >= 4 ? program.size() - 4 : 0;
  if (!utf8 || CompareStringOrdinal(program.c_str() + stem, -1, L".exe", -1, TRUE) != CSTR_EQUAL)
    return program;
  std::wstring twin = program.substr(0, stem) + L".utf8.exe";
  return GetFileAttributesW(twin.c_str()) == INVALID_FILE_ATTRIBUTES ? program : twin;
}

// Starts the read or write an end can start now.
void pipe_end_start(ChildProcess* child, int number, bool writing) {
  PipeEnd* end = pipe_end_of(number);
  if (!end || end->busy || end->broken) return;
  if (writing && child->pending.empty()) return;
  ResetEvent(end->overlapped.hEvent);
  BOOL started = FALSE;
  if (writing) {
    const ChildInput& front = child->pending.front();
    std::size_t size = std::min<std::size_t>(front.bytes.size() - child->pending_sent, 65536);
    end->buffer.assign(front.bytes, child->pending_sent, size);
    started = WriteFile(end->handle, end->buffer.data(), static_cast<DWORD>(size), nullptr,
                        &end->overlapped);
  } else {
    end->buffer.resize(65536);
    started = ReadFile(end->handle, end->buffer.data(), static_cast<DWORD>(end->buffer.size()),
                       nullptr, &end->overlapped);
  }
  // Done at once or under way, the outcome is fetched the same way.
  end->busy = started || GetLastError() == ERROR_IO_PENDING;
  end->broken = !end->busy;
}

// Takes in what an end's operation did once it is done, adding the bytes
// moved to *moved. A read's failure is the end of the output (the child's
// side closed), a write's that the reader is gone: the end is closed then,
// and input not yet written dropped.
void pipe_end_finish(ChildProcess* child, int* number, bool writing, std::size_t* moved) {
  PipeEnd* end = pipe_end_of(*number);
  if (!end || (!end->busy && !end->broken)) return;
  DWORD done = 0;
  if (end->busy) {
    if (!GetOverlappedResult(end->handle, &end->overlapped, &done, FALSE)) {
      if (GetLastError() == ERROR_IO_INCOMPLETE) return;
      end->broken = true;
    }
    end->busy = false;
  }
  if (end->broken) {
    if (writing) {
      child->pending.clear();
      child->pending_sent = 0;
    }
    pipe_end_close(number);
    return;
  }
  *moved += done;
  if (writing) {
    ChildInput& front = child->pending.front();
    child->pending_sent += done;
    if (child->pending_sent == front.bytes.size()) {
      child->pending_sent = 0;
      if (--front.times == 0) child->pending.pop_front();
    }
  } else {
    std::string* into = *number == child->output ? &child->output_seen : &child->errors_seen;
    into->append(end->buffer.data(), done);
  }
}

HANDLE process_of(const ChildProcess* child) {
  auto found = processes.find(child->pid);
  return found == processes.end() ? nullptr : found->second;
}

// Takes the most memory the running child has held so far into peak_kib.
// Windows keeps the figure of a process that has ended for as long as a
// handle to it is open, and it is read once more at the reaping; wine has
// it only while the process runs (from its /proc status), so it is also
// read on every round of writing and reading.
void child_memory_sample(ChildProcess* child, HANDLE process) {
  PROCESS_MEMORY_COUNTERS memory{};
  if (K32GetProcessMemoryInfo(process, &memory, sizeof memory))
    child->peak_kib =
        std::max(child->peak_kib, static_cast<long>(memory.PeakWorkingSetSize / 1024));
}

// Reaps the child if it has ended, or when `wait`, once it ends; 1 then.
int process_reap(ChildProcess* child, bool wait) {
  HANDLE process = process_of(child);
  if (!process) return 1;
  if (WaitForSingleObject(process, wait ? INFINITE : 0) != WAIT_OBJECT_0) return 0;
  DWORD code = 0;
  child->status = GetExitCodeProcess(process, &code) ? static_cast<int>(code) : -1;
  child_memory_sample(child, process);
  CloseHandle(process);
  processes.erase(child->pid);
  child->pid = -1;
  child->job = -1;
  return 1;
}

}  // namespace

int child_pump_once(ChildProcess* child, int milliseconds, std::size_t* moved, bool wake_at_end) {
  *moved = 0;
  if (child->input >= 0 && child->pending.empty() && child->input_closing)
    pipe_end_close(&child->input);
  pipe_end_start(child, child->input, true);
  pipe_end_start(child, child->output, false);
  pipe_end_start(child, child->errors, false);
  std::vector<HANDLE> events;
  for (int number : {child->input, child->output, child->errors})
    if (PipeEnd* end = pipe_end_of(number); end && end->busy)
      events.push_back(end->overlapped.hEvent);
  bool any_end =
      child->output >= 0 || child->errors >= 0 || (child->input >= 0 && !child->pending.empty());
  if (!any_end) return 0;
  if (wake_at_end && process_of(child)) events.push_back(process_of(child));
  if (!events.empty())
    WaitForMultipleObjects(static_cast<DWORD>(events.size()), events.data(), FALSE,
                           milliseconds < 0 ? INFINITE : static_cast<DWORD>(milliseconds));
  if (HANDLE process = process_of(child)) child_memory_sample(child, process);
  pipe_end_finish(child, &child->input, true, moved);
  if (child->input >= 0 && child->pending.empty() && child->input_closing)
    pipe_end_close(&child->input);
  pipe_end_finish(child, &child->output, false, moved);
  pipe_end_finish(child, &child->errors, false, moved);
  bool more =
      child->output >= 0 || child->errors >= 0 || (child->input >= 0 && !child->pending.empty());
  return more ? 1 : 0;
}

void child_handle_close(int* handle) {
  pipe_end_close(handle);
}

int child_reap_ended(ChildProcess* child) {
  return process_reap(child, false);
}

void child_kill(ChildProcess* child) {
  if (HANDLE process = process_of(child)) {
    TerminateProcess(process, kChildKilledStatus);
    process_reap(child, true);
  }
}

void child_await_end(ChildProcess* child, int milliseconds) {
  std::size_t moved = 0;
  int wait_ms = std::min(1000, milliseconds);
  if (!child_pump_once(child, wait_ms, &moved, true))
    WaitForSingleObject(process_of(child), static_cast<DWORD>(wait_ms));
}

// Once it has ended its side of the pipes is closed, so they end once all
// it wrote has been read; each round may wait for the read under way.
int child_drain_milliseconds() {
  return 200;
}

unsigned child_unprivileged_uid() {
  return 0;
}

int child_become_unprivileged() {
  return 0;
}

std::string child_path_native(const std::string& path) {
  if (path.empty() || path[0] != '/') return path;
  // Under wine its own answer, for whatever drive maps the file system's
  // root; else drive Z:, where wine maps it by default.
  using DosName = wchar_t* (*)(const char*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto dos_name = kernel ? reinterpret_cast<DosName>(reinterpret_cast<void*>(
                               GetProcAddress(kernel, "wine_get_dos_file_name")))
                         : nullptr;
  if (dos_name) {
    if (wchar_t* name = dos_name(path.c_str())) {
      std::string native = narrow(name);
      HeapFree(GetProcessHeap(), 0, name);
      return native;
    }
  }
  std::string native = "Z:" + path;
  std::replace(native.begin(), native.end(), '/', '\\');
  return native;
}

int child_start(const ChildOptions& options, ChildProcess* child) {
  *child = ChildProcess{};
  child->deadline_seconds = options.deadline_seconds;
  child->report = options.report;
  if (const char* lacking = options_lacking(options)) {
    child_report(child, "cannot start " + options.program + ": " + lacking);
    errno = ENOSYS;
    return 0;
  }
  HANDLE slots[3] = {nullptr, nullptr, nullptr};
  bool ok = true;
  if (options.slots[0] == ChildSlot::pipe) ok = ok && pipe_make(false, &child->input, &slots[0]);
  if (options.slots[1] == ChildSlot::pipe || options.slots[2] == ChildSlot::merged)
    ok = ok && pipe_make(true, &child->output, &slots[1]);
  if (options.slots[1] != ChildSlot::pipe && options.slots[2] == ChildSlot::merged) {
    // Standard error only on the pipe: standard output as asked besides.
    HANDLE merged = slots[1];
    slots[1] = slot_open(options, 1);
    slots[2] = merged;
  } else if (options.slots[2] == ChildSlot::merged) {
    ok = ok && DuplicateHandle(GetCurrentProcess(), slots[1], GetCurrentProcess(), &slots[2], 0,
                               TRUE, DUPLICATE_SAME_ACCESS);
  }
  if (options.slots[2] == ChildSlot::pipe) ok = ok && pipe_make(true, &child->errors, &slots[2]);
  DWORD failure = ok ? 0 : GetLastError();
  for (int fd = 0; fd < 3 && ok; ++fd) {
    ChildSlot slot = options.slots[fd];
    if (slot == ChildSlot::pipe || slot == ChildSlot::merged || (fd == 1 && slots[1])) continue;
    slots[fd] = slot_open(options, fd);
    if (slot != ChildSlot::closed && slot != ChildSlot::inherit &&
        (!slots[fd] || slots[fd] == INVALID_HANDLE_VALUE)) {
      ok = false;
      failure = GetLastError();
    }
  }
  PROCESS_INFORMATION started{};
  if (ok) {
    std::vector<std::wstring> entries = environment_entries(options.environment);
    std::wstring program = program_for_locale(wide(child_path_native(options.program)),
                                              environment_names_utf8(entries));
    std::wstring line;
    argument_append(&line, wide(options.name.empty() ? options.program : options.name));
    for (const std::string& argument : options.arguments) argument_append(&line, wide(argument));
    std::wstring environment = environment_block(entries);
    std::wstring folder = wide(child_path_native(options.folder));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = slots[0];
    startup.hStdOutput = slots[1];
    startup.hStdError = slots[2];
    // A session of its own: no console at all, as a POSIX child of a new
    // session has no controlling terminal.
    DWORD flags = CREATE_UNICODE_ENVIRONMENT | (options.new_session ? DETACHED_PROCESS : 0);
    ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, flags,
                        environment.data(), folder.empty() ? nullptr : folder.c_str(), &startup,
                        &started);
    if (!ok) failure = GetLastError();
  }
  for (HANDLE slot : slots)
    if (slot && slot != INVALID_HANDLE_VALUE) CloseHandle(slot);
  if (!ok) {
    pipe_end_close(&child->input);
    pipe_end_close(&child->output);
    pipe_end_close(&child->errors);
    child_report(child, "cannot start " + options.program + ": " + system_error_text(failure));
    errno = ENOENT;
    return 0;
  }
  CloseHandle(started.hThread);
  child->pid = static_cast<int>(started.dwProcessId);
  child->job = child->pid;
  processes[child->pid] = started.hProcess;
  return 1;
}

int child_signal(const ChildProcess* child, int signal_number) {
  (void)child;
  (void)signal_number;
  errno = ENOSYS;
  return 0;
}
