// SPDX-License-Identifier: GPL-3.0-or-later
// Boost settings for the WebAssembly build, where the C++ library has no
// threads and no exceptions.
#pragma once

// Boost.Math guards a cache of its special functions with Boost's lightweight
// mutex, which Boost 1.74 builds on std::mutex whenever the C++ library is
// libc++, threads or not. The module runs on one thread: an empty lock serves.
#define BOOST_SMART_PTR_DETAIL_LIGHTWEIGHT_MUTEX_HPP_INCLUDED
namespace boost::detail {
class lightweight_mutex {
public:
    class scoped_lock {
    public:
        explicit scoped_lock(lightweight_mutex&) {}
    };
};
}  // namespace boost::detail

// Without exceptions, Boost reports what it would throw through
// boost::throw_exception, which the module defines as a trap.
#define BOOST_NO_EXCEPTIONS
