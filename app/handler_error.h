// SPDX-License-Identifier: GPL-3.0-or-later
// The error an event handler raises for the user to see. Handlers never catch
// it: the application shell does, at the one place where handlers are called.
#pragma once

#include <stdexcept>

class HandlerError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
