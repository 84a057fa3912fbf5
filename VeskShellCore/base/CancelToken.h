#pragma once

#include "VeskShellCore/base/Error.h"

#include <QtGlobal>

#include <functional>
#include <memory>

namespace vesk {

// What a cancelled wait throws: the work it belonged to should end without effect.
class CancellationError : public Error {
public:
    CancellationError();
};

// Cooperative cancellation shared by copies: whoever started some work keeps one copy to
// cancel it, the work keeps another and looks at it after each await. Cancelling is
// thread-safe and happens once.
class CancelToken {
public:
    using Callback = std::function<void()>;

    CancelToken();

    void cancel() const;
    bool isCancelled() const;
    // Throws CancellationError when cancelled.
    void throwIfCancelled() const;

    // Runs the callback on the cancelling thread when the token is cancelled, or at once
    // when it already is. The callback must not wait for anything: it posts, at most.
    quint64 onCancel(Callback callback) const;
    // Once this returns the callback is neither running nor will it run.
    void removeCallback(quint64 registration) const;

private:
    struct State;
    std::shared_ptr<State> m_state;
};

} // namespace vesk
