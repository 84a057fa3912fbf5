/*
 * Serves display queries from a FakeScreen the test fills in. Each connect() returns a
 * FakeConnection holding its own copy of the screen, or nullptr when the screen is unreachable.
 * Later edits to the server's screen therefore never reach an open connection. A connection can
 * fail its count or list query on demand and looks up bounds and images by identifier.
 */
#pragma once

#include "VeskShellCore/platform/DisplayServer.h"

#include <algorithm>

namespace vesk::testing {

struct FakeDisplay {
    quint32 identifier = 0;
    QRectF bounds;
    QImage image;
};

// A screen whose every answer the test decides.
struct FakeScreen {
    bool reachable = true;
    bool countFails = false;
    std::optional<quint32> count{};
    bool listFails = false;
    QList<FakeDisplay> displays{};
};

class FakeConnection final : public DisplayConnection {
public:
    explicit FakeConnection(FakeScreen screen) : m_screen(std::move(screen)) {}

    std::optional<quint32> activeDisplayCount() override
    {
        if (m_screen.countFails) {
            return std::nullopt;
        }
        // Without an explicit count, this reports how many displays are listed. A set count may
        // disagree with the list, for example a count of 3 over two displays.
        return m_screen.count.value_or(quint32(m_screen.displays.size()));
    }

    std::optional<QList<quint32>> activeDisplays(quint32 capacity) override
    {
        if (m_screen.listFails) {
            return std::nullopt;
        }
        QList<quint32> identifiers;
        // mid caps the list at capacity: with three displays and a capacity of 2, only the first
        // two identifiers come back.
        for (const FakeDisplay& display : m_screen.displays.mid(0, capacity)) {
            identifiers.append(display.identifier);
        }
        return identifiers;
    }

    QRectF displayBounds(quint32 display) override { return find(display).bounds; }
    QImage displayImage(quint32 display) override { return find(display).image; }

private:
    const FakeDisplay& find(quint32 display) const
    {
        // Precondition: the identifier must be one of the listed displays, because the search
        // result is dereferenced unchecked.
        return *std::find_if(m_screen.displays.cbegin(), m_screen.displays.cend(),
                             [display](const FakeDisplay& d) { return d.identifier == display; });
    }

    FakeScreen m_screen;
};

class FakeDisplayServer final : public DisplayServer {
public:
    explicit FakeDisplayServer(FakeScreen screen) : m_screen(std::move(screen)) {}

    std::unique_ptr<DisplayConnection> connect() const override
    {
        return m_screen.reachable ? std::make_unique<FakeConnection>(m_screen) : nullptr;
    }

private:
    FakeScreen m_screen;
};

} // namespace vesk::testing
