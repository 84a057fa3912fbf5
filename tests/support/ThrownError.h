#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <optional>

namespace vesk::testing {

// The error of type E that `call` throws; a failure of the test, and absent, when it throws none.
template <class E>
std::optional<E> thrownError(const std::function<void()>& call)
{
    try {
        call();
    } catch (const E& error) {
        return error;
    }
    ADD_FAILURE() << "nothing was thrown";
    return std::nullopt;
}

} // namespace vesk::testing
