#include "kiv/lang/engine/diagnostic.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

#include "kiv/val/unicode.hpp"

namespace kiv::lang::engine {
namespace {

constexpr std::size_t tab_stop = 4;
constexpr std::size_t bracket_columns = 4;

// Select-graphic-rendition parameters of each element.
constexpr std::string_view error_colour = "31";
constexpr std::string_view frame_colour = "38;5;246";
constexpr std::string_view margin_colour = "38;5;240";
constexpr std::string_view label_colour = "38;5;201";
constexpr std::string_view text_colour = "38;5;249";
constexpr std::string_view help_colour = "38;5;115";

constexpr std::string_view horizontal = "─";
constexpr std::string_view vertical = "│";
constexpr std::string_view gap = "┆";
constexpr std::string_view top_left = "╭";
constexpr std::string_view bottom_left = "╰";
constexpr std::string_view bottom_right = "╯";
constexpr std::string_view marker = "┬";
constexpr std::string_view bracket_last = "├";
constexpr std::string_view arrow = "▶";
constexpr std::string_view blank = " ";

class Writer {
public:
    explicit Writer(Colours colours) : colours_(colours == Colours::On) {}

    void text(std::string_view bytes) { out_ += bytes; }
    void spaces(std::size_t count) { out_.append(count, ' '); }
    void end_row() { out_ += '\n'; }

    void piece(std::string_view colour, std::string_view bytes) {
        if (!colours_) return text(bytes);
        out_ += "\x1b[";
        out_ += colour;
        out_ += 'm';
        out_ += bytes;
        out_ += "\x1b[0m";
    }

