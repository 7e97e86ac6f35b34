#include "kiv/lang/kiv/io.hpp"

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "kiv/json/value.hpp"
#include "kiv/lang/kiv/arity.hpp"
#include "kiv/lang/vm/vm.hpp"
#include "kiv/val/dec.hpp"
#include "kiv/val/hasher.hpp"

namespace kiv::lang::kiv::io {
namespace {

using ::kiv::lang::vm::VM;
using ::kiv::val::Val;

// One of the process's two console streams. The lock is held for the whole
// text of one call, so the texts of two writers never interleave.
class Console {
public:
    explicit Console(std::FILE* stream) : stream_(stream) {}

    // stdio retries writes the operating system interrupts.
    std::expected<void, std::string> write(std::string_view text) {
        std::lock_guard lock(mutex_);
        errno = 0;
        const bool written = std::fwrite(text.data(), 1, text.size(), stream_) == text.size();
        const bool flushed = std::fflush(stream_) == 0;
        if (written && flushed) return {};
        const int error = errno;
        std::clearerr(stream_);
        return std::unexpected(std::string(error != 0 ? std::strerror(error) : "write failed"));
    }

private:
    std::mutex mutex_;
    std::FILE* stream_;
};

Console& console(OutputStream stream) {
    static Console out(stdout);
    static Console err(stderr);
    return stream == OutputStream::Stderr ? err : out;
}

OutputStream stream_of(bool is_stderr) { return is_stderr ? OutputStream::Stderr : OutputStream::Stdout; }

std::expected<void, std::string> write_to(VM& vm, OutputStream stream, std::string_view text) {
    if (vm.output_capture().append_if_capturing(stream, text)) return {};
    return console(stream).write(text);
}

std::string joined_print_text(KivlibArgs args) {
    std::string text;
    for (const auto& arg : args) text += print_text(arg);
    return text;
}

std::string write_failure(OutputStream stream, std::string_view error) {
    return std::string(stream == OutputStream::Stderr ? "Failed to write to stderr: " : "Failed to write to stdout: ") +
           std::string(error);
}

// print, println and eprint: the whole text in one write, returned as a Str.
KivlibResult print_joined(VM& vm, OutputStream stream, KivlibArgs args, std::string_view ending) {
    auto text = joined_print_text(args);
    text += ending;
    if (auto outcome = write_to(vm, stream, text); !outcome) return std::unexpected(write_failure(stream, outcome.error()));
    return Val::from_string(std::move(text));
}

// Each piece goes out on its own, unlike println.
KivlibResult eprintln_native(VM& vm, KivlibArgs args) {
    for (const auto& arg : args) {
        if (auto piece = write_to(vm, OutputStream::Stderr, print_text(arg)); !piece)
            return std::unexpected(write_failure(OutputStream::Stderr, piece.error()));
    }
    if (auto newline = write_to(vm, OutputStream::Stderr, "\n"); !newline)
        return std::unexpected(write_failure(OutputStream::Stderr, newline.error()));
    return args.empty() ? Val::null() : args[0];
}

KivlibResult capture_native(std::string_view name, OutputStream stream, VM& vm, KivlibArgs args) {
    if (!args.empty()) return std::unexpected(arity_message(name, 0, args.size()));
    auto buffer = vm.output_capture().start(stream);
    return Val::boxed(std::make_unique<KivCaptureHandle>(stream == OutputStream::Stderr, std::move(buffer)));
}

std::expected<const KivCaptureHandle*, std::string> handle_argument(std::string_view name, KivlibArgs args) {
    if (args.size() != 1) return std::unexpected(arity_message(name, 1, args.size()));
    if (!args[0].is_box()) return std::unexpected("Expected a capture handle (boxed value)");
    const auto* handle = args[0].as_box().as<KivCaptureHandle>();
    if (handle == nullptr) return std::unexpected("Expected a KivCaptureHandle");
    return handle;
}

// Reading and clearing act on the handle's own buffer, whether or not its
// capture is still active.
KivlibResult get_captured_content_native(KivlibArgs args) {
    auto handle = handle_argument("::kiv::io/get-captured-content", args);
    if (!handle) return std::unexpected(std::move(handle.error()));
    return Val::from_string((*handle)->buffer->text());
}

KivlibResult clear_captured_content_native(KivlibArgs args) {
    auto handle = handle_argument("::kiv::io/clear-captured-content", args);
    if (!handle) return std::unexpected(std::move(handle.error()));
    (*handle)->buffer->clear();
    return Val::null();
}

// Ends whatever capture is active on the handle's stream of the run, even a
// later one.
KivlibResult end_capture_native(std::string_view name, VM& vm, KivlibArgs args) {
    auto handle = handle_argument(name, args);
    if (!handle) return std::unexpected(std::move(handle.error()));
    vm.output_capture().end(stream_of((*handle)->is_stderr));
    return Val::boolean(true);
}

}  // namespace

void KivCaptureHandle::fmt_debug(std::string& out) const {
    out += "KivCaptureHandle { stream_type: ";
    ::kiv::val::write_debug_quoted(out, stream_type);
    out += is_stderr ? ", is_stderr: true }" : ", is_stderr: false }";
}

void KivCaptureHandle::hash(::kiv::val::Hasher& hasher) const {
    hasher.write_u64(reinterpret_cast<std::uintptr_t>(buffer.get()));
    hasher.write_u8(is_stderr ? 1 : 0);
    hasher.write_str(stream_type);
}

std::expected<json::Value, std::string> KivCaptureHandle::to_json() const { return json::Value::string(display()); }

// A Dec prints its own text, so no digit is lost or rounded away; a boxed
// object prints its own display text (a handle as KivCaptureHandle(stdout));
// other kinds print their display text. Outer quotes are dropped.
std::string print_text(const Val& value) {
    if (value.is_str()) return std::string(value.as_str());
    if (value.is_dec()) return value.as_dec().to_string();
    const auto display = value.is_box() ? value.as_box().display() : value.to_string();
    const auto first = display.find_first_not_of('"');
    if (first == std::string::npos) return {};
    return display.substr(first, display.find_last_not_of('"') - first + 1);
}

std::expected<void, std::string> write_stdout(VM& vm, std::string_view text) {
    return write_to(vm, OutputStream::Stdout, text);
}
std::expected<void, std::string> write_stderr(VM& vm, std::string_view text) {
    return write_to(vm, OutputStream::Stderr, text);
}

std::shared_ptr<CaptureBuffer> start_stdout_capture(VM& vm) { return vm.output_capture().start(OutputStream::Stdout); }
std::shared_ptr<CaptureBuffer> start_stderr_capture(VM& vm) { return vm.output_capture().start(OutputStream::Stderr); }

std::optional<std::string> take_captured_stdout(VM& vm) { return vm.output_capture().end(OutputStream::Stdout); }
std::optional<std::string> take_captured_stderr(VM& vm) { return vm.output_capture().end(OutputStream::Stderr); }

std::vector<NativeImplementation> natives() {
    using Regular = KivlibFunction::Regular;
    using VmAware = KivlibFunction::VmAware;
    const auto capture = [](std::string_view name, OutputStream stream) {
        return VmAware{[name, stream](VM& vm, KivlibArgs args) { return capture_native(name, stream, vm, args); }};
    };
    const auto end_capture = [](std::string_view name) {
        return VmAware{[name](VM& vm, KivlibArgs args) { return end_capture_native(name, vm, args); }};
    };
    return {
        {"::kiv::io/print",
         VmAware{[](VM& vm, KivlibArgs args) { return print_joined(vm, OutputStream::Stdout, args, ""); }}},
        {"::kiv::io/println",
         VmAware{[](VM& vm, KivlibArgs args) { return print_joined(vm, OutputStream::Stdout, args, "\n"); }}},
        {"::kiv::io/eprint",
         VmAware{[](VM& vm, KivlibArgs args) { return print_joined(vm, OutputStream::Stderr, args, ""); }}},
        {"::kiv::io/eprintln", VmAware{eprintln_native}},
        {"::kiv::io/capture-stdout", capture("::kiv::io/capture-stdout", OutputStream::Stdout)},
        {"::kiv::io/capture-stderr", capture("::kiv::io/capture-stderr", OutputStream::Stderr)},
        {"::kiv::io/get-captured-content", Regular{get_captured_content_native}},
        {"::kiv::io/clear-captured-content", Regular{clear_captured_content_native}},
        {"::kiv::io/release", end_capture("::kiv::io/release")},
        {"::kiv::io/discard", end_capture("::kiv::io/discard")},
    };
}

}  // namespace kiv::lang::kiv::io
