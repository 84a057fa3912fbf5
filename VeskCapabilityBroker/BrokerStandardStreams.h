#pragma once

namespace vesk {

// The broker's standard output and error belong to its one result. Everything else that
// would reach them (Qt's messages, chatter of the media and browser engines, programs the
// broker starts) goes to the debug log: descriptors 1 and 2 are pointed at a pipe that a
// thread copies into the log, line by line, and the caller's streams are kept on private
// descriptors that no child inherits.
class BrokerStandardStreams {
public:
    // Call once, first thing in `main`, before any thread or child exists.
    static BrokerStandardStreams divert();

    // The caller's standard output and error; -1 for one that was closed when the broker
    // started, so that writing the result fails rather than vanishes.
    int output() const noexcept { return m_output; }
    int error() const noexcept { return m_error; }

private:
    BrokerStandardStreams(int output, int error) : m_output(output), m_error(error) {}

    int m_output;
    int m_error;
};

} // namespace vesk