    std::string take() && { return std::move(out_); }

private:
    bool colours_;
    std::string out_;
};

// A source line: where it starts, how many characters it has with its
// break, and its bytes without the break.
struct Line {
    std::size_t start = 0;
    std::size_t length = 0;
    std::string_view content;
};

// Character offsets of the label: [start, end).
struct Span {
    std::size_t start = 0;
    std::size_t end = 0;
};

// One displayed column of a source line.
struct Cell {
    std::string_view text;
    std::size_t width = 1;
    bool whitespace = false;
};

bool is_line_break(char32_t c) {
    return c == U'\n' || c == U'\r' || c == U'\v' || c == U'\f' || c == U'\u0085' || c == U'\u2028' || c == U'\u2029';
}

// Always at least one line; text after the last break (possibly none) is the last line.
std::vector<Line> split_lines(std::string_view text) {
    std::vector<Line> lines;
    std::size_t line_start = 0;
    std::size_t line_byte = 0;
    std::size_t characters = 0;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t char_byte = pos;
        const char32_t c = ::kiv::val::unicode::next_code_point(text, pos);
        ++characters;
        if (!is_line_break(c)) continue;
        if (c == U'\r' && pos < text.size() && text[pos] == '\n') {
            ++pos;
            ++characters;
        }
        lines.push_back({line_start, characters - line_start, text.substr(line_byte, char_byte - line_byte)});
        line_start = characters;
        line_byte = pos;
    }
    lines.push_back({line_start, characters - line_start, text.substr(line_byte)});
    return lines;
}

std::size_t line_index_of(const std::vector<Line>& lines, std::size_t offset) {
    const auto after = std::upper_bound(lines.begin(), lines.end(), offset,
                                        [](std::size_t value, const Line& line) { return value < line.start; });
    return static_cast<std::size_t>(after - lines.begin()) - 1;
}

std::size_t display_width(char32_t c) {
    if (c < 0x300) return 1;
    const auto point = static_cast<UChar32>(c);
    const auto category = u_charType(point);
    if (category == U_NON_SPACING_MARK || category == U_ENCLOSING_MARK || category == U_FORMAT_CHAR) return 0;
    const auto east_asian = u_getIntPropertyValue(point, UCHAR_EAST_ASIAN_WIDTH);
    return east_asian == U_EA_WIDE || east_asian == U_EA_FULLWIDTH ? 2 : 1;
}

Cell cell_for(char32_t c, std::string_view bytes, std::size_t index) {
    static constexpr std::string_view tab_spaces = "    ";
    if (c == U'\t') {
        const std::size_t width = tab_stop - index % tab_stop;
        return {tab_spaces.substr(0, width), width, true};
    }
    if (u_isUWhiteSpace(static_cast<UChar32>(c))) return {blank, 1, true};
    return {bytes, display_width(c), false};
}

// Invalid bytes are kept as they are, so that the final check rejects them.
std::vector<Cell> shown_cells(std::string_view content) {
    std::vector<Cell> cells;
    std::size_t pos = 0;
    while (pos < content.size()) {
        const std::size_t begin = pos;
        const char32_t c = ::kiv::val::unicode::next_code_point(content, pos);
        cells.push_back(cell_for(c, content.substr(begin, pos - begin), cells.size()));
    }
    while (!cells.empty() && cells.back().whitespace) cells.pop_back();
    return cells;
}

std::size_t column_width(const std::vector<Cell>& cells, std::size_t column) {
    return column < cells.size() ? cells[column].width : 1;
}

std::size_t digits(std::size_t number) { return std::to_string(number).size(); }

// A span running past the end of the text is cut one character past it.
Span label_span(const Report& report, std::size_t text_length) {
    const std::size_t length = std::max<std::size_t>(report.length, 1);
    const std::size_t room = text_length + 1 - report.position;
    return {report.position, report.position + std::min(length, room)};
}

void write_title(Writer& out, const Report& report) {
    out.piece(error_colour, "[" + report.code + "] Error:");
    out.text(" ");
    out.text(report.title);
    out.end_row();
}

void write_reference(Writer& out, std::size_t width, const Report& report, std::string_view location) {
    out.spaces(width + 2);
    out.piece(frame_colour, top_left);
    out.piece(frame_colour, horizontal);
    out.piece(frame_colour, "[");
    out.text(report.source_name);
    out.text(":");
    out.text(location);
    out.piece(frame_colour, "]");
    out.end_row();
}

void write_spacer(Writer& out, std::size_t width) {
    out.spaces(width + 2);
    out.piece(frame_colour, vertical);
    out.end_row();
}

void write_closing(Writer& out, std::size_t width) {
    std::string closing;
    for (std::size_t i = 0; i < width + 2; ++i) closing += horizontal;
    closing += bottom_right;
    out.piece(frame_colour, closing);
    out.end_row();
}

void write_number_margin(Writer& out, std::size_t width, std::size_t line_number) {
    const std::string number = std::to_string(line_number);
    out.text(" ");
    out.piece(frame_colour, std::string(width - number.size(), ' ') + number + " " + std::string(vertical));
    out.text(" ");
}

void write_mark_margin(Writer& out, std::size_t width, std::string_view rule) {
    out.text(" ");
    out.piece(margin_colour, std::string(width + 1, ' ') + std::string(rule));
    out.text(" ");
}

// The two double columns of a multi-line bracket.
void write_bracket(Writer& out, std::initializer_list<std::string_view> marks) {
    for (const auto mark : marks) out.piece(label_colour, mark);
    out.spaces(bracket_columns - marks.size());
}

// A mark under a wide column is followed by horizontals, a blank by blanks.
void write_column(Writer& out, std::size_t width, std::string_view mark) {
    if (width == 0) return;
    if (mark == blank) return out.spaces(width);
    out.piece(label_colour, mark);
    for (std::size_t i = 1; i < width; ++i) out.piece(label_colour, horizontal);
}

void write_cells(Writer& out, const std::vector<Cell>& cells, std::size_t line_start, Span span) {
    for (std::size_t column = 0; column < cells.size(); ++column) {
        const std::size_t offset = line_start + column;
        const bool in_span = offset >= span.start && offset < span.end;
        out.piece(in_span ? label_colour : text_colour, cells[column].text);
    }
    out.end_row();
}

void write_label_text(Writer& out, std::string_view label) {
    out.text(" ");
    out.text(label);
    out.end_row();
}

void write_single_line(Writer& out, std::size_t width, std::size_t line_number, const Line& line, Span span,
                       std::string_view label) {
    const auto cells = shown_cells(line.content);
    const std::size_t c0 = span.start - line.start;
    const std::size_t c1 = span.end - line.start;
    const std::size_t middle = (c0 + c1) / 2;
    write_number_margin(out, width, line_number);
    write_cells(out, cells, line.start, span);

    write_mark_margin(out, width, vertical);
    for (std::size_t column = 0; column <= c1 + 1; ++column) {
        const bool in_span = column >= c0 && column < c1;
        write_column(out, column_width(cells, column), column == middle ? marker : in_span ? horizontal : blank);
    }
    out.end_row();

    write_mark_margin(out, width, vertical);
    for (std::size_t column = 0; column <= c1 + 1; ++column) {
        const std::string_view mark = column < middle ? blank : column == middle ? bottom_left : horizontal;
        write_column(out, column_width(cells, column), mark);
    }
    write_label_text(out, label);
}

// A span over several lines: its first and last lines joined by a bracket,
// the lines between them shown as one gap row.
void write_multi_line(Writer& out, std::size_t width, const std::vector<Line>& lines, std::size_t first,
                      std::size_t last, Span span, std::string_view label) {
    write_number_margin(out, width, first + 1);
    write_bracket(out, {top_left, horizontal, arrow});
    write_cells(out, shown_cells(lines[first].content), lines[first].start, span);

    if (last > first + 1) {
        write_mark_margin(out, width, gap);
        write_bracket(out, {gap});
        out.end_row();
    }

    const auto cells = shown_cells(lines[last].content);
    write_number_margin(out, width, last + 1);
    write_bracket(out, {bracket_last, horizontal, arrow});
    write_cells(out, cells, lines[last].start, span);

    const std::size_t columns = lines[last].length + 2;
    write_mark_margin(out, width, vertical);
    write_bracket(out, {vertical});
    for (std::size_t column = 0; column < columns; ++column) write_column(out, column_width(cells, column), blank);
    out.end_row();

    write_mark_margin(out, width, vertical);
    write_bracket(out, {bottom_left, horizontal, horizontal, horizontal});
    for (std::size_t column = 0; column < columns; ++column) {
        write_column(out, column_width(cells, column), horizontal);
    }
    write_label_text(out, label);
}

void write_help(Writer& out, std::size_t width, std::string_view help, bool bracketed) {
    write_mark_margin(out, width, vertical);
    if (bracketed) write_bracket(out, {});
    out.end_row();
    write_mark_margin(out, width, vertical);
    if (bracketed) write_bracket(out, {});
    out.piece(help_colour, "Help");
    out.text(": ");
    out.text(help);
    out.end_row();
}

void write_excerpt(Writer& out, const Report& report, const std::vector<Line>& lines, Span span) {
    const std::size_t first = line_index_of(lines, span.start);
    const std::size_t last = line_index_of(lines, span.end - 1);
    const std::size_t width = digits(last + 1);
    const std::size_t column = span.start - lines[first].start + 1;
    write_reference(out, width, report, std::to_string(first + 1) + ":" + std::to_string(column));
    write_spacer(out, width);
    if (first == last) {
        write_single_line(out, width, first + 1, lines[first], span, report.label);
    } else {
        write_multi_line(out, width, lines, first, last, span, report.label);
    }
    if (report.help) write_help(out, width, *report.help, first != last);
    write_closing(out, width);
}

// A position the text does not reach can be named but not shown.
void write_without_excerpt(Writer& out, const Report& report, std::size_t line_count) {
    const std::size_t width = digits(line_count);
    write_reference(out, width, report, "?:?");
    write_spacer(out, width);
    if (report.help) write_help(out, width, *report.help, false);
    write_closing(out, width);
}

// Decodes one sequence starting at `pos`; false on a malformed, overlong,
// surrogate or out-of-range one.
bool skip_valid_sequence(std::string_view text, std::size_t& pos) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(pos);
    const std::size_t length = lead < 0x80           ? 1
                               : (lead >> 5) == 0x6  ? 2
                               : (lead >> 4) == 0xE  ? 3
                               : (lead >> 3) == 0x1E ? 4
                                                     : 0;
    if (length == 0 || pos + length > text.size()) return false;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return false;
        c = (c << 6) | (byte(pos + i) & 0x3F);
    }
    static constexpr char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    pos += length;
    return c >= smallest[length] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
}

bool is_valid_utf8(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!skip_valid_sequence(text, pos)) return false;
    }
    return true;
}

}  // namespace

std::optional<std::string> render_report(const Report& report, std::string_view source_text, Colours colours) {
    const auto lines = split_lines(source_text);
    const std::size_t text_length = lines.back().start + lines.back().length;
    Writer out(colours);
    write_title(out, report);
    if (report.position > text_length) {
        write_without_excerpt(out, report, lines.size());
    } else {
        write_excerpt(out, report, lines, label_span(report, text_length));
    }
    std::string text = std::move(out).take();
    if (!is_valid_utf8(text)) return std::nullopt;
    return text;
}

}  // namespace kiv::lang::engine
