#pragma once

#include <functional>
#include <type_traits>
#include <utility>

namespace vesk {

namespace detail {
template <class T>
struct OneShotCallback {
    using type = std::function<void(T)>;
};
template <>
struct OneShotCallback<void> {
    using type = std::function<void()>;
};
} // namespace detail

// One pending callback of the update framework, delivered at most once. Every holder shares
// one box (through std::shared_ptr), so the first reply wins and every later one is dropped,
// a reply made from inside the callback too: the slot is emptied before the callback runs. A
// box let go without a reply never calls. Main thread only: there is no lock.
template <class T = void>
class OneShotReply {
public:
    using Callback = typename detail::OneShotCallback<T>::type;

    explicit OneShotReply(Callback callback) : reply(std::move(callback)) {}

    // Empty once a reply was sent.
    Callback reply;

    template <class... Value>
    requires(sizeof...(Value) == (std::is_void_v<T> ? 0 : 1)) void send(Value&&... value)
    {
        if (!reply)
            return;
        Callback callback = std::exchange(reply, nullptr);
        callback(std::forward<Value>(value)...);
    }
};

} // namespace vesk
