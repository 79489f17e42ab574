// SPDX-License-Identifier: GPL-3.0-or-later
// What the WebAssembly module's toolchain leaves for the program to define.
#include <boost/throw_exception.hpp>

#include <cstdint>
#if __has_include(<__verbose_abort>)
#include <__verbose_abort>
#endif

// The calculation throws nothing. Boost, built without exceptions, hands what
// it would throw to these; the module stops there.
void boost::throw_exception(const std::exception&) { __builtin_trap(); }
void boost::throw_exception(const std::exception&, const boost::source_location&) {
    __builtin_trap();
}

// Debian's compiler runtime for wasm32 was built with the stack protector, so
// its 128-bit division asks for a guard value and a failure handler that
// WASI's C library does not have. Linear memory has no randomness to draw a
// guard from without an import; a fixed value with a zero byte keeps the check.
extern "C" {
std::uintptr_t __stack_chk_guard = 0x2f00a5c3;
[[noreturn]] void __stack_chk_fail() { __builtin_trap(); }
}

// libc++abi reports what cannot go on (a failed new, a pure virtual call, a
// bad dynamic_cast) through abort_message, and newer libc++ a broken
// precondition through __libcpp_verbose_abort, which it lets a program
// replace. Both write to standard error, which would bring in WASI's stdio,
// imported from the host. The module imports nothing; it stops here instead.
extern "C" [[noreturn]] void abort_message(const char*, ...) { __builtin_trap(); }
#if __has_include(<__verbose_abort>)
void std::__libcpp_verbose_abort(const char*, ...) { __builtin_trap(); }
#endif
