#include "kiv/lang/kiv/output_capture.hpp"

#include "kiv/val/unicode.hpp"

namespace kiv::lang::kiv::io {
namespace {

void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string lossy_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();) append_utf8(out, ::kiv::val::unicode::next_code_point(bytes, pos));
    return out;
}

}  // namespace

void CaptureBuffer::append(std::string_view bytes) {
    std::lock_guard lock(mutex_);
    bytes_ += bytes;
}

std::string CaptureBuffer::text() const {
    std::lock_guard lock(mutex_);
    return lossy_utf8(bytes_);
}

void CaptureBuffer::clear() {
    std::lock_guard lock(mutex_);
    bytes_.clear();
}

std::shared_ptr<CaptureBuffer> OutputCapture::start(OutputStream stream) {
    auto& target = slot(stream);
    std::lock_guard lock(target.mutex);
    target.active = std::make_shared<CaptureBuffer>();
    return target.active;
}

std::optional<std::string> OutputCapture::end(OutputStream stream) {
    auto& target = slot(stream);
    std::lock_guard lock(target.mutex);
    if (!target.active) return std::nullopt;
    auto text = target.active->text();
    target.active.reset();
    return text;
}

// The slot's lock is held through the append, so a text never lands in a
// capture that has already ended.
bool OutputCapture::append_if_capturing(OutputStream stream, std::string_view text) {
    auto& target = slot(stream);
    std::lock_guard lock(target.mutex);
    if (!target.active) return false;
    target.active->append(text);
    return true;
}

}  // namespace kiv::lang::kiv::io
