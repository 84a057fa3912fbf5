#pragma once

#include "VeskShellCore/platform/AccessibilityService.h"

#include <QMap>
#include <QStringList>

namespace vesk::testing {

// One element of the fake tree.
struct FakeAccessibilityNode {
    QMap<QString, AccessibilityValue> attributes{};
    // Whether "AXValue" can be written; absent makes the query fail.
    std::optional<bool> valueSettable = false;
    bool acceptsValue = true;
    // Every text written into "AXValue", in order.
    QStringList writtenValues{};
};

// An accessibility tree that the test builds node by node. Every node answers only the
// attributes given to it; a node may be reached through several distinct references, which
// the inspection must treat as different elements.
class FakeAccessibility final : public AccessibilityService {
public:
    using Node = FakeAccessibilityNode;

    bool isTrusted = true;

    // A new node and its first reference.
    AccessibilityElement add(Node node = {});
    // Another reference to the node behind `element`.
    AccessibilityElement anotherReference(const AccessibilityElement& element);
    Node& node(const AccessibilityElement& element);
    void set(const AccessibilityElement& element, const QString& name, AccessibilityValue value);
    // The element that stands for the application with that process identifier.
    void setApplication(qint32 processIdentifier, const AccessibilityElement& element);
    // How many elements had "AXRole" read: one per scored candidate.
    int roleReads() const noexcept { return m_roleReads; }

    bool trusted() override { return isTrusted; }
    AccessibilityElement applicationElement(qint32 processIdentifier) override;
    std::optional<AccessibilityValue> attribute(const AccessibilityElement& element, const QString& name) override;
    std::optional<bool> isSettable(const AccessibilityElement& element, const QString& name) override;
    bool setText(const AccessibilityElement& element, const QString& name, const QString& text) override;

private:
    struct Reference {
        std::shared_ptr<Node> node;
    };

    QMap<qint32, AccessibilityElement> m_applications;
    int m_roleReads = 0;
};

// Attribute values, briefly.
AccessibilityValue axText(const QString& text);
AccessibilityValue axNumber(double number);
AccessibilityValue axBool(bool flag);
AccessibilityValue axElement(const AccessibilityElement& element);
AccessibilityValue axElements(const QList<AccessibilityElement>& elements);
AccessibilityValue axPoint(double x, double y);
AccessibilityValue axSize(double width, double height);

} // namespace vesk::testing
