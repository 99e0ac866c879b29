// The stack protector's guard of the Windows programs, in place of libssp's.
// The compiler's protector (-fstack-protector-strong) and the checked copies
// (_FORTIFY_SOURCE: libssp's __memcpy_chk and the like) need the four
// symbols below; defined here, they keep libssp's own set-up out of the
// programs. That set-up takes the guard from the CryptoAPI
// (CryptAcquireContext), which loads rsaenh, crypt32 and with them user32,
// gdi32 and imm32 into every start: under wine some 30 ms of each. The
// guard's bytes come instead from RtlGenRandom (advapi32's SystemFunction036,
// which the C runtime's rand_s uses), set before any other constructor runs.
// A failure prints what libssp prints and ends the program as libssp does.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <io.h>
#include <windows.h>

#include <ntsecapi.h>

namespace {

[[noreturn]] void guard_fail(const char* message) {
  static_cast<void>(_write(2, message, static_cast<unsigned>(std::strlen(message))));
  std::abort();
}

}  // namespace

// The names are the compiler's and libssp's.
// NOLINTBEGIN(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)
extern "C" {

void* __stack_chk_guard = nullptr;

[[noreturn]] void __stack_chk_fail() {
  guard_fail("*** stack smashing detected ***: terminated\n");
}

[[noreturn]] void __stack_chk_fail_local() {
  __stack_chk_fail();
}

// As <ssp/ssp.h> declares it, where _FORTIFY_SOURCE brings it in.
[[gnu::noreturn]] void __chk_fail() {
  guard_fail("*** buffer overflow detected ***: terminated\n");
}
}
// NOLINTEND(bugprone-reserved-identifier,cert-dcl37-c,cert-dcl51-cpp)

namespace {

// First of the constructors, itself unguarded: the guard changes while it
// runs. Should the system give no random bytes, the guard is still one no
// other process has: the counter's time and where this program was placed.
[[gnu::constructor(101), gnu::no_stack_protector]] void stack_guard_set() {
  std::uintptr_t guard = 0;
  if (!RtlGenRandom(&guard, sizeof guard) || guard == 0) {
    LARGE_INTEGER now{};
    QueryPerformanceCounter(&now);
    guard = static_cast<std::uintptr_t>(now.QuadPart) ^ reinterpret_cast<std::uintptr_t>(&guard) ^
            (static_cast<std::uintptr_t>(GetCurrentProcessId()) << 32);
  }
  __stack_chk_guard = reinterpret_cast<void*>(guard);  // NOLINT(performance-no-int-to-ptr)
}

}  // namespace
