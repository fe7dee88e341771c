#include "support/lists/list_text.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "support/text/text.h"
#include "support/text/utf8_text.h"

namespace dorvex {

namespace {

// windows-1252 at 0x80..0x9F; the rest of the upper half is Latin-1.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

constexpr std::string_view kBom = "\xEF\xBB\xBF";
constexpr size_t npos = std::string_view::npos;

// Lets the reading of a record go on at every line feed in quotes.
constexpr auto cross_every_break = [](size_t, uint64_t, size_t) { return true; };

// The header's delimiter and column indexes, once found.
struct Header {
    bool found = false;
    bool pipe = false;
    size_t rfc = 0;
    long situacion = -1;
    long fecha = -1;
    size_t width = 0;  // cells in the header
};

bool is_rfc_cell(std::string_view cell) {
    if (cell.size() != 3) return false;
    auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    return up(cell[0]) == 'R' && up(cell[1]) == 'F' && up(cell[2]) == 'C';
}

// A cell as it is stored: trimmed, without the double quotes at either end.
std::string_view clean_cell(std::string_view cell) {
    cell = trim_white_space(cell);
    while (cell.starts_with('"')) cell.remove_prefix(1);
    while (cell.ends_with('"')) cell.remove_suffix(1);
    return cell;
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

bool ascii_alpha(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool ascii_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Where an RFC's three or four letters and six digits end at the start of `cell`, or npos.
// `loose` takes any letter outside ASCII, or the "?" a lossy export writes for one, as a letter;
// otherwise only Ñ and ñ are.
size_t rfc_letters_and_digits(std::string_view cell, bool loose) {
    size_t i = 0;
    size_t letters = 0;
    while (i < cell.size() && letters < 5) {
        unsigned char c = static_cast<unsigned char>(cell[i]);
        if (ascii_alpha(c) || c == '&' || (loose && c == '?')) {
            ++i;
        } else if (loose && c >= 0xC0) {
            ++i;
            while (i < cell.size() && (static_cast<unsigned char>(cell[i]) & 0xC0) == 0x80) ++i;
        } else if (!loose && c == 0xC3 && i + 1 < cell.size() && (cell[i + 1] == '\x91' || cell[i + 1] == '\xB1')) {
            i += 2;
        } else {
            break;
        }
        ++letters;
    }
    if (letters < 3 || letters > 4) return npos;
    for (int n = 0; n < 6; ++n, ++i)
        if (i >= cell.size() || !ascii_digit(static_cast<unsigned char>(cell[i]))) return npos;
    return i;
}

// Whether the rest of `cell` from `i` is `min` to 3 letters or digits.
bool rfc_tail(std::string_view cell, size_t i, size_t min) {
    if (i == npos || cell.size() - i < min || cell.size() - i > 3) return false;
    for (; i < cell.size(); ++i)
        if (!ascii_alpha(static_cast<unsigned char>(cell[i])) && !ascii_digit(static_cast<unsigned char>(cell[i])))
            return false;
    return true;
}

// Whether `cell` reads as an RFC, however typed or decoded, with up to three letters or digits
// after its date (none for an individual's RFC without its last three).
bool is_rfc_like(std::string_view cell) { return rfc_tail(cell, rfc_letters_and_digits(cell, true), 0); }

// The quotes of a cell's text outside doubled pairs.
enum class Loose { None, Last, Other };

Loose loose_quotes(std::string_view cell) {
    cell = trim_white_space(cell);
    for (size_t i = cell.find('"'); i != npos; i = cell.find('"', i + 2)) {
        if (i + 1 < cell.size() && cell[i + 1] == '"') continue;
        return i + 1 == cell.size() ? Loose::Last : Loose::Other;
    }
    return Loose::None;
}

std::string at_line(uint64_t line) { return "(línea " + std::to_string(line) + ")"; }

Error quote_error(uint64_t line) {
    return fail("El archivo tiene un campo entre comillas sin cerrar " + at_line(line) +
                "; corrige esa línea o descarga el archivo de nuevo.");
}

Error column_error(uint64_t line) {
    return fail("El archivo tiene una fila con el RFC fuera de su columna " + at_line(line) +
                "; corrige esa línea o descarga el archivo de nuevo.");
}

Error unopened_error(uint64_t line) {
    return fail("El archivo tiene un campo con comillas de cierre sin las de apertura " + at_line(line) +
                "; corrige esa línea o descarga el archivo de nuevo.");
}

Error inner_quote_error(uint64_t line) {
    return fail("El archivo tiene un campo entre comillas con comillas internas sin duplicar " + at_line(line) +
                "; corrige esa línea o descarga el archivo de nuevo.");
}

Error cells_error(uint64_t line) {
    return fail("El archivo tiene una fila con más de " + std::to_string(kMaxListRowCells) + " columnas " +
                at_line(line) + "; revisa que sea una lista del SAT.");
}

Error bytes_error(uint64_t line) {
    return fail("El archivo tiene una fila de más de " + std::to_string(kMaxListRowBytes / (1024 * 1024)) + " MiB " +
                at_line(line) + "; revisa que sea una lista del SAT.");
}

// Splits one line at every "|", handing each raw cell to `visit`; false after too many cells.
template <class Visit>
bool split_pipe_line(std::string_view line, Visit&& visit) {
    for (size_t index = 0;; ++index) {
        if (index >= kMaxListRowCells) return false;
        size_t bar = line.find('|');
        visit(index, line.substr(0, bar));
        if (bar == npos) return true;
        line.remove_prefix(bar + 1);
    }
}

// Splits one line as CSV, quotes taken within the line only: a quote that never closes in it is a
// plain character, and so is every later one, so the rest of the line splits at each comma (as
// the line would read as a row of its own). `scratch` holds a cell whose quotes had to be undone;
// `open_at`, when given, receives the index of the cell whose quote never closes (npos if none).
template <class Visit>
bool split_csv_line(std::string_view line, std::string& scratch, Visit&& visit, size_t* open_at = nullptr) {
    if (open_at) *open_at = npos;
    size_t i = 0;
    bool plain = false;
    for (size_t index = 0;; ++index) {
        if (index >= kMaxListRowCells) return false;
        size_t j = line.find_first_not_of(" \t", i);
        if (!plain && j != npos && line[j] == '"') {
            scratch.clear();
            size_t k = j + 1;
            size_t q = npos;
            for (;;) {
                q = line.find('"', k);
                if (q == npos) break;
                scratch.append(line.substr(k, q - k));
                if (q + 1 < line.size() && line[q + 1] == '"') {
                    scratch += '"';
                    k = q + 2;
                    continue;
                }
                break;
            }
            if (q != npos) {
                size_t e = line.find(',', q + 1);
                scratch.append(line.substr(q + 1, e == npos ? npos : e - q - 1));
                visit(index, std::string_view(scratch));
                if (e == npos) return true;
                i = e + 1;
                continue;
            }
            plain = true;
            if (open_at) *open_at = index;
        }
        size_t e = line.find(',', i);
        visit(index, line.substr(i, e == npos ? npos : e - i));
        if (e == npos) return true;
        i = e + 1;
    }
}

// Why a CSV record was not read whole.
enum class Stop { None, OpenQuote, Cells, Bytes, Lines, Swallowed };

// Where a cell of a record lies: from the delimiter before it to the one after it.
struct CellSpan {
    size_t begin;
    size_t end;
};

struct RecordRead {
    Stop stop = Stop::None;
    size_t cells = 0;                 // cells read
    uint64_t quote_line = 0;          // where the quote open at the stop opened; else the first that crossed a line
    size_t end = 0;                   // where the next record starts
    uint64_t newlines = 0;            // line feeds passed, the one that ends the record included
    bool text_after_quote = false;    // a closing quote was followed by more than blanks
    bool quote_in_plain = false;      // a cell not quoted holds a quote
    bool out_of_place_later = false;  // one of those two after the record's first line feed
    uint64_t text_after_break = 0;    // where a quote opened whose cell ran over lines and closed before more text
    uint64_t text_after_cell = 0;     // where a quote opened whose cell closed before more text at a cell's start
};

class Reader {
public:
    Reader(std::string_view text, const std::function<Status(const ListEntry&)>& on_entry)
        : m_text(text), m_on_entry(on_entry) {}

    Result<ListReading> run() {
        while (m_pos < m_text.size()) {
            Status s = !m_header.found ? header_candidate() : m_header.pipe ? pipe_row() : csv_row();
            if (!s) return s.take_error();
        }
        uint64_t lines = m_newlines + (!m_text.empty() && m_text.back() != '\n' ? 1 : 0);
        return ListReading{m_header.found, lines};
    }

private:
    // A wrapped header cell takes a line or two; a header is read over no more line feeds than
    // this, so a title line's quote left open costs a few lines' reading.
    static constexpr uint64_t kMaxHeaderBreaks = 8;

    uint64_t line_number() const { return m_newlines + 1; }

    // Where the physical line after the one at `pos` starts; the text's end after the last.
    size_t after_line(size_t pos) const {
        size_t lf = m_text.find('\n', pos);
        return lf == npos ? m_text.size() : lf + 1;
    }

    // The physical line that starts at `pos`, trimmed and without leading byte-order marks.
    std::string_view line_at(size_t pos) const {
        size_t end = m_text.find('\n', pos);
        std::string_view line = trim_white_space(m_text.substr(pos, end == npos ? npos : end - pos));
        while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
        return line;
    }

    // The physical line at m_pos, trimmed and without leading byte-order marks; moves past it.
    // Empty for a blank line.
    std::string_view next_line(size_t& raw_size) {
        size_t end = m_text.find('\n', m_pos);
        if (end == npos) end = m_text.size();
        raw_size = end - m_pos;
        std::string_view line = line_at(m_pos);
        m_pos = end;
        if (m_pos < m_text.size()) {
            ++m_pos;
            ++m_newlines;
        }
        return line;
    }

    // The RFC in `column` of the line at `pos` read as a row of its own (quotes honoured within
    // the line), upper-cased; empty when that cell has no RFC's form.
    std::string rfc_of_line(size_t pos, size_t column) {
        std::string rfc;
        split_csv_line(line_at(pos), m_line_scratch, [&](size_t i, std::string_view raw) {
            if (i != column) return;
            std::string_view cell = clean_cell(raw);
            if (is_rfc_shaped(cell)) rfc = utf8_upper(cell);
        });
        return rfc;
    }

    // Reads the CSV record whose first cell starts at `i`, on line `line` that starts at
    // `row_start`: hands each cell to visit(index, raw, stable), `stable` telling that `raw` lies
    // in the text rather than in the scratch buffer. At each line feed `q` inside quotes, calls
    // crossed(q, line the quote opened on, its cell), which stops the reading by answering false;
    // more than `max_breaks` such line feeds stop it too. `spans`, when given, receives where each
    // cell lies.
    template <class Visit, class Crossed>
    RecordRead scan_record(size_t row_start, size_t i, uint64_t line, uint64_t max_breaks, Visit&& visit,
                           Crossed&& crossed, std::vector<CellSpan>* spans = nullptr) {
        const std::string_view t = m_text;
        RecordRead r;
        auto stop = [&](Stop why) {
            r.stop = why;
            return r;
        };
        for (size_t index = 0;; ++index) {
            if (index >= kMaxListRowCells) return stop(Stop::Cells);
            const size_t begin = i;
            size_t j = i;
            while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
            if (j < t.size() && t[j] == '"') {
                const uint64_t open_line = line + r.newlines;
                size_t k = j + 1;
                size_t piece = k;
                bool built = false;
                bool broke = false;
                m_scratch.clear();
                for (;;) {
                    size_t q = t.find_first_of("\"\n", k);
                    if (q == npos) {
                        r.quote_line = open_line;
                        return stop(Stop::OpenQuote);
                    }
                    if (q - row_start > kMaxListRowBytes) return stop(Stop::Bytes);
                    if (t[q] == '\n') {
                        broke = true;
                        ++r.newlines;
                        if (r.quote_line == 0) r.quote_line = open_line;
                        if (r.newlines > max_breaks) return stop(Stop::Lines);
                        if (!crossed(q, open_line, index)) {
                            r.quote_line = open_line;
                            return stop(Stop::Swallowed);
                        }
                        k = q + 1;
                        continue;
                    }
                    if (q + 1 < t.size() && t[q + 1] == '"') {
                        m_scratch.append(t.substr(piece, q + 1 - piece));
                        piece = k = q + 2;
                        built = true;
                        continue;
                    }
                    // Text after the closing quote is kept, as lenient readers do.
                    size_t e = t.find_first_of(",\n", q + 1);
                    if (e == npos) e = t.size();
                    if (e - row_start > kMaxListRowBytes) return stop(Stop::Bytes);
                    std::string_view after = t.substr(q + 1, e - q - 1);
                    const bool more = !trim_white_space(after).empty();
                    r.text_after_quote |= more;
                    r.out_of_place_later |= more && r.newlines > 0;
                    if (more && broke && r.text_after_break == 0) r.text_after_break = open_line;
                    size_t last = q;
                    while (last > j + 1 && (t[last - 1] == ' ' || t[last - 1] == '\t')) --last;
                    if (more && last > j + 1 && t[last - 1] == ',' && r.text_after_cell == 0)
                        r.text_after_cell = open_line;
                    if (!built && !more) {
                        visit(index, t.substr(j + 1, q - j - 1), true);
                    } else {
                        m_scratch.append(t.substr(piece, q - piece));
                        m_scratch.append(after);
                        visit(index, std::string_view(m_scratch), false);
                    }
                    i = e;
                    break;
                }
            } else {
                size_t e = t.find_first_of(",\n", i);
                if (e == npos) e = t.size();
                if (e - row_start > kMaxListRowBytes) return stop(Stop::Bytes);
                const bool quoted = t.substr(i, e - i).find('"') != npos;
                r.quote_in_plain |= quoted;
                r.out_of_place_later |= quoted && r.newlines > 0;
                visit(index, t.substr(i, e - i), true);
                i = e;
            }
            r.cells = index + 1;
            if (spans) spans->push_back({begin, i});
            if (i >= t.size()) {
                r.end = t.size();
                return r;
            }
            if (t[i] == '\n') {
                r.end = i + 1;
                ++r.newlines;
                return r;
            }
            ++i;  // the comma
        }
    }

    // Before the header: a line is the header when, split at "|" or else read as CSV, one of its
    // cells is "RFC"; that split is the text's delimiter from then on.
    Status header_candidate() {
        const uint64_t line_no = line_number();
        const size_t start = m_pos;
        size_t raw_size = 0;
        std::string_view line = next_line(raw_size);
        if (raw_size > kMaxListRowBytes) return bytes_error(line_no);
        if (line.empty()) return ok_status();
        std::optional<size_t> rfc;
        auto find_rfc = [&](size_t i, std::string_view raw, bool = true) {
            if (!rfc && is_rfc_cell(clean_cell(raw))) rfc = i;
        };
        Header h{true, false, 0, -1, -1};
        auto columns = [&](size_t i, std::string_view raw, bool = true) {
            h.width = std::max(h.width, i + 1);
            std::string key = fold_header_cell(clean_cell(raw));
            if (key.find("SITUACION") != npos || key.find("SUPUESTO") != npos) h.situacion = static_cast<long>(i);
            if (h.fecha < 0 && key.find("FECHA") != npos) h.fecha = static_cast<long>(i);
        };
        if (line.find('|') != npos) {
            if (!split_pipe_line(line, find_rfc)) return cells_error(line_no);
            if (rfc) {
                h.pipe = true;
                h.rfc = *rfc;
                split_pipe_line(line, columns);
                m_header = h;
                return ok_status();
            }
        }
        // A spreadsheet writes a cell wrapped over lines in quotes, so the header is read as a
        // record; it stands only when the lines it takes in hold no RFC, else a quote was left
        // open and the line is read alone.
        const size_t cell = static_cast<size_t>(line.data() - m_text.data());
        RecordRead r = scan_record(start, cell, line_no, kMaxHeaderBreaks, find_rfc, cross_every_break);
        if (r.stop == Stop::None && rfc && r.quote_line != 0 && !takes_in_rfc(start, r.end, *rfc)) {
            h.rfc = *rfc;
            scan_record(start, cell, line_no, kMaxHeaderBreaks, columns, cross_every_break);
            m_header = h;
            m_pos = r.end;
            m_newlines = line_no - 1 + r.newlines;
            return ok_status();
        }
        rfc.reset();
        if (!split_csv_line(line, m_scratch, find_rfc)) return cells_error(line_no);
        if (!rfc) return ok_status();
        h.rfc = *rfc;
        split_csv_line(line, m_scratch, columns);
        m_header = h;
        return ok_status();
    }

    // Whether a line from `start` up to `end` holds an RFC in `column` when read alone.
    bool takes_in_rfc(size_t start, size_t end, size_t column) {
        for (size_t pos = start; pos < end; pos = after_line(pos))
            if (!rfc_of_line(pos, column).empty()) return true;
        return false;
    }

    void begin_row() {
        for (auto& c : m_cell) c = {};
        m_taken = 0;
    }

    // Keeps the cell at `index` when it is one of the three columns read. `stable` tells that
    // `raw` lies in the text rather than in the scratch buffer.
    void keep(size_t index, std::string_view raw, bool stable) {
        const long at = static_cast<long>(index);
        const bool wanted[3] = {index == m_header.rfc, at == m_header.situacion, at == m_header.fecha};
        for (int slot = 0; slot < 3; ++slot) {
            if (!wanted[slot]) continue;
            std::string_view value = clean_cell(raw);
            if (stable) {
                m_cell[slot] = value;
            } else {
                m_owned[slot].assign(value);
                m_cell[slot] = m_owned[slot];
            }
        }
    }

    // A line of a record spanning lines that reads as a row of its own with an RFC: the quote
    // open over it (line `open_line`, in cell `open_cell`) would take that row in. Read alone,
    // the line's RFC is the one in the RFC column (on a line after the record's first, unless a
    // quote opens there that never closes on the line: the line starts inside a cell), or one
    // that a closing quote lost after an earlier piece of the quoted cell would put there: on the
    // record's first line, after a quote that opens before the RFC column and never closes on the
    // line, one in that column or a later one; on a later line, before any quote on it and while
    // the cell over lines opened before the RFC column, one no more columns before it than that
    // cell's.
    void take_in(size_t pos, uint64_t open_line, bool first_line, size_t open_cell) {
        std::string rfc;
        size_t open_at = npos;
        const size_t k = m_header.rfc;
        bool quoted = false;  // a quote on the line so far
        split_csv_line(
            line_at(pos), m_line_scratch,
            [&](size_t i, std::string_view raw) {
                quoted |= raw.find('"') != npos;
                const bool counts =
                    (i == k && (first_line || open_at != k)) ||
                    (first_line ? i > k && open_at < k : !quoted && open_cell < k && i + open_cell >= k);
                if (!rfc.empty() || !counts) return;
                std::string_view cell = clean_cell(raw);
                if (is_rfc_like(cell)) rfc = utf8_upper(cell);
            },
            &open_at);
        if (rfc.empty()) return;
        if (m_taken++ == 0) m_taken_rfc = std::move(rfc);
        m_taken_line = open_line;
    }

    // Whether the quote that opens a cell over lines on the line at `pos`, followed by a delimiter
    // or the line's end, reads as the closing quote of a cell whose opening quote was lost at the
    // start of an earlier cell of the line with no quote since: when that reading puts in the RFC
    // column a cell of the line that reads as an RFC and is not the record's, the record over
    // lines took in the rows after the line and left that row's RFC out.
    bool closes_a_lost_quote(size_t pos) {
        m_values.clear();
        size_t open_at = npos;
        size_t free_from = 0;  // the first cell after the last one with a quote before the open one
        split_csv_line(
            line_at(pos), m_line_scratch,
            [&](size_t i, std::string_view raw) {
                if (open_at == npos && raw.find('"') != npos) free_from = i + 1;
                m_values.emplace_back(clean_cell(raw));
            },
            &open_at);
        if (open_at == npos || open_at >= m_values.size() || !m_values[open_at].empty()) return false;
        const size_t k = m_header.rfc;
        for (size_t i = free_from; i < open_at && i <= k; ++i) {
            // Cells i up to the open one become one; the cells after it follow.
            const size_t at = k == i ? npos : open_at + (k - i);
            if (at >= m_values.size() || !is_rfc_like(m_values[at])) continue;
            if (utf8_upper(m_values[at]) != m_rfc) return true;
        }
        return false;
    }

    // Counted in characters: an individual's RFC with an Ñ is 13 characters but 14 bytes.
    static bool is_entry_rfc(std::string_view rfc) {
        size_t n = char_count(rfc);
        return n >= 10 && n <= 13;
    }

    // Whether cell `i` lies outside the RFC column and reads as an RFC. Asked of a row of another
    // width than the header whose RFC column holds no RFC: its RFC moved out of the column (a
    // quote taken away or doubled before it, a delimiter in a name), and the row would be lost or
    // stored under other text.
    bool rfc_out_of_column(size_t i, std::string_view raw) const {
        return i != m_header.rfc && is_rfc_like(clean_cell(raw));
    }

    Status pipe_row() {
        const uint64_t line_no = line_number();
        size_t raw_size = 0;
        std::string_view line = next_line(raw_size);
        if (raw_size > kMaxListRowBytes) return bytes_error(line_no);
        if (line.empty()) return ok_status();
        begin_row();
        if (!split_pipe_line(line, [&](size_t i, std::string_view raw) { keep(i, raw, true); }))
            return cells_error(line_no);
        m_rfc = utf8_upper(m_cell[0]);
        size_t cells = 0;
        if (!is_rfc_like(m_rfc)) {
            bool moved = false;
            split_pipe_line(line, [&](size_t i, std::string_view raw) {
                moved |= rfc_out_of_column(i, raw);
                cells = i + 1;
            });
            if (moved && cells != m_header.width) return column_error(line_no);
        }
        return emit();
    }

    // One CSV record from m_pos, which may span lines inside quotes, read as RFC 4180 reads it,
    // then against the other ways its quotes could be read: each line of a record over lines as a
    // row of its own, its quotes as plain characters, a quote lost before a cell. When one of
    // those keeps a row's RFC in the RFC column that the record's reading loses, moves or
    // invents, the text is refused naming the line.
    Status csv_row() {
        const uint64_t row_line = line_number();
        const size_t row_start = m_pos;
        std::string_view line = line_at(row_start);
        if (line.empty()) {
            size_t raw_size = 0;
            next_line(raw_size);
            return raw_size > kMaxListRowBytes ? bytes_error(row_line) : ok_status();
        }
        begin_row();
        bool first = true;
        auto crossed = [&](size_t q, uint64_t open_line, size_t open_cell) {
            if (first) take_in(row_start, open_line, true, open_cell);
            first = false;
            take_in(q + 1, open_line, false, open_cell);
            return m_taken < 2;
        };
        const size_t cell = static_cast<size_t>(line.data() - m_text.data());
        m_spans.clear();
        RecordRead r = scan_record(
            row_start, cell, row_line, std::numeric_limits<uint64_t>::max(),
            [&](size_t i, std::string_view raw, bool stable) { keep(i, raw, stable); }, crossed, &m_spans);
        switch (r.stop) {
            case Stop::None:
                break;
            case Stop::Cells:
                return cells_error(row_line);
            case Stop::Bytes:
                return bytes_error(row_line);
            default:
                return quote_error(r.quote_line);
        }
        m_pos = r.end;
        m_newlines += r.newlines;
        m_rfc = utf8_upper(m_cell[0]);
        if (r.quote_line == row_line && closes_a_lost_quote(row_start)) return unopened_error(row_line);
        if (m_taken == 1 && m_taken_rfc != m_rfc) return quote_error(m_taken_line);
        // A cell over lines whose quote closes before more text: a quote left open ran to the
        // opening quote of a later cell, and what follows would be read with its quotes the
        // wrong way round. Spreadsheets write a delimiter or a line end after a closing quote.
        if (r.text_after_break != 0) return quote_error(r.text_after_break);
        // A record over lines with a quote out of place elsewhere (one in a cell not quoted, or
        // one that closes before more text) on a line it takes in, or on its first line when the
        // row is not of the header's width: its quotes pair the wrong way round. On the first line
        // of a row of the header's width, before any cell over lines, such a quote is a character
        // (an inch mark, a nickname in quotes) whatever way the rest reads.
        if (r.quote_line != 0 &&
            (r.out_of_place_later || ((r.quote_in_plain || r.text_after_quote) && r.cells != m_header.width)))
            return quote_error(r.quote_line);
        // The same on one line, the closing quote at the start of a cell: a quote left open ran
        // to the opening quote of a later cell of its row.
        if (r.text_after_cell != 0) return quote_error(r.text_after_cell);
        // A record over lines with an RFC past the header's columns that its line read alone puts
        // elsewhere: a quote left open closed at a later row's quote, and took that row in.
        if (r.quote_line != 0 && rfc_moved_past_header(row_start)) return quote_error(r.quote_line);
        if (!is_rfc_like(m_rfc)) {
            bool moved = false;
            if (r.cells != m_header.width)
                scan_record(
                    row_start, cell, row_line, std::numeric_limits<uint64_t>::max(),
                    [&](size_t i, std::string_view raw, bool) { moved |= rfc_out_of_column(i, raw); },
                    cross_every_break);
            if (moved) return column_error(row_line);
            // A line of a row of other width than the header, or with a quote out of place, holds
            // an RFC in the RFC column once its quotes are read as plain characters, or anywhere
            // when a quote closed before more text: a quote on it opened or closed where it should
            // not, and took the RFC into another cell.
            if (r.cells != m_header.width || r.text_after_quote || r.quote_in_plain)
                for (size_t pos = row_start, n = row_line; pos < r.end; pos = after_line(pos), ++n)
                    if (plain_line_has_rfc(line_at(pos), r.text_after_quote)) return quote_error(n);
            // The RFC cell holds an RFC between its commas, or would be stored as an RFC holding a
            // comma or a line break: a quote before it was left open, and took in what follows.
            if (const uint64_t n = rfc_inside_its_cell(row_start, row_line, r); n != 0) return quote_error(n);
        }
        Status unopened = check_unopened(row_start, cell, row_line, r);
        if (!unopened) return unopened;
        if (const uint64_t n = inner_quote_line(row_start, row_line, r); n != 0) return inner_quote_error(n);
        // A quote out of place (one closed before more text, or one in a cell not quoted), and the
        // row would be stored under a text of no RFC's form: a quote opened or closed where it
        // should not, and moved the cells.
        if ((r.text_after_quote || r.quote_in_plain) && is_entry_rfc(m_rfc) && !is_rfc_like(m_rfc))
            return quote_error(row_line);
        return emit();
    }

    // Whether the record over lines read from `row_start` (its cells in m_spans) has an RFC past
    // the header's columns on its first line, or on a later one that, read as a row of its own,
    // puts it in another column counted from the cell the line starts in. A row with one more
    // column than its header that repeats its RFC there keeps it in that column.
    bool rfc_moved_past_header(size_t row_start) {
        size_t line_start = row_start;                  // the line of the cell looked at
        size_t next_lf = m_text.find('\n', row_start);  // the line feed after it
        size_t first = 0;                               // the cell that line starts in
        bool split = false;                             // m_after holds that line's cells read alone
        for (size_t i = m_header.width; i < m_spans.size(); ++i) {
            const std::string_view cell =
                clean_cell(m_text.substr(m_spans[i].begin, m_spans[i].end - m_spans[i].begin));
            if (!is_rfc_shaped(cell)) continue;
            for (; next_lf < m_spans[i].begin; next_lf = m_text.find('\n', line_start)) {
                line_start = next_lf + 1;
                split = false;
            }
            if (line_start == row_start) return true;
            if (!split) {
                while (first < i && m_spans[first].end < line_start) ++first;
                m_after.clear();
                split_csv_line(line_at(line_start), m_line_scratch,
                               [&](size_t, std::string_view raw) { m_after.emplace_back(clean_cell(raw)); });
                split = true;
            }
            if (i - first >= m_after.size() || m_after[i - first] != cell) return true;
        }
        return false;
    }

    // The line of a quoted cell whose quotes inside were not doubled, when reading them as
    // characters gives the header's width where the reading as written does not: the cell
    // closed at an inner quote and its rest moved the cells after it a column on (a row of more
    // cells than the header, with a later cell ending in a quote), or, closed at a line end right
    // after a doubled quote, ended its row short and left the lines after it as rows. A row may
    // end in blank cells past the header's width, as a spreadsheet writes an empty column
    // further right. Else 0.
    uint64_t inner_quote_line(size_t row_start, uint64_t row_line, const RecordRead& r) {
        const size_t width = m_header.width;
        auto cell_text = [&](size_t i) {
            return trim_white_space(m_text.substr(m_spans[i].begin, m_spans[i].end - m_spans[i].begin));
        };
        if ((r.text_after_quote || r.quote_in_plain) && r.cells > width) {
            // Cells a up to j read as one give the header's width; when the row holds more than
            // the header's width before its blank cells, with or without those.
            size_t filled = r.cells;  // the cells up to the last one that is not blank
            while (filled > width && cell_text(filled - 1).empty()) --filled;
            const size_t most = r.cells - width;
            const size_t least = filled > width ? filled - width : most;
            size_t seen = 0;  // cells 0 up to j - least, looked at in turn
            size_t a = npos;  // the last of those that opens with a quote
            for (size_t j = least; j < m_spans.size(); ++j) {
                for (; seen <= j - least; ++seen)
                    if (cell_text(seen).starts_with('"')) a = seen;
                const std::string_view raw = m_text.substr(m_spans[j].begin, m_spans[j].end - m_spans[j].begin);
                if (a != npos && j - a <= most && loose_quotes(raw) == Loose::Last)
                    return row_line + count_breaks(row_start, m_spans[a].begin);
            }
            return 0;
        }
        if (r.cells >= width || m_spans.empty()) return 0;
        const CellSpan& last = m_spans.back();
        const std::string_view raw = trim_white_space(m_text.substr(last.begin, last.end - last.begin));
        if (!raw.starts_with('"') || !raw.ends_with("\"\"\"") || raw.size() < 4) return 0;
        // The closing quote read as a character: the cell runs on to the next quote, which a
        // delimiter or a line end must follow.
        const size_t q = m_text.substr(0, row_start + kMaxListRowBytes).find('"', last.end);
        if (q == npos) return 0;
        const size_t after = m_text.find_first_not_of(" \t\r", q + 1);
        if (after != npos && m_text[after] != ',' && m_text[after] != '\n') return 0;
        size_t cells = r.cells;
        if (after != npos && m_text[after] == ',') {
            const size_t end = m_text.find('\n', after);
            split_csv_line(m_text.substr(after + 1, end == npos ? npos : end - after - 1), m_line_scratch,
                           [&](size_t, std::string_view) { ++cells; });
        }
        return cells == width ? row_line + count_breaks(row_start, last.begin) : 0;
    }

    // The line where the RFC cell of the record read from `row_start` (its cells in m_spans)
    // starts when a piece of it between commas reads as an RFC, or when it would be stored as an
    // RFC holding a comma or a line break; else 0.
    uint64_t rfc_inside_its_cell(size_t row_start, uint64_t row_line, const RecordRead& r) {
        const bool comma = m_cell[0].find(',') != npos;
        bool inside = comma && is_entry_rfc(m_rfc);
        for (std::string_view rest = m_cell[0]; comma && !inside;) {
            const size_t cut = rest.find(',');
            inside = is_rfc_like(clean_cell(rest.substr(0, cut)));
            if (cut == npos) break;
            rest.remove_prefix(cut + 1);
        }
        if (!inside && (r.quote_line == 0 || !is_entry_rfc(m_rfc))) return 0;
        if (m_header.rfc >= m_spans.size()) return 0;
        const CellSpan& at = m_spans[m_header.rfc];
        if (!inside && m_text.substr(at.begin, at.end - at.begin).find('\n') == npos) return 0;
        return row_line + count_breaks(row_start, at.begin);
    }

    // Whether `line`, split at every comma with its quotes as plain characters, has an RFC in the
    // RFC column, or in any column when `anywhere`.
    bool plain_line_has_rfc(std::string_view line, bool anywhere) const {
        for (size_t i = 0;; ++i) {
            size_t comma = line.find(',');
            if ((anywhere || i == m_header.rfc) && is_rfc_like(clean_cell(line.substr(0, comma)))) return true;
            if (comma == npos) return false;
            line.remove_prefix(comma + 1);
        }
    }

    // A record read lately, kept for a quote lost at the start of one of its cells: a cell over
    // lines that lost its opening quote is read as rows, up to the row whose cell closes it.
    struct Recent {
        bool entry = false;
        std::string cell[3];        // its RFC (upper-cased), situation and date as read
        size_t width = 0;           // its cells
        size_t open_from = 0;       // its first cell after its last quote outside pairs; `width` if none
        size_t open_pos = 0;        // where that cell starts
        bool out_of_place = false;  // it has text after a closing quote, or a quote in a cell not quoted
    };
    // Rows, and so lines, a lost opening quote is looked for over.
    static constexpr size_t kRecent = 16;

    const Recent& recent(size_t back) const { return m_recent[(m_recent_next + kRecent - 1 - back) % kRecent]; }

    // What the rows that a lost quote's reading takes in gave: their entries (no more than two
    // are told apart), and the RFCs among them.
    struct Taken {
        size_t entries = 0;
        const Recent* entry = nullptr;  // the one entry, when there is one
        size_t rfcs = 0;                // the different RFCs among them that read as RFCs
        const Recent* rfc = nullptr;    // an entry with the one of them, when there is one
        void add(const Recent& row) {
            if (!row.entry) return;
            ++entries;
            entry = &row;
            if (is_rfc_like(row.cell[0]) && !(rfc && rfc->cell[0] == row.cell[0])) {
                ++rfcs;
                rfc = &row;
            }
        }
    };

    // A cell whose last character is a quote outside pairs (as an inch mark, or a quoted cell that
    // lost its opening quote) closes, read the other way, a quoted cell that opened at the start
    // of an earlier cell of its row, or of a row up to kRecent rows before whose cells since hold
    // no quote. When such a reading keeps in the RFC column every RFC of the rows it takes in (a
    // row whose RFC column holds no RFC may be a piece of that cell) and gives other stored rows
    // or cells, the text reads both ways and one would lose or move a cell: refused naming the
    // line of the closing quote. Keeps the row, whose cells are in m_spans,
    // among the recent ones.
    Status check_unopened(size_t row_start, size_t cell, uint64_t row_line, const RecordRead& r) {
        Recent& now = m_recent[m_recent_next];
        m_recent_next = (m_recent_next + 1) % kRecent;
        m_recent_count = std::min(m_recent_count + 1, kRecent);
        now.entry = is_entry_rfc(m_rfc);
        now.cell[0] = m_rfc;
        now.cell[1] = m_cell[1];
        now.cell[2] = m_cell[2];
        now.width = r.cells;
        now.open_from = 0;
        now.open_pos = cell;
        now.out_of_place = r.text_after_quote || r.quote_in_plain;
        if (m_text.substr(row_start, r.end - row_start).find('"') == npos) return ok_status();

        m_values.clear();
        size_t lo = npos;   // the first cell of the row a lost quote may have opened at
        bool carry = true;  // no quote yet in the row: one lost in the rows before may close in it
        for (size_t j = 0; j < m_spans.size(); ++j) {
            const std::string_view raw = m_text.substr(m_spans[j].begin, m_spans[j].end - m_spans[j].begin);
            const Loose loose = loose_quotes(raw);
            if (loose == Loose::None) {
                if (lo == npos) lo = j;
                continue;
            }
            const std::string_view cell_text = trim_white_space(raw);
            const size_t at = static_cast<size_t>(cell_text.data() - m_text.data());
            // The quote that ends the cell, or the row's first quote when it opens a cell over lines
            // right before a delimiter or a line end.
            const bool last = loose == Loose::Last;
            const size_t quote = last ? at + cell_text.size() - 1 : at;
            const size_t next = m_text.find_first_not_of(" \t\r", at + 1);
            const bool over_lines = raw.find('\n') != npos;
            if (last || (carry && over_lines && cell_text[0] == '"' &&
                         (next == npos || m_text[next] == ',' || m_text[next] == '\n'))) {
                if (m_values.empty())
                    scan_record(
                        row_start, cell, row_line, std::numeric_limits<uint64_t>::max(),
                        [&](size_t, std::string_view value, bool) { m_values.emplace_back(clean_cell(value)); },
                        cross_every_break);
                // The cells after that quote: the row's, or its line's after it, read alone.
                m_after.clear();
                if (last) {
                    m_after_cells = {m_values.data() + j + 1, m_values.size() - j - 1};
                } else if (next != npos && m_text[next] == ',') {
                    const size_t end = m_text.find('\n', next);
                    split_csv_line(trim_white_space(m_text.substr(next + 1, end == npos ? npos : end - next - 1)),
                                   m_line_scratch,
                                   [&](size_t, std::string_view value) { m_after.emplace_back(clean_cell(value)); });
                }
                if (!last) m_after_cells = {m_after.data(), m_after.size()};
                if (lost_quote_reads_otherwise(lo, j, quote, carry, last))
                    return unopened_error(row_line + count_breaks(row_start, quote));
            }
            lo = npos;
            carry = false;
        }
        now.open_from = lo == npos ? now.width : lo;
        now.open_pos = lo == npos ? 0 : m_spans[lo].begin;
        return ok_status();
    }

    // Whether a quote lost at the start of a cell, from cell `lo` of the row being read (npos: none
    // of its cells) or, when `rows_before`, of the recent rows whose cells hold no quote since,
    // and closed at `quote` (the end of the row's cell `j` when `closing`, else the quote that
    // opens it; m_after_cells the cells after it) gives a reading that keeps the RFCs of the rows
    // it takes in in the RFC column and stores other cells than they do.
    bool lost_quote_reads_otherwise(size_t lo, size_t j, size_t quote, bool rows_before, bool closing) {
        Taken taken;
        taken.add(recent(0));
        // A quote that opens a cell over lines reads as closing only where a quote is out of place
        // in the rows it would end: else the text is well-formed CSV, read as it is written.
        bool out_of_place = closing || recent(0).out_of_place;
        // Rows all of the header's width keep their cells in their columns as written, unless the
        // other reading fills a situation or date they leave empty or gives one of the list's
        // situations where they give another: a quote that ends a cell there is a character (an
        // inch mark).
        bool moved = recent(0).width != m_header.width;
        if (lo != npos && closing)
            for (size_t i = lo; i < j; ++i)
                if (reads_otherwise(0, i, m_spans[i].begin, quote, taken, moved)) return true;
        if (!rows_before) return false;
        for (size_t back = 1; back < m_recent_count; ++back) {
            const Recent& row = recent(back);
            if (row.open_from >= row.width || quote - row.open_pos > kMaxListRowBytes) return false;
            taken.add(row);
            // Two RFCs: no reading through this row keeps both in the RFC column.
            if (taken.rfcs > 1) return false;
            out_of_place |= row.out_of_place;
            moved |= row.width != m_header.width;
            size_t open = row.open_pos;
            for (size_t i = row.open_from; out_of_place && i < row.width; ++i) {
                if (reads_otherwise(back, i, open, quote, taken, moved)) return true;
                open = m_text.find(',', open) + 1;
            }
            if (row.open_from > 0) return false;
        }
        return false;
    }

    // Whether the rows from the recent one `back` rows before (0: the row being read) to this one,
    // read with a quote lost at `open` (the start of that row's cell `i`) that closes at `quote`
    // (m_after_cells the cells after it), keep their RFC (`taken`) in the RFC column and give other
    // stored cells than they do; when not `moved` (the rows are of the header's width), a situation
    // or date where they give none, or one of the list's situations where they give another.
    bool reads_otherwise(size_t back, size_t i, size_t open, size_t quote, const Taken& taken, bool moved) {
        const long columns[3] = {static_cast<long>(m_header.rfc), m_header.situacion, m_header.fecha};
        std::string merged;
        std::string_view other[3];
        for (int slot = 0; slot < 3; ++slot) {
            const long c = columns[slot];
            if (c < 0) continue;
            const size_t at = static_cast<size_t>(c);
            if (at < i) {
                other[slot] = back == 0 ? m_values[at] : recent(back).cell[slot];
            } else if (at == i) {
                if (merged.empty())
                    for (size_t pos = open; pos < quote; ++pos) {
                        merged += m_text[pos];
                        if (m_text[pos] == '"') ++pos;  // a doubled quote stands for one
                    }
                other[slot] = clean_cell(merged);
            } else if (at - i - 1 < m_after_cells.size()) {
                other[slot] = m_after_cells[at - i - 1];
            }
        }
        // Upper-casing never makes a text shorter in characters.
        const std::string rfc = char_count(other[0]) <= 13 ? utf8_upper(other[0]) : std::string();
        const bool entry = is_entry_rfc(rfc);
        // A reading that would store a row under a text that is no RFC is no better one.
        if (entry && !is_rfc_like(rfc)) return false;
        if (taken.rfc && !(entry && rfc == taken.rfc->cell[0])) return false;
        if (taken.entries != 1) return moved && (taken.entries > 1 || entry);
        const Recent& was = *taken.entry;
        if (!moved) {
            const bool fills = (was.cell[1].empty() && !other[1].empty()) || (was.cell[2].empty() && !other[2].empty());
            if (!entry || !(fills || (!is_list_situation(was.cell[1]) && is_list_situation(other[1])))) return false;
        }
        return !(entry && rfc == was.cell[0] && other[1] == was.cell[1] && other[2] == was.cell[2]);
    }

    uint64_t count_breaks(size_t from, size_t to) const {
        return static_cast<uint64_t>(
            std::count(m_text.begin() + static_cast<long>(from), m_text.begin() + static_cast<long>(to), '\n'));
    }

    // Whether an entry before held `situacion`.
    bool is_list_situation(std::string_view situacion) const {
        return std::find(m_situations.begin(), m_situations.end(), situacion) != m_situations.end();
    }

    Status emit() {
        if (!is_entry_rfc(m_rfc)) return ok_status();
        // The list's situations, a handful of short texts; the last one matched first.
        if (m_header.situacion >= 0 && m_cell[1].size() <= kSituations &&
            (m_situations.empty() || m_situations.back() != m_cell[1]) && m_situations.size() < kSituations) {
            auto seen = std::find(m_situations.begin(), m_situations.end(), m_cell[1]);
            if (seen == m_situations.end())
                m_situations.emplace_back(m_cell[1]);
            else
                std::iter_swap(seen, m_situations.end() - 1);
        }
        return m_on_entry(ListEntry{m_rfc, m_cell[1], m_cell[2]});
    }

    std::string_view m_text;
    const std::function<Status(const ListEntry&)>& m_on_entry;
    size_t m_pos = 0;
    uint64_t m_newlines = 0;     // line feeds passed
    std::string_view m_cell[3];  // the row's RFC, situation and date cells
    std::string m_owned[3];      // their text when it is not a piece of the text
    std::string m_scratch;       // the cell being unquoted
    std::string m_line_scratch;  // the same, for a line read alone
    std::string m_rfc;
    unsigned m_taken = 0;       // lines of the record that read alone as rows with an RFC
    std::string m_taken_rfc;    // the first one's RFC
    uint64_t m_taken_line = 0;  // where the quote over the last one opened
    Recent m_recent[kRecent];   // the latest rows, a ring
    size_t m_recent_next = 0;
    size_t m_recent_count = 0;
    std::vector<CellSpan> m_spans;               // where the cells of the row being read lie
    std::vector<std::string> m_values;           // their text as read, when needed
    std::vector<std::string> m_after;            // cells of a line read alone: after a quote that may close
                                                 // a lost one, or a line of a record over lines
    std::span<const std::string> m_after_cells;  // the cells after that quote
    static constexpr size_t kSituations = 64;
    std::vector<std::string> m_situations;  // the situations of the entries so far
    Header m_header;
};

void append_windows_1252(std::string& out, unsigned char c) {
    if (c < 0x80)
        out += static_cast<char>(c);
    else if (c < 0xA0)
        append_utf8(out, kCp1252High[c - 0x80]);
    else
        append_utf8(out, c);
}

// Whether windows-1252 writes `cp`, above ASCII: what a list typed in either encoding holds.
bool in_windows_1252(uint32_t cp) {
    if (cp >= 0xA0 && cp <= 0xFF) return true;
    for (char16_t c : kCp1252High)
        if (c == cp && c > 0xFF) return true;
    return false;
}

uint32_t code_point(const unsigned char* s, size_t len) {
    uint32_t cp = s[0] & (0xFF >> (len + 1));
    for (size_t i = 1; i < len; ++i) cp = (cp << 6) | (s[i] & 0x3F);
    return cp;
}

// A line that is not UTF-8 as a whole: its UTF-8 sequences of characters that windows-1252 also
// writes stay (a spreadsheet may save a pasted UTF-8 "Ñ" beside its own windows-1252 ones), and
// every other byte is read as windows-1252. Two windows-1252 letters that happen to form UTF-8
// of another script ("É" and a closing quote, U+0254) stay windows-1252.
void append_mixed_line(std::string& out, std::string_view line) {
    const auto* p = reinterpret_cast<const unsigned char*>(line.data());
    for (size_t i = 0; i < line.size();) {
        if (p[i] >= 0x80) {
            size_t len = utf8_sequence_length(p + i, line.size() - i);
            if (len > 0 && in_windows_1252(code_point(p + i, len))) {
                out.append(line.substr(i, len));
                i += len;
                continue;
            }
        }
        append_windows_1252(out, p[i++]);
    }
}

}  // namespace

std::string decode_list_bytes(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    std::string_view all(bytes);
    for (size_t pos = 0; pos < all.size();) {
        size_t end = all.find('\n', pos);
        end = end == npos ? all.size() : end + 1;
        std::string_view line = all.substr(pos, end - pos);
        pos = end;
        if (is_valid_utf8(line)) {
            out.append(line);
            continue;
        }
        // A byte-order mark still marks the start, whatever the rest of the line.
        while (line.starts_with(kBom)) {
            out.append(kBom);
            line.remove_prefix(kBom.size());
        }
        append_mixed_line(out, line);
    }
    return out;
}
std::string fold_header_cell(std::string_view cell) {
    std::string up = utf8_upper(cell);
    std::string out;
    out.reserve(up.size());
    for (size_t i = 0; i < up.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(up[i]);
        if (c == 0xC3 && i + 1 < up.size()) {
            // U+00C0..U+00DD: the accented capitals of Latin-1.
            unsigned char d = static_cast<unsigned char>(up[i + 1]);
            static constexpr char kBase[] = "AAAAAAACEEEEIIIIDNOOOOO*OUUUUY";
            if (d >= 0x80 && d <= 0x9D && kBase[d - 0x80] != '*') {
                out += kBase[d - 0x80];
                ++i;
                continue;
            }
        }
        // Combining diacritical marks, U+0300..U+036F, as a decomposed "Ó" carries them.
        if ((c == 0xCC && i + 1 < up.size()) ||
            (c == 0xCD && i + 1 < up.size() && static_cast<unsigned char>(up[i + 1]) <= 0xAF)) {
            ++i;
            continue;
        }
        out += static_cast<char>(c);
    }
    return out;
}

bool is_rfc_shaped(std::string_view cell) { return rfc_tail(cell, rfc_letters_and_digits(cell, false), 3); }

Result<ListReading> read_list_entries(std::string_view text, const std::function<Status(const ListEntry&)>& on_entry) {
    return Reader(text, on_entry).run();
}

}  // namespace dorvex
