#pragma once

#include <QList>
#include <QPointF>
#include <QSizeF>
#include <QString>

#include <memory>
#include <optional>
#include <variant>

namespace vesk {

// A reference to one element of another program's accessibility tree. Two references name
// the same element for our purposes only when they are the same reference: the platform
// may hand out two references to one thing on the screen, and those count as two.
class AccessibilityElement {
public:
    AccessibilityElement() = default;
    // `reference` points at the backend's own handle and releases it when the last copy goes.
    explicit AccessibilityElement(std::shared_ptr<void> reference) : m_reference(std::move(reference)) {}

    void* handle() const noexcept { return m_reference.get(); }
    bool isNull() const noexcept { return m_reference == nullptr; }
    friend bool operator==(const AccessibilityElement& a, const AccessibilityElement& b)
    {
        return a.m_reference.get() == b.m_reference.get();
    }

private:
    std::shared_ptr<void> m_reference;
};

// What an attribute holds, of the kinds the inspection reads. A list keeps its foreign
// entries (anything that is not an element) as absent elements, in place.
struct AccessibilityValue {
    struct Other {
        friend bool operator==(const Other&, const Other&) = default;
    };
    using ElementList = QList<std::optional<AccessibilityElement>>;
    std::variant<Other, QString, double, bool, AccessibilityElement, ElementList, QPointF, QSizeF> value{};
};

// The accessibility interface of the desktop, in the attribute names our inspection uses
// ("AXRole", "AXValue", "AXFocusedUIElement", ...). Calls may block while the program that
// owns an element answers; none of them throws.
class AccessibilityService {
public:
    virtual ~AccessibilityService() = default;

    // Whether this process may inspect and drive other programs.
    virtual bool trusted() = 0;
    // The element of the application with that process identifier.
    virtual AccessibilityElement applicationElement(qint32 processIdentifier) = 0;
    // The attribute's value; absent when the element lacks it or the query fails.
    virtual std::optional<AccessibilityValue> attribute(const AccessibilityElement& element, const QString& name) = 0;
    // Whether the attribute can be written; absent when the query itself fails.
    virtual std::optional<bool> isSettable(const AccessibilityElement& element, const QString& name) = 0;
    // Writes a text into the attribute; false when the element refuses it.
    virtual bool setText(const AccessibilityElement& element, const QString& name, const QString& text) = 0;
};

} // namespace vesk
