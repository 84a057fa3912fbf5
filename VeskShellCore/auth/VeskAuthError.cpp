/*
 * Builds VeskAuthError values. Each factory wraps its arguments in one alternative of the Case
 * variant. The constructor turns that alternative into the Error message through an overload set
 * visited over the variant, then keeps the variant for callers who inspect it. A new alternative
 * added to Case fails to compile here until it is given a text.
 */
#include "VeskShellCore/auth/VeskAuthError.h"

#include "VeskShellCore/base/Overloaded.h"

namespace vesk {

namespace {

QString describe(const VeskAuthError::Case& failure)
{
    return std::visit(Overloaded{
                          [](const VeskAuthError::InvalidBaseURL& f) {
                              return QStringLiteral("Invalid Vesk auth base URL: ") + f.text;
                          },
                          [](const VeskAuthError::Server& f) { return f.message; },
                          [](const VeskAuthError::InvalidResponse&) {
                              return QStringLiteral("The Vesk auth service returned an invalid response.");
                          },
                      },
                      failure);
}

} // namespace

// describe reads failure before it is moved into m_failure, because the base Error is always
// initialised before members.
VeskAuthError::VeskAuthError(Case failure) : Error(describe(failure)), m_failure(std::move(failure)) {}

VeskAuthError VeskAuthError::invalidBaseURL(QString text)
{
    return VeskAuthError(InvalidBaseURL{std::move(text)});
}

VeskAuthError VeskAuthError::server(int statusCode, QString message)
{
    return VeskAuthError(Server{statusCode, std::move(message)});
}

VeskAuthError VeskAuthError::invalidResponse()
{
    return VeskAuthError(InvalidResponse{});
}

} // namespace vesk
