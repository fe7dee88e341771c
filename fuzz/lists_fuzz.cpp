// The taxpayer-list reader. Half the inputs are read as they come: whatever the bytes, decoding
// and reading hold no more than a small multiple of the input, and every entry has an RFC of 10
// to 13 characters. The other half describe a valid list (delimiter, layout, header cells
// wrapped over lines, encodings mixed within a row, quoted cells with commas, quotes and line
// breaks, blank lines, skipped rows, RFCs of no RFC's form, names that start with an RFC, lines
// ending in a comma), which is written out and read back: the reader must give exactly the rows
// that were written, none lost, moved or invented. Some of those lists have one quote damaged in
// a row: a quote left open (put before a cell, or a quoted cell's closing quote taken away), or a
// quoted cell's opening quote taken away or doubled. Then the reader refuses the text naming that
// row's line or a later one, or gives every written row with its RFC and no other, each as
// written or as RFC 4180 reads it where the damage left well-formed CSV (a quote turned round
// that took cells of rows without an RFC into a cell).
#include <sanitizer/allocator_interface.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "support/lists/list_text.h"
#include "support/text/text.h"
#include "support/text/utf8_text.h"

namespace {

void check(bool condition) {
    if (!condition) std::abort();
}

// Heap bytes held while `g_on`, and their peak.
std::atomic<bool> g_on{false};
std::atomic<size_t> g_live{0};
std::atomic<size_t> g_peak{0};

void on_malloc(const volatile void*, size_t size) {
    if (!g_on.load(std::memory_order_relaxed)) return;
    size_t live = g_live.fetch_add(size, std::memory_order_relaxed) + size;
    size_t peak = g_peak.load(std::memory_order_relaxed);
    while (live > peak && !g_peak.compare_exchange_weak(peak, live, std::memory_order_relaxed)) {
    }
}

void on_free(const volatile void* p) {
    if (!g_on.load(std::memory_order_relaxed) || !p) return;
    size_t size = __sanitizer_get_allocated_size(const_cast<const void*>(p));
    size_t live = g_live.load(std::memory_order_relaxed);
    // A block from before the measure began: what it frees was never counted.
    while (!g_live.compare_exchange_weak(live, live > size ? live - size : 0, std::memory_order_relaxed)) {
    }
}

template <class F>
size_t peak_of(F&& f) {
    g_live = 0;
    g_peak = 0;
    g_on = true;
    f();
    g_on = false;
    return g_peak;
}

struct Row {
    std::string rfc, situacion, fecha;
    bool operator==(const Row&) const = default;
};

struct Input {
    const uint8_t* p;
    size_t n;
    bool empty() const { return n == 0; }
    uint8_t next() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
};

size_t chars(std::string_view s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

// The read-as-it-comes half.
void read_raw(std::string_view bytes) {
    std::string text;
    size_t decode_peak = peak_of([&] { text = dorvex::decode_list_bytes(std::string(bytes)); });
    check(dorvex::is_valid_utf8(text));
    // Up to three bytes per byte, grown by doubling, beside the bytes themselves.
    check(decode_peak <= 8 * bytes.size() + 4096);
    size_t read_peak = peak_of([&] {
        auto r = dorvex::read_list_entries(text, [&](const dorvex::ListEntry& e) {
            size_t n = chars(e.rfc);
            check(n >= 10 && n <= 13);
            check(dorvex::is_valid_utf8(e.rfc) && dorvex::is_valid_utf8(e.situacion) &&
                  dorvex::is_valid_utf8(e.fecha_pub));
            return dorvex::ok_status();
        });
        (void)r;
    });
    check(read_peak <= 4 * text.size() + 65536);
}

// Letters of names and RFCs, as UTF-8; the non-ASCII ones also have a windows-1252 byte.
struct Letter {
    const char* utf8;
    char cp1252;
};
constexpr Letter kNameLetters[] = {{"A", 'A'},           {"b", 'b'},           {" ", ' '},   {",", ','},
                                   {"\"", '"'},          {".", '.'},           {"|", '|'},   {"\xC3\xA9", '\xE9'},
                                   {"\xC3\x91", '\xD1'}, {"\xC3\xB1", '\xF1'}, {"\n", '\n'}, {"&", '&'}};
// "?" as a lossy export writes a letter it could not: an RFC of no RFC's form.
constexpr Letter kRfcLetters[] = {{"A", 'A'},           {"z", 'z'},           {"X", 'X'}, {"&", '&'},
                                  {"\xC3\x91", '\xD1'}, {"\xC3\xB1", '\xF1'}, {"?", '?'}};

struct Layout {
    std::vector<const char*> header;
    const char* roles;  // per column: R the RFC, N a name, S the situation, F the date, X a number
};
const Layout kLayouts[] = {
    {{"RFC", "NOMBRE", "SITUACION", "FECHA"}, "RNSF"},
    {{"No", "RFC", "Nombre del Contribuyente", "Situaci\xC3\xB3n del contribuyente", "Fecha de publicaci\xC3\xB3n"},
     "XRNSF"},
    {{"RFC", "RAZ\xC3\x93N SOCIAL", "TIPO PERSONA", "SUPUESTO", "FECHAS DE PRIMERA PUBLICACION", "ENTIDAD"}, "RNXSFX"},
    {{"rfc", "SITUACION"}, "RS"},
    // A user's own layouts, the name before the RFC.
    {{"RAZ\xC3\x93N SOCIAL", "RFC", "SITUACI\xC3\x93N DEL CONTRIBUYENTE", "FECHA DE PUBLICACION"}, "NRSF"},
    {{"No", "Nombre", "Apellidos", "RFC", "Supuesto"}, "XNNRS"},
};
constexpr size_t kLayoutCount = sizeof kLayouts / sizeof kLayouts[0];

std::string upper_rfc(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] >= 'a' && s[i] <= 'z')
            out += static_cast<char>(s[i] - 32);
        else if (s.compare(i, 2, "\xC3\xB1") == 0)
            out += "\xC3\x91", ++i;
        else
            out += s[i];
    }
    return out;
}

