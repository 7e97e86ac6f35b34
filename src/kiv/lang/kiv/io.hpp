#pragma once

// The natives of ::kiv::io: printing to standard output and standard error,
// and capturing what is printed. Captures belong to the run (the calling VM
// and the VMs sharing its services); output outside a capture goes to the
// console. Other subsystems print and capture through the same functions.

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kiv/lang/kiv/output_capture.hpp"
#include "kiv/lang/kiv/registry.hpp"
#include "kiv/val/boxed.hpp"
#include "kiv/val/val.hpp"

namespace kiv::lang::kiv::io {

// The object inside the Box that capture-stdout and capture-stderr return.
class KivCaptureHandle final : public ::kiv::val::BoxedBase<KivCaptureHandle> {
public:
    KivCaptureHandle(bool for_stderr, std::shared_ptr<CaptureBuffer> shared_buffer)
        : stream_type(for_stderr ? "stderr" : "stdout"), buffer(std::move(shared_buffer)), is_stderr(for_stderr) {}

    bool same_as(const KivCaptureHandle& other) const {
        return buffer == other.buffer && is_stderr == other.is_stderr && stream_type == other.stream_type;
    }
    void fmt_debug(std::string& out) const override;
    void hash(::kiv::val::Hasher& hasher) const override;
    std::string display() const override { return "KivCaptureHandle(" + stream_type + ")"; }
    std::expected<json::Value, std::string> to_json() const override;
    std::string_view type_name() const override { return "kiv::lang::kiv::io::KivCaptureHandle"; }

    std::string stream_type;
    std::shared_ptr<CaptureBuffer> buffer;
    bool is_stderr;
};

// The text the print natives write for a value.
std::string print_text(const ::kiv::val::Val& value);

// Writes the text to the run's active capture of the stream, else to the
// console (flushed, in one piece); the error is the I/O error text.
std::expected<void, std::string> write_stdout(::kiv::lang::vm::VM& vm, std::string_view text);
std::expected<void, std::string> write_stderr(::kiv::lang::vm::VM& vm, std::string_view text);

// Starts a capture of the run's stream, replacing any active one; its new
// buffer.
std::shared_ptr<CaptureBuffer> start_stdout_capture(::kiv::lang::vm::VM& vm);
std::shared_ptr<CaptureBuffer> start_stderr_capture(::kiv::lang::vm::VM& vm);

// Ends the run's capture of the stream: the text it received, or nothing
// when none was active.
std::optional<std::string> take_captured_stdout(::kiv::lang::vm::VM& vm);
std::optional<std::string> take_captured_stderr(::kiv::lang::vm::VM& vm);

std::vector<NativeImplementation> natives();

}  // namespace kiv::lang::kiv::io
