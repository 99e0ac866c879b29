#include "password/argon2id.h"

#include <atomic>
#include <condition_variable>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <gcrypt.h>
#include <mutex>
#include <system_error>
#include <thread>

#include "password/base64.h"
#include "platform/process.h"

namespace {

constexpr const char* kPrefix = "$argon2id$v=19$m=";

// libgcrypt writes notes of its own on standard error (on Windows its random
// source says once that the disk statistics are off); what the programs
// print is their own, and a failure comes back here as a result, so its log
// goes nowhere.
void log_nowhere(void*, int, const char*, va_list) {
}

// The hash's work area is one block of memory (64 MiB for new passwords)
// that libgcrypt asks for and clears before the lanes start, on the calling
// thread, while the others wait: in a fresh process that is a page fault for
// every page, a third of the hash's time. So libgcrypt's blocks come from
// malloc as they would, and a large one has its pages touched first by as
// many threads as the hash's lanes run on, this thread's count of them.
constexpr std::size_t kTouchFrom = std::size_t{1} << 20;
constexpr std::size_t kTouchStep = 4096;  // the smallest page of the systems built for
thread_local std::size_t touch_threads = 1;

void memory_touch(unsigned char* start, std::size_t size) {
  for (std::size_t at = 0; at < size; at += kTouchStep) start[at] = 0;
}

void* gcrypt_allocate(std::size_t size) {
  auto* block = static_cast<unsigned char*>(std::malloc(size));
  std::size_t threads = touch_threads < kArgon2MaxLanes ? touch_threads : kArgon2MaxLanes;
  if (!block || size < kTouchFrom || threads < 2) return block;
  std::size_t part = (size / threads + kTouchStep - 1) / kTouchStep * kTouchStep;
  std::thread helper[kArgon2MaxLanes];
  std::size_t started = 0;
  for (std::size_t i = 1; i < threads && i * part < size; ++i, ++started) {
    std::size_t end = (i + 1) * part < size ? (i + 1) * part : size;
    // A thread that cannot start leaves its part to the faults of the clearing.
    try {
      helper[started] = std::thread(memory_touch, block + i * part, end - i * part);
    } catch (const std::system_error&) {
      break;
    }
  }
  memory_touch(block, part < size ? part : size);
  for (std::size_t i = 0; i < started; ++i) helper[i].join();
  return block;
}

int gcrypt_not_secure(const void*) {
  return 0;
}

void* gcrypt_reallocate(void* block, std::size_t size) {
  return std::realloc(block, size);
}

void gcrypt_free(void* block) {
  std::free(block);
}

// libgcrypt wants its version checked before anything else is called, once
// for the program (its allocation functions before even that); the flag
// remembers that it was. Its secure memory is not used (the key is wiped
// here), so it is turned off, which also keeps libgcrypt from warning about
// it.
int gcrypt_ready() {
  static const int ready = [] {
    gcry_set_allocation_handler(gcrypt_allocate, gcrypt_allocate, gcrypt_not_secure,
                                gcrypt_reallocate, gcrypt_free);
    gcry_set_log_handler(log_nowhere, nullptr);
    if (!gcry_check_version(GCRYPT_VERSION)) return 0;
    gcry_control(GCRYCTL_DISABLE_SECMEM, 0);
    gcry_control(GCRYCTL_INITIALIZATION_FINISHED, 0);
    return 1;
  }();
  return ready;
}

// A decimal number from 1 to `most` at text[*at], without a leading zero,
// followed by `end`, which is passed. 1 on success.
int take_number(const std::string& text, std::size_t* at, std::uint32_t most, char end,
                std::uint32_t* value) {
  std::size_t i = *at;
  std::uint64_t number = 0;
  if (i >= text.size() || text[i] < '1' || text[i] > '9') return 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    number = number * 10 + static_cast<std::uint64_t>(text[i] - '0');
    if (number > most) return 0;
    ++i;
  }
  if (i >= text.size() || text[i] != end) return 0;
  *value = static_cast<std::uint32_t>(number);
  *at = i + 1;
  return 1;
}

int take_word(const std::string& text, std::size_t* at, const char* word) {
  std::size_t length = std::strlen(word);
  if (text.compare(*at, length, word) != 0) return 0;
  *at += length;
  return 1;
}