// One cell written for `pipe` or CSV; `quote` asks for quotes where CSV does not need them.
std::string cell_text(const std::string& value, bool pipe, bool quote) {
    if (pipe) return value;
    if (!quote && value.find_first_of(",\"\n") == std::string::npos) return value;
    std::string out = "\"";
    for (char c : value) {
        if (c == '"') out += '"';
        out += c;
    }
    return out + '"';
}

// Re-encodes the non-ASCII letters of `line` in windows-1252 (only those of the tables occur).
std::string to_cp1252(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(line[i]);
        if (c < 0x80) {
            out += line[i];
            continue;
        }
        // Two-byte sequences U+0080..U+00FF map to their code point.
        unsigned char d = static_cast<unsigned char>(line[i + 1]);
        out += static_cast<char>(((c & 0x1F) << 6) | (d & 0x3F));
        ++i;
    }
    return out;
}

// Writes a cell's line breaks as the file's.
std::string with_eol(const std::string& s, std::string_view eol) {
    if (eol == "\n") return s;
    std::string out;
    for (char c : s) out += c == '\n' ? std::string(eol) : std::string(1, c);
    return out;
}

// One quote of `cell` as written damaged: a quote left open (put before an unquoted cell, or the
// closing quote of a quoted one taken away), or the opening quote of a quoted one taken away or
// doubled.
std::string damage_quote(const std::string& cell, uint8_t kind) {
    if (!cell.starts_with('"')) return '"' + cell;
    if (kind % 3 == 0) return cell.substr(0, cell.size() - 1);
    return kind % 3 == 1 ? cell.substr(1) : '"' + cell;
}

