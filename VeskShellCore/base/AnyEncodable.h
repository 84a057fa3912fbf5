#pragma once

#include <QJsonObject>

#include <concepts>
#include <functional>
#include <utility>

namespace vesk {

// clang-format 14 cannot lay out requires-expressions
// clang-format off
template <class T>
concept JsonEncodable = requires(const T& value) {
    { value.toJson() } -> std::same_as<QJsonObject>;
};
// clang-format on

// Any request record, kept as a copy together with its own encoding, so one command call
// can take the payload of every command. Its JSON is exactly the record's JSON.
class AnyEncodable {
public:
    template <JsonEncodable T>
    AnyEncodable(T value) // implicit: callers pass the record itself
        : m_encodeClosure([value = std::move(value)] { return value.toJson(); })
    {}

    QJsonObject encode() const { return m_encodeClosure(); }

private:
    std::function<QJsonObject()> m_encodeClosure;
};

} // namespace vesk