// The lanes of one slice of a pass, as libgcrypt hands them over: it gives
// each lane's job, then waits for them all before the next slice, whose
// blocks refer to every lane's. The jobs are kept and run together when it
// waits, on as many threads as there are jobs or processors, whichever is
// fewer, the calling thread one of them. The other threads are started at
// the first slice and kept for every slice of the hash (twelve for new
// passwords), waiting between them: under wine a thread's start and end
// cost about half a millisecond, which started for each slice came to a
// tenth of a whole start of the program there.
struct LaneJobs {
  gcry_kdf_job_fn_t job[kArgon2MaxLanes];
  void* data[kArgon2MaxLanes];
  std::size_t count;
  std::size_t threads;            // most threads the jobs run on, the caller's among them
  std::atomic<std::size_t> next;  // the next job a thread takes
  // The kept threads, and under `lock` what they wait for.
  std::thread helper[kArgon2MaxLanes];
  std::size_t started;
  std::mutex lock;
  std::condition_variable wake;      // a slice was handed out, or the hash ended
  std::condition_variable finished;  // the last helper of a slice is done
  std::size_t slice;                 // slices handed out so far
  std::size_t busy;                  // helpers not yet done with this slice
  bool ending;
};

int lane_jobs_add(void* context, gcry_kdf_job_fn_t job, void* data) {
  auto* jobs = static_cast<LaneJobs*>(context);
  if (jobs->count == kArgon2MaxLanes) return -1;
  jobs->job[jobs->count] = job;
  jobs->data[jobs->count] = data;
  ++jobs->count;
  return 0;
}

// Takes jobs of this slice until none is left.
void lane_jobs_take(LaneJobs* jobs) {
  for (;;) {
    std::size_t i = jobs->next.fetch_add(1, std::memory_order_relaxed);
    if (i >= jobs->count) return;
    jobs->job[i](jobs->data[i]);
  }
}

// A kept thread: takes the jobs of each slice handed out, until the end.
void lane_helper(LaneJobs* jobs) {
  std::size_t seen = 0;
  for (;;) {
    {
      std::unique_lock<std::mutex> hold(jobs->lock);
      jobs->wake.wait(hold, [&] { return jobs->ending || jobs->slice != seen; });
      if (jobs->ending) return;
      seen = jobs->slice;
    }
    lane_jobs_take(jobs);
    std::lock_guard<std::mutex> hold(jobs->lock);
    if (--jobs->busy == 0) jobs->finished.notify_one();
  }
}

int lane_jobs_run(void* context) {
  auto* jobs = static_cast<LaneJobs*>(context);
  if (jobs->count == 0) return 0;
  std::size_t helpers = (jobs->count < jobs->threads ? jobs->count : jobs->threads) - 1;
  for (; jobs->started < helpers; ++jobs->started) {
    // The standard library tells of a thread that cannot start (the
    // system's limit on threads, or on memory) only by throwing; the jobs
    // it would have taken are then taken by the threads that did start.
    try {
      jobs->helper[jobs->started] = std::thread(lane_helper, jobs);
    } catch (const std::system_error&) {
      break;
    }
  }
  {
    std::lock_guard<std::mutex> hold(jobs->lock);
    jobs->next.store(0, std::memory_order_relaxed);
    jobs->busy = jobs->started;
    ++jobs->slice;
  }
  jobs->wake.notify_all();
  lane_jobs_take(jobs);
  {
    std::unique_lock<std::mutex> hold(jobs->lock);
    jobs->finished.wait(hold, [&] { return jobs->busy == 0; });
  }
  jobs->count = 0;
  return 0;
}

// Ends the kept threads, once libgcrypt has done with the slices.
void lane_jobs_end(LaneJobs* jobs) {
  {
    std::lock_guard<std::mutex> hold(jobs->lock);
    jobs->ending = true;
  }
  jobs->wake.notify_all();
  for (std::size_t i = 0; i < jobs->started; ++i) jobs->helper[i].join();
  jobs->started = 0;
}

}  // namespace

int argon2id_hash_is_named(const std::string& text) {
  return text.rfind("$argon2id$", 0) == 0;
}

