#pragma once

#include <QPointF>

#include <memory>
#include <optional>

namespace vesk {

// One synthetic mouse or keyboard event, in the terms of the event the assistant asks for:
// a mouse event type and button index, or a virtual key code with the modifier flags held
// and, for text, the one UTF-16 code unit it types.
struct SyntheticEvent {
    enum class Type {
        leftMouseDown = 1,
        leftMouseUp = 2,
        rightMouseDown = 3,
        rightMouseUp = 4,
        mouseMoved = 5,
        keyDown = 10,
        keyUp = 11,
    };
    static constexpr quint64 commandFlag = 0x100000;
    static constexpr quint64 shiftFlag = 0x20000;
    static constexpr quint64 optionFlag = 0x80000;
    static constexpr quint64 controlFlag = 0x40000;

    Type type = Type::mouseMoved;
    // Desktop coordinates: the main display's top-left corner is the origin.
    QPointF point{};
    // 0 left, 1 right.
    int mouseButton = 0;
    quint16 virtualKey = 0;
    std::optional<char16_t> unicodeUnit{};
    quint64 flags = 0;

    friend bool operator==(const SyntheticEvent&, const SyntheticEvent&) = default;
};

// Where synthetic events go, for the length of one operation: the stream may keep state
// between events (a character split over two code units) and undoes what it changed when
// it goes.
class SyntheticEventStream {
public:
    virtual ~SyntheticEventStream() = default;
    virtual void post(const SyntheticEvent& event) = 0;
};

class SyntheticInput {
public:
    virtual ~SyntheticInput() = default;
    // Null when no events can be made: no display, or no way to inject them.
    virtual std::unique_ptr<SyntheticEventStream> open() = 0;
};

} // namespace vesk
