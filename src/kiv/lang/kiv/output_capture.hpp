#pragma once

// The captures of one run's output. Every VM of a run (its parallel flows
// included) shares one OutputCapture, so a capture started anywhere in the
// run receives the run's output and never another run's.

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv::lang::kiv::io {

enum class OutputStream : std::uint8_t { Stdout = 0, Stderr = 1 };

// Receives the output of one capture; shared by the run (while the capture
// is active) and every handle made for it, and outlives the capture.
class CaptureBuffer {
public:
    void append(std::string_view bytes);
    // The bytes read as UTF-8, each invalid sequence replaced by U+FFFD.
    std::string text() const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::string bytes_;
};

class OutputCapture {
public:
    // A new buffer becomes the stream's active capture, replacing any
    // earlier one (which keeps what it holds).
    std::shared_ptr<CaptureBuffer> start(OutputStream stream);
    // Ends the stream's capture: the text it received, or nothing when none
    // was active.
    std::optional<std::string> end(OutputStream stream);
    // Appends to the stream's active capture; false when there is none.
    bool append_if_capturing(OutputStream stream, std::string_view text);

private:
    struct Slot {
        std::mutex mutex;
        std::shared_ptr<CaptureBuffer> active;
    };
    Slot& slot(OutputStream stream) { return slots_[static_cast<std::size_t>(stream)]; }

    std::array<Slot, 2> slots_;
};

}  // namespace kiv::lang::kiv::io