int argon2id_hash_parse(const std::string& text, Argon2Hash* hash) {
  std::size_t at = 0;
  std::size_t key_size = 0;
  Argon2Cost cost{};
  if (!take_word(text, &at, kPrefix) ||
      !take_number(text, &at, kArgon2MaxMemoryKib, ',', &cost.memory_kib) ||
      !take_word(text, &at, "t=") || !take_number(text, &at, kArgon2MaxPasses, ',', &cost.passes) ||
      !take_word(text, &at, "p=") || !take_number(text, &at, kArgon2MaxLanes, '$', &cost.lanes))
    return 0;
  if (cost.memory_kib < 8 * cost.lanes) return 0;
  std::size_t salt_end = text.find('$', at);
  if (salt_end == std::string::npos) return 0;
  if (!base64_decode(text.substr(at, salt_end - at), hash->salt, sizeof hash->salt,
                     &hash->salt_size) ||
      !base64_decode(text.substr(salt_end + 1), hash->key, sizeof hash->key, &key_size))
    return 0;
  hash->cost = cost;
  return hash->salt_size >= kArgon2MinSaltSize && key_size == kArgon2KeySize;
}

std::string argon2id_hash_format(const Argon2Hash& hash) {
  return kPrefix + std::to_string(hash.cost.memory_kib) + ",t=" + std::to_string(hash.cost.passes) +
         ",p=" + std::to_string(hash.cost.lanes) + "$" + base64_encode(hash.salt, hash.salt_size) +
         "$" + base64_encode(hash.key, sizeof hash.key);
}

int argon2id_derive(const char* password, std::size_t size, const unsigned char* salt,
                    std::size_t salt_size, const Argon2Cost& cost, unsigned char* key,
                    std::size_t key_size) {
  unsigned processors = std::thread::hardware_concurrency();
  return argon2id_derive_on(password, size, salt, salt_size, cost, processors ? processors : 1, key,
                            key_size);
}

int argon2id_derive_on(const char* password, std::size_t size, const unsigned char* salt,
                       std::size_t salt_size, const Argon2Cost& cost, std::size_t threads,
                       unsigned char* key, std::size_t key_size) {
  if (!gcrypt_ready() || threads == 0) return 0;
  LaneJobs jobs{};
  jobs.threads = threads;
  const gcry_kdf_thread_ops_t ops{&jobs, lane_jobs_add, lane_jobs_run};
  // The order libgcrypt reads them in: the key's size, passes, memory, lanes.
  const unsigned long parameters[4] = {static_cast<unsigned long>(key_size), cost.passes,
                                       cost.memory_kib, cost.lanes};
  gcry_kdf_hd_t handle = nullptr;
  touch_threads = threads < cost.lanes ? threads : cost.lanes;
  int opened = gcry_kdf_open(&handle, GCRY_KDF_ARGON2, GCRY_KDF_ARGON2ID, parameters, 4, password,
                             size, salt, salt_size, nullptr, 0, nullptr, 0) == 0;
  touch_threads = 1;
  if (!opened) return 0;
  // One thread: no thread functions, and libgcrypt computes the lanes one
  // after the other itself.
  int ok = gcry_kdf_compute(handle, threads > 1 ? &ops : nullptr) == 0;
  lane_jobs_end(&jobs);
  ok = ok && gcry_kdf_final(handle, key_size, key) == 0;
  gcry_kdf_close(handle);
  if (!ok) secret_wipe(key, key_size);
  return ok;
}

int argon2id_hash_make(const char* password, std::size_t size, const Argon2Cost& cost,
                       std::string* text) {
  if (!gcrypt_ready()) return 0;
  Argon2Hash hash{};
  hash.cost = cost;
  hash.salt_size = kArgon2SaltSize;
  gcry_randomize(hash.salt, hash.salt_size, GCRY_STRONG_RANDOM);
  int ok = argon2id_derive(password, size, hash.salt, hash.salt_size, hash.cost, hash.key,
                           sizeof hash.key);
  if (ok) *text = argon2id_hash_format(hash);
  secret_wipe(&hash, sizeof hash);
  return ok;
}

int argon2id_hash_matches(const char* password, std::size_t size, const std::string& text,
                          bool* unchecked) {
  *unchecked = false;
  Argon2Hash hash{};
  if (!argon2id_hash_parse(text, &hash)) return 0;
  unsigned char key[kArgon2KeySize];
  const int computed =
      argon2id_derive(password, size, hash.salt, hash.salt_size, hash.cost, key, sizeof key);
  *unchecked = !computed;
  const int right = computed && secret_equal(key, hash.key, sizeof key);
  secret_wipe(key, sizeof key);
  return right;
}
