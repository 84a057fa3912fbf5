#pragma once

namespace vesk {

// One visitor out of several lambdas, for std::visit over the cases of a value.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};

} // namespace vesk
