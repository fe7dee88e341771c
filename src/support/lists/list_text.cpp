#include "support/lists/list_text.h"

#include <cstdint>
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

// The header's column indexes, once found.
struct Header {
    bool found = false;
    size_t rfc = 0;
    long situacion = -1;
    long fecha = -1;
};

bool is_rfc_cell(std::string_view cell) {
    if (cell.size() != 3) return false;
    auto up = [](char c) { return static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c); };
    return up(cell[0]) == 'R' && up(cell[1]) == 'F' && up(cell[2]) == 'C';
}

// Looks for the header among `cells`; fills `h` when this line is it.
void try_header(const std::vector<std::string>& cells, size_t count, Header& h) {
    for (size_t i = 0; i < count; ++i) {
        if (!is_rfc_cell(cells[i])) continue;
        h.found = true;
        h.rfc = i;
        break;
    }
    if (!h.found) return;
    for (size_t i = 0; i < count; ++i) {
        std::string key = fold_header_cell(cells[i]);
        if (key.find("SITUACION") != std::string::npos || key.find("SUPUESTO") != std::string::npos)
            h.situacion = static_cast<long>(i);
        if (h.fecha < 0 && key.find("FECHA") != std::string::npos) h.fecha = static_cast<long>(i);
    }
}

size_t char_count(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

class Reader {
public:
    Reader(std::string_view text, const std::function<Status(const ListEntry&)>& on_entry)
        : m_text(text), m_on_entry(on_entry), m_pipe(text.find('|') != std::string_view::npos) {}

    Result<bool> run() {
        while (m_pos < m_text.size()) {
            size_t record_start = m_pos;
            if (!(m_pipe ? next_pipe_line() : next_csv_record())) {
                size_t line = 1;
                for (size_t i = 0; i < record_start; ++i) line += m_text[i] == '\n';
                return fail("El archivo tiene un campo entre comillas sin cerrar (línea " + std::to_string(line) + ")");
            }
            if (m_count == 0) continue;
            if (auto s = take(); !s) return s.take_error();
        }
        return m_header.found;
    }

private:
    std::string& cell_slot() {
        if (m_count == m_cells.size()) m_cells.emplace_back();
        std::string& c = m_cells[m_count++];
        c.clear();
        return c;
    }

    // The "|" form: one line, split at every "|".
    bool next_pipe_line() {
        m_count = 0;
        size_t end = m_text.find('\n', m_pos);
        if (end == std::string_view::npos) end = m_text.size();
        std::string_view line = m_text.substr(m_pos, end - m_pos);
        m_pos = end < m_text.size() ? end + 1 : end;
        line = trim_white_space(line);
        while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
        if (line.empty()) return true;
        for (;;) {
            size_t bar = line.find('|');
            std::string_view cell = trim_white_space(line.substr(0, bar));
            while (cell.starts_with('"')) cell.remove_prefix(1);
            while (cell.ends_with('"')) cell.remove_suffix(1);
            cell_slot().assign(cell);
            if (bar == std::string_view::npos) break;
            line.remove_prefix(bar + 1);
        }
        return true;
    }

    // The comma form: one CSV record, which may span lines inside quotes. False when a quoted
    // field is never closed.
    bool next_csv_record() {
        m_count = 0;
        const std::string_view t = m_text;
        size_t line_end = t.find('\n', m_pos);
        if (line_end == std::string_view::npos) line_end = t.size();
        std::string_view rest = t.substr(m_pos, line_end - m_pos);
        std::string_view line = trim_white_space(rest);
        while (line.starts_with(kBom)) line.remove_prefix(kBom.size());
        if (line.empty()) {
            m_pos = line_end < t.size() ? line_end + 1 : line_end;
            return true;
        }
        size_t i = m_pos + static_cast<size_t>(line.data() - rest.data());
        for (;;) {
            std::string& cell = cell_slot();
            size_t j = i;
            while (j < t.size() && (t[j] == ' ' || t[j] == '\t')) ++j;
            if (j < t.size() && t[j] == '"') {
                size_t k = j + 1;
                for (;;) {
                    size_t q = t.find('"', k);
                    if (q == std::string_view::npos) return false;
                    cell.append(t.substr(k, q - k));
                    if (q + 1 < t.size() && t[q + 1] == '"') {
                        cell += '"';
                        k = q + 2;
                        continue;
                    }
                    k = q + 1;
                    break;
                }
                // Text after the closing quote is kept, as lenient readers do.
                size_t e = t.find_first_of(",\n", k);
                if (e == std::string_view::npos) e = t.size();
                cell.append(t.substr(k, e - k));
                i = e;
                std::string_view trimmed = trim_white_space(cell);
                if (trimmed.size() != cell.size()) cell = std::string(trimmed);
            } else {
                size_t e = t.find_first_of(",\n", i);
                if (e == std::string_view::npos) e = t.size();
                cell.assign(trim_white_space(t.substr(i, e - i)));
                i = e;
            }
            if (i >= t.size()) {
                m_pos = t.size();
                return true;
            }
            if (t[i] == '\n') {
                m_pos = i + 1;
                return true;
            }
            ++i;  // the comma
        }
    }

    // Takes the current line as a header candidate or an entry.
    Status take() {
        if (!m_header.found) {
            try_header(m_cells, m_count, m_header);
            return ok_status();
        }
        std::string_view rfc_cell =
            m_header.rfc < m_count ? std::string_view(m_cells[m_header.rfc]) : std::string_view();
        m_rfc = utf8_upper(rfc_cell);
        // Counted in characters: an individual's RFC with an Ñ is 13 characters but 14 bytes.
        size_t n = char_count(m_rfc);
        if (n < 10 || n > 13) return ok_status();
        auto column = [&](long col) {
            return col >= 0 && static_cast<size_t>(col) < m_count ? std::string_view(m_cells[static_cast<size_t>(col)])
                                                                  : std::string_view();
        };
        return m_on_entry(ListEntry{m_rfc, column(m_header.situacion), column(m_header.fecha)});
    }

    std::string_view m_text;
    const std::function<Status(const ListEntry&)>& m_on_entry;
    bool m_pipe;
    size_t m_pos = 0;
    std::vector<std::string> m_cells;  // reused from line to line
    size_t m_count = 0;                // cells of the current line
    std::string m_rfc;
    Header m_header;
};

}  // namespace

std::string decode_list_bytes(std::string bytes) {
    if (is_valid_utf8(bytes)) return bytes;
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (unsigned char c : bytes) {
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0xA0)
            append_utf8(out, kCp1252High[c - 0x80]);
        else
            append_utf8(out, c);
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

Result<bool> read_list_entries(std::string_view text, const std::function<Status(const ListEntry&)>& on_entry) {
    return Reader(text, on_entry).run();
}

}  // namespace dorvex