// The rows that CSV reading gives in `text` after its first `skip` records (the titles and the
// header), stored as the reader stores them (cells trimmed and without their outer quotes, the
// RFC upper-cased, blank lines no rows), each marked as well-formed by RFC 4180 or not: a
// quoted field whose closing quote has more text after it, kept as lenient readers keep it, or
// an unquoted field that holds a quote. False for a quoted field that never closes.
struct ReadRow {
    Row row;
    bool well_formed;
};
bool csv_rows(std::string_view text, size_t skip, const Layout& layout, std::vector<ReadRow>& rows) {
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    auto column = [&](char role) {
        const size_t at = std::string_view(layout.roles).find(role);
        return at == std::string_view::npos ? -1L : static_cast<long>(at);
    };
    const long columns[3] = {column('R'), column('S'), column('F')};
    auto clean = [](std::string_view cell) {
        cell = dorvex::trim_white_space(cell);
        while (cell.starts_with('"')) cell.remove_prefix(1);
        while (cell.ends_with('"')) cell.remove_suffix(1);
        return std::string(cell);
    };
    size_t pos = 0;
    for (size_t record = 0; pos < text.size(); ++record) {
        std::vector<std::string> fields;
        bool well_formed = true;
        for (bool more = true; more;) {
            std::string field;
            if (pos < text.size() && text[pos] == '"') {
                for (++pos;; ++pos) {
                    if (pos >= text.size()) return false;
                    if (text[pos] != '"') {
                        field += text[pos];
                    } else if (pos + 1 < text.size() && text[pos + 1] == '"') {
                        field += '"';
                        ++pos;
                    } else {
                        break;
                    }
                }
                ++pos;
                const size_t end = std::min(text.find_first_of(",\n", pos), text.size());
                if (!dorvex::trim_white_space(text.substr(pos, end - pos)).empty()) well_formed = false;
                field += text.substr(pos, end - pos);
                pos = end;
            } else {
                const size_t end = std::min(text.find_first_of(",\n", pos), text.size());
                field = text.substr(pos, end - pos);
                if (field.find('"') != std::string::npos) well_formed = false;
                pos = end;
            }
            fields.push_back(std::move(field));
            more = pos < text.size() && text[pos] == ',';
            ++pos;
        }
        if (record < skip || (fields.size() == 1 && dorvex::trim_white_space(fields[0]).empty())) continue;
        Row row;
        std::string* cells[3] = {&row.rfc, &row.situacion, &row.fecha};
        for (int slot = 0; slot < 3; ++slot)
            if (columns[slot] >= 0 && static_cast<size_t>(columns[slot]) < fields.size())
                *cells[slot] = clean(fields[static_cast<size_t>(columns[slot])]);
        row.rfc = dorvex::utf8_upper(row.rfc);
        if (chars(row.rfc) >= 10 && chars(row.rfc) <= 13) rows.push_back({std::move(row), well_formed});
    }
    return true;
}

