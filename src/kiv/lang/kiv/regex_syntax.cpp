#include "kiv/lang/kiv/regex_syntax.hpp"

#include <cctype>
#include <vector>

namespace kiv::lang::kiv::regex {
namespace {

// Unicode's word characters and white space, as members of a class.
constexpr std::string_view word_members = "\\p{L}\\p{M}\\p{Nd}\\p{Nl}\\p{Pc}\\x{200C}\\x{200D}";
constexpr std::string_view space_members = "\\t-\\r\\x{85}\\p{Z}";

bool is_pattern_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

class Translator {
public:
    explicit Translator(std::string_view pattern) : in_(pattern) {}

    std::expected<std::string, std::string> run() {
        while (!failed() && pos_ < in_.size()) step();
        if (failed()) return std::unexpected(error_);
        return std::move(out_);
    }

private:
    std::string_view in_;
    std::size_t pos_ = 0;
    std::string out_;
    std::string error_;
    bool ignore_space_ = false;
    // The "x" flag of each enclosing group, restored when it closes.
    std::vector<bool> outer_ignore_space_;

    bool failed() const { return !error_.empty(); }
    char peek(std::size_t ahead = 0) const { return pos_ + ahead < in_.size() ? in_[pos_ + ahead] : '\0'; }
    bool at(std::string_view text) const { return in_.substr(pos_).starts_with(text); }
    void copy(std::size_t count = 1) {
        out_ += in_.substr(pos_, count);
        pos_ += count;
    }

    void step() {
        const char c = peek();
        if (c == '\\') return escape();
        if (c == '[') return char_class();
        if (c == '(') return open_group();
        if (c == ')') return close_group();
        if (ignore_space_ && is_pattern_space(c)) {
            ++pos_;
            return;
        }
        if (ignore_space_ && c == '#') return skip_comment();
        copy();
    }

    void skip_comment() {
        const std::size_t end = in_.find('\n', pos_);
        pos_ = end == std::string_view::npos ? in_.size() : end + 1;
    }

    void escape() {
        const char next = peek(1);
        const auto replace = [this](std::string_view text) {
            out_ += text;
            pos_ += 2;
        };
        switch (next) {
            case 'd': return replace("\\p{Nd}");
            case 'D': return replace("\\P{Nd}");
            case 'w': return replace("[" + std::string(word_members) + "]");
            case 'W': return replace("[^" + std::string(word_members) + "]");
            case 's': return replace("[" + std::string(space_members) + "]");
            case 'S': return replace("[^" + std::string(space_members) + "]");
            case 'k': error_ = "backreferences are not supported"; return;
            case 'Q': return quoted();
            default: break;
        }
        if (next >= '1' && next <= '9') {
            error_ = "backreferences are not supported";
            return;
        }
        copy(next == '\0' ? 1 : 2);
    }

    // "\Q...\E" is literal text, whatever it holds.
    void quoted() {
        const std::size_t end = in_.find("\\E", pos_ + 2);
        copy(end == std::string_view::npos ? in_.size() - pos_ : end + 2 - pos_);
    }

    // A class keeps its white space; only its Unicode escapes change. "\W"
    // and "\S" stay ASCII there: RE2 cannot negate a set inside a class.
    void char_class() {
        copy();
        if (peek() == '^') copy();
        if (peek() == ']') copy();
        while (pos_ < in_.size()) {
            if (at("\\d")) {
                out_ += "\\p{Nd}";
                pos_ += 2;
            } else if (at("\\D")) {
                out_ += "\\P{Nd}";
                pos_ += 2;
            } else if (at("\\w")) {
                out_ += word_members;
                pos_ += 2;
            } else if (at("\\s")) {
                out_ += space_members;
                pos_ += 2;
            } else if (peek() == '\\') {
                copy(peek(1) == '\0' ? 1 : 2);
            } else if (at("[:")) {
                const std::size_t end = in_.find(":]", pos_ + 2);
                copy(end == std::string_view::npos ? 2 : end + 2 - pos_);
            } else if (peek() == ']') {
                copy();
                return;
            } else {
                copy();
            }
        }
    }

    void enter_group() {
        outer_ignore_space_.push_back(ignore_space_);
        if (outer_ignore_space_.size() > static_cast<std::size_t>(max_nesting_depth))
            error_ = "nesting too deep: more than " + std::to_string(max_nesting_depth) + " levels";
    }

    void close_group() {
        if (!outer_ignore_space_.empty()) {
            ignore_space_ = outer_ignore_space_.back();
            outer_ignore_space_.pop_back();
        }
        copy();
    }

    void open_group() {
        if (peek(1) != '?') {
            enter_group();
            copy();
            return;
        }
        if (at("(?=") || at("(?!") || at("(?<=") || at("(?<!")) {
            error_ = "look-around is not supported";
            return;
        }
        if (at("(?<")) {
            enter_group();
            out_ += "(?P<";
            pos_ += 3;
            return;
        }
        if (!flag_group()) {
            enter_group();
            copy();
        }
    }

    // "(?flags)" or "(?flags:"; the "x" flag is taken out and applied here.
    bool flag_group() {
        std::size_t end = pos_ + 2;
        while (end < in_.size() && (std::isalpha(static_cast<unsigned char>(in_[end])) != 0 || in_[end] == '-')) ++end;
        if (end >= in_.size() || (in_[end] != ')' && in_[end] != ':')) return false;
        const std::string_view flags = in_.substr(pos_ + 2, end - pos_ - 2);
        const std::size_t minus = flags.find('-');
        bool ignore_space = ignore_space_;
        if (flags.substr(0, minus).find('x') != std::string_view::npos) ignore_space = true;
        if (minus != std::string_view::npos && flags.substr(minus).find('x') != std::string_view::npos)
            ignore_space = false;
        std::string kept;
        for (const char flag : flags)
            if (flag != 'x') kept += flag;
        if (kept == "-") kept.clear();
        const bool scoped = in_[end] == ':';
        if (scoped) enter_group();
        out_ += "(?" + kept + in_[end];
        pos_ = end + 1;
        ignore_space_ = ignore_space;
        return true;
    }
};

}  // namespace

std::expected<std::string, std::string> to_engine_syntax(std::string_view pattern) { return Translator(pattern).run(); }

}  // namespace kiv::lang::kiv::regex
