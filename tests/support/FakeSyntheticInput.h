#pragma once

#include "VeskShellCore/platform/SyntheticInput.h"

#include <QList>
#include <QString>

#include <chrono>
#include <functional>

namespace vesk::testing {

// Records every event posted and every pause taken between them, in one order.
class FakeSyntheticInput final : public SyntheticInput {
public:
    bool available = true;
    QList<SyntheticEvent> events;
    QList<std::chrono::microseconds> pauses;
    // "e" for each event and "p" for each pause, as they came.
    QString order;

    std::unique_ptr<SyntheticEventStream> open() override
    {
        if (!available) {
            return nullptr;
        }
        return std::make_unique<Stream>(this);
    }

    std::function<void(std::chrono::microseconds)> pause()
    {
        return [this](std::chrono::microseconds length) {
            pauses.append(length);
            order += u'p';
        };
    }

private:
    class Stream final : public SyntheticEventStream {
    public:
        explicit Stream(FakeSyntheticInput* input) : m_input(input) {}
        void post(const SyntheticEvent& event) override
        {
            m_input->events.append(event);
            m_input->order += u'e';
        }

    private:
        FakeSyntheticInput* m_input;
    };
};

} // namespace vesk::testing