void read_generated(Input in) {
    const uint8_t flags = in.next();
    const bool pipe = flags & 1;
    const char* eol = flags & 2 ? "\r\n" : "\n";
    const bool bom = flags & 16;
    // Every line ending in a comma, the header's too, as a spreadsheet writes an empty column
    // further right.
    const bool trailing = !pipe && (flags & 4);
    const int titles = (flags >> 5) % 3;
    const uint8_t more = in.next();
    const Layout& layout = kLayouts[more % kLayoutCount];
    // A pipe list has no quoting: neither wrapped cells nor quotes left open.
    const bool wrap = !pipe && (more & 16);
    const bool damage = !pipe && (more & 32);

    std::string text;
    if (bom) text += "\xEF\xBB\xBF";
    for (int i = 0; i < titles; ++i) text += std::string(i ? "Actualizado al 1 de enero, 2024" : "LISTADO") + eol;
    const char* delim = pipe ? "|" : ",";
    std::string header;
    for (size_t i = 0; i < layout.header.size(); ++i) {
        std::string cell = layout.header[i];
        // As a spreadsheet writes a header cell wrapped at its first blank.
        if (size_t blank = cell.find(' '); wrap && blank != std::string::npos)
            cell = '"' + cell.substr(0, blank) + eol + cell.substr(blank + 1) + '"';
        header += (i ? delim : "") + cell;
    }
    if (trailing) header += ',';
    text += (flags & 128 ? to_cp1252(header) : header) + eol;

    std::vector<Row> want;
    bool damaged = false;
    size_t damaged_first_line = 0;  // its first line
    for (unsigned index = 0; !in.empty(); ++index) {
        const uint8_t shape = in.next();
        if (shape % 11 == 0) {
            text += shape & 16 ? "  " : "";
            text += eol;  // a blank line
            continue;
        }
        // The RFC: 3 or 4 letters, six digits, three more; or a length the reader skips.
        std::string rfc;
        const uint8_t r = in.next();
        int letters = 3 + (r & 1);
        for (int i = 0; i < letters; ++i) rfc += kRfcLetters[(in.next() >> 2) % 7].utf8;
        for (int i = 0; i < 6; ++i) rfc += static_cast<char>('0' + (index + i * r) % 10);
        if ((r >> 2) % 7 != 3) rfc += (r & 2) ? "A1B" : "x9z";  // else an individual's without its last three
        if ((r >> 2) % 7 == 0) rfc = rfc.substr(0, 9);          // too short
        if ((r >> 2) % 7 == 1) rfc += "QQ";                     // too long
        if ((r >> 2) % 7 == 2) rfc.clear();
        std::string name;
        for (int n = in.next() % 12; n > 0; --n) {
            const Letter& l = kNameLetters[in.next() % 12];
            // A pipe list has no quoting: its names hold no delimiter, quote or line break.
            if (pipe && (l.cp1252 == '|' || l.cp1252 == '"' || l.cp1252 == '\n')) continue;
            name += l.utf8;
        }
        while (!name.empty() && (name.front() == ' ' || name.front() == '\n')) name.erase(0, 1);
        // A name that starts with an RFC and a comma, as some firms are named.
        if (r & 128) name = "TTQ741114HYH, " + name;
        static const char* kSituaciones[] = {"Definitivo", "Presunto", "FIRMES", "Sentencia, firme", ""};
        std::string situacion = kSituaciones[(shape >> 1) % 5];
        if (pipe && situacion.find(',') != std::string::npos) situacion = "Desvirtuado";
        std::string fecha = shape & 64 ? "" : "0" + std::to_string(1 + shape % 9) + "/02/2020";
        const bool quote = shape & 128;
        // Bits 0-1: the row in UTF-8, in windows-1252, or mixed (the RFC in UTF-8, the rest in
        // windows-1252); bit 2: a quote is damaged in cell `hurt >> 3`, once in the text, as the
        // next byte tells.
        const uint8_t hurt = in.next();
        const bool hurt_here = damage && !damaged && (hurt & 4);
        const uint8_t kind = hurt_here ? in.next() : 0;

        std::string line;
        for (size_t i = 0; i < layout.header.size(); ++i) {
            const char role = layout.roles[i];
            std::string value = role == 'R'   ? rfc
                                : role == 'N' ? name
                                : role == 'S' ? situacion
                                : role == 'F' ? fecha
                                              : std::to_string(index);
            std::string cell = cell_text(value, pipe, quote);
            if (hurt_here && i == (hurt >> 3) % layout.header.size()) cell = damage_quote(cell, kind);
            cell = with_eol(cell, eol);
            if ((hurt & 3) == 3 && role != 'R') cell = to_cp1252(cell);
            line += (i ? delim : "") + cell;
        }
        if (trailing) line += ',';
        const size_t first_line = static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
        text += ((hurt & 3) == 2 ? to_cp1252(line) : line) + eol;
        const bool has_date = std::string_view(layout.roles).find('F') != std::string_view::npos;
        const bool entry = chars(rfc) >= 10 && chars(rfc) <= 13;
        if (hurt_here) {
            damaged = true;
            damaged_first_line = first_line;
        }
        if (entry) want.push_back({upper_rfc(rfc), situacion, has_date ? fecha : ""});
    }

    std::string decoded = dorvex::decode_list_bytes(text);
    std::vector<Row> got;
    auto r = dorvex::read_list_entries(decoded, [&](const dorvex::ListEntry& e) {
        got.push_back({std::string(e.rfc), std::string(e.situacion), std::string(e.fecha_pub)});
        return dorvex::ok_status();
    });
    if (!damaged) {
        check(static_cast<bool>(r));
        check(r->header);
        check(got == want);
        return;
    }
    if (!r) {
        // Refused for its quotes or its RFC out of its column, naming the damaged row's line or
        // a later one: a quote that the damage turned round may be seen rows later.
        const std::string& e = r.error();
        check(e.ends_with("; corrige esa línea o descarga el archivo de nuevo."));
        const size_t at = e.find("(línea ");
        check(at != std::string::npos);
        const size_t named = std::strtoul(e.c_str() + at + 8, nullptr, 10);
        check(named >= damaged_first_line);
        return;
    }
    // Else the damage left a text read as CSV reads it: every written row with its RFC, none
    // invented, and a row that is not as written only where RFC 4180 reads it so (a quote that
    // the damage turned round took other rows' cells without an RFC into a cell of it).
    check(r->header);
    std::vector<ReadRow> csv;
    check(csv_rows(decoded, static_cast<size_t>(titles) + 1, layout, csv));
    check(got.size() == want.size() && csv.size() == got.size());
    for (size_t i = 0; i < got.size(); ++i) {
        check(got[i] == csv[i].row);
        check(got[i].rfc == want[i].rfc);
        check(got[i] == want[i] || csv[i].well_formed);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    __sanitizer_install_malloc_and_free_hooks(on_malloc, on_free);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if (data[0] & 1)
        read_raw(std::string_view(reinterpret_cast<const char*>(data + 1), size - 1));
    else
        read_generated(Input{data + 1, size - 1});
    return 0;
}
