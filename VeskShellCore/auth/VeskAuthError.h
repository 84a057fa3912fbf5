/*
 * Declares an error whose cases form a closed variant: an invalid base URL with its text, a server
 * reply with status and message, or an unusable response. Callers branch with as<T>(), which
 * returns null for any other case, or visit failure() directly.
 */
#pragma once

#include "VeskShellCore/base/Error.h"

#include <QString>

#include <variant>

namespace vesk {

// A failure reported by, or about, the sign-in service.
class VeskAuthError : public Error {
public:
    struct InvalidBaseURL {
        QString text;
    };
    struct Server {
        int statusCode = 0;
        QString message;
    };
    struct InvalidResponse {};
    using Case = std::variant<InvalidBaseURL, Server, InvalidResponse>;

    explicit VeskAuthError(Case failure);

    static VeskAuthError invalidBaseURL(QString text);
    static VeskAuthError server(int statusCode, QString message);
    static VeskAuthError invalidResponse();

    const Case& failure() const noexcept { return m_failure; }

    template <class T>
    const T* as() const noexcept
    {
        return std::get_if<T>(&m_failure);
    }

private:
    Case m_failure;
};

} // namespace vesk
