// SPDX-License-Identifier: GPL-3.0-or-later
// Wraps a handler at connection time so that an exception it raises is caught
// before it can unwind through Qt's frames, and goes to the error box.
#pragma once

#include <QString>

#include <exception>
#include <utility>

void reportHandlerError(const QString& message);

template <class Handler>
auto guarded(Handler handler) {
    return [handler = std::move(handler)]() {
        try {
            handler();
        } catch (const std::exception& error) {
            reportHandlerError(QString::fromUtf8(error.what()));
        }
    };
}
