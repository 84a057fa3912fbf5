#pragma once

#include "VeskShellCore/platform/SyntheticInput.h"

#include <QProcessEnvironment>

#include <chrono>
#include <functional>
#include <thread>

namespace vesk {

// Synthetic events for the X server that DISPLAY names, through its XTest extension. Points
// are desktop coordinates (the primary monitor's corner is the origin); mouse buttons are
// X's 1 (left) and 3 (right); named keys and modifier flags become the matching keys held
// and released around the key. A typed character goes out on the key that carries it in
// the keyboard map (with Shift for its second level), or else on a spare key code mapped
// to it for the moment; the map is restored when the stream closes. A character made of
// two UTF-16 units is typed once its second unit arrives.
class XTestSyntheticInput final : public SyntheticInput {
public:
    // Blocks the typing thread while clients catch up with a changed key map.
    using Pause = std::function<void(std::chrono::milliseconds)>;

    explicit XTestSyntheticInput(QProcessEnvironment environment = QProcessEnvironment::systemEnvironment(),
                                 Pause pause = [](std::chrono::milliseconds length) {
                                     std::this_thread::sleep_for(length);
                                 });

    // Null without an X display or without XTest (a session of Wayland alone included).
    std::unique_ptr<SyntheticEventStream> open() override;

private:
    QProcessEnvironment m_environment;
    Pause m_pause;
};

} // namespace vesk
