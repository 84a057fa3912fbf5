/*
 * Backs the fake accessibility service with a Node behind a shared pointer. Each element wraps its
 * own Reference, which points at that Node, so distinct references reach the same attributes.
 * Application elements are made on first request and kept per process.
 */
#include "tests/support/FakeAccessibility.h"

namespace vesk::testing {

AccessibilityElement FakeAccessibility::add(Node node)
{
    // Both the Node and its Reference are new, so this element is the node's only reference until
    // anotherReference copies it.
    return AccessibilityElement(std::make_shared<Reference>(Reference{std::make_shared<Node>(std::move(node))}));
}

AccessibilityElement FakeAccessibility::anotherReference(const AccessibilityElement& element)
{
    // This copies the Reference, not the Node. The new handle is a different object, yet set()
    // through either handle shows through both.
    return AccessibilityElement(std::make_shared<Reference>(*static_cast<Reference*>(element.handle())));
}

FakeAccessibility::Node& FakeAccessibility::node(const AccessibilityElement& element)
{
    // Precondition: the element came from add or anotherReference, so its handle is a Reference.
    return *static_cast<Reference*>(element.handle())->node;
}

void FakeAccessibility::set(const AccessibilityElement& element, const QString& name, AccessibilityValue value)
{
    node(element).attributes.insert(name, std::move(value));
}

void FakeAccessibility::setApplication(qint32 processIdentifier, const AccessibilityElement& element)
{
    m_applications.insert(processIdentifier, element);
}

AccessibilityElement FakeAccessibility::applicationElement(qint32 processIdentifier)
{
    // An unknown process gets a fresh empty node once, and later lookups return that same element.
    if (!m_applications.contains(processIdentifier)) {
        m_applications.insert(processIdentifier, add());
    }
    return m_applications.value(processIdentifier);
}

std::optional<AccessibilityValue> FakeAccessibility::attribute(const AccessibilityElement& element, const QString& name)
{
    if (name == u"AXRole") {
        // Counted before the lookup, so reading a role the node lacks still counts.
        ++m_roleReads;
    }
    const Node& answering = node(element);
    const auto found = answering.attributes.constFind(name);
    if (found == answering.attributes.cend()) {
        return std::nullopt;
    }
    return *found;
}

std::optional<bool> FakeAccessibility::isSettable(const AccessibilityElement& element, const QString& name)
{
    // Only the value attribute consults the node. Any other name reads false, and an empty
    // valueSettable makes the value query return nullopt.
    return name == u"AXValue" ? node(element).valueSettable : std::optional<bool>(false);
}

bool FakeAccessibility::setText(const AccessibilityElement& element, const QString& name, const QString& text)
{
    Node& target = node(element);
    // A refused write records nothing.
    if (name != u"AXValue" || !target.acceptsValue) {
        return false;
    }
    target.writtenValues.append(text);
    return true;
}

AccessibilityValue axText(const QString& text)
{
    return {text};
}
AccessibilityValue axNumber(double number)
{
    return {number};
}
AccessibilityValue axBool(bool flag)
{
    return {flag};
}
AccessibilityValue axElement(const AccessibilityElement& element)
{
    return {element};
}

AccessibilityValue axElements(const QList<AccessibilityElement>& elements)
{
    AccessibilityValue::ElementList list;
    for (const AccessibilityElement& element : elements) {
        list.append(element);
    }
    return {list};
}

AccessibilityValue axPoint(double x, double y)
{
    return {QPointF(x, y)};
}
AccessibilityValue axSize(double width, double height)
{
    return {QSizeF(width, height)};
}

} // namespace vesk::testing
