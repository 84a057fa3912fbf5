/*
 * Sets an environment variable for one scope and then puts back exactly what was there before. If
 * the variable was unset, it is unset again. If it was set, even to an empty value, that value is
 * restored. Passing nullopt unsets the variable for the scope.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <optional>

namespace vesk::testing {

// Sets an environment variable for one scope, restoring what was there before.
class ScopedVariable {
public:
    // The old value is captured before the new one is written.
    ScopedVariable(const char* name, std::optional<QByteArray> value)
        : m_name(name), m_previous(qEnvironmentVariableIsSet(name) ? std::optional(qgetenv(name)) : std::nullopt)
    {
        set(value);
    }
    ~ScopedVariable() { set(m_previous); }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    void set(const std::optional<QByteArray>& value)
    {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }

    const char* m_name;
    std::optional<QByteArray> m_previous;
};

} // namespace vesk::testing
