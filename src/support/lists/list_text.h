// The SAT's taxpayer-list texts: decoding their bytes, and reading their entries. A list is
// comma-separated (read as CSV: quoted fields may hold commas, doubled quotes and line breaks) or
// pipe-separated (split at every "|"), with title lines before a header line that holds an "RFC"
// cell; each later line with an RFC of 10 to 13 characters is an entry.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// What one row (a line, or a CSV record over several lines) may hold. The SAT's lists have fewer
// than a dozen columns and rows of a few hundred bytes.
inline constexpr size_t kMaxListRowCells = 1024;
inline constexpr size_t kMaxListRowBytes = 1024 * 1024;

// `bytes` as UTF-8 text, line by line: a line that is valid UTF-8 stays as it is; in any other,
// the UTF-8 sequences of characters that windows-1252 also writes stay, and every other byte is
// read as windows-1252, in which every byte stands for a character (the five it leaves undefined
// become the C1 controls of the same value), so nothing is dropped.
std::string decode_list_bytes(std::string bytes);

// One entry of a list: the RFC trimmed and upper-cased, the situation and date cells trimmed
// (empty when the header has no such column or the line is short). Views into the reader's
// buffers, valid during the callback only.
struct ListEntry {
    std::string_view rfc;
    std::string_view situacion;
    std::string_view fecha_pub;
};

struct ListReading {
    bool header = false;  // a header line was found
    uint64_t lines = 0;   // lines in the text
};

// Reads the entries of `text` in order and hands each to `on_entry`, stopping at its first
// failure, which is answered as it is. The header is the first line with a cell equal to "RFC"
// (any case), split at "|" when that gives such a cell, else as CSV, a record whose quoted cells
// may wrap over a few lines (read as a line alone when the lines it would take in hold an RFC);
// its delimiter holds for the rest of the text. Lines are trimmed, lose their leading
// byte-order marks, and empty ones are skipped; cells are trimmed and lose every double quote
// at their start and end. In the header, with case and accents ignored, the situation column
// is the last cell that contains "SITUACION" or "SUPUESTO" and the date column the first that
// contains "FECHA". CSV rows are read as RFC 4180 reads them, a quote in a cell not quoted kept
// as a character and text after a closing quote kept in the cell; well-formed CSV is stored row
// for row. Below, "an RFC" is a text that reads as one (three or four letters, any letter or a
// "?", six digits and up to three letters or digits). Holds no more than a small multiple of
// the longest row, the stored cells of the last 16 rows and up to 64 situations of up to 64
// bytes (the list's situations so far). Fails when the text reads in two
// ways and the reading as written loses, moves or invents a row's cells:
//   "El archivo tiene un campo entre comillas sin cerrar (línea {n}); corrige esa línea o
//    descarga el archivo de nuevo." (n: the line where the quote opened, or the row's line)
//     a quoted field that runs to the end of the text; a record over lines that takes in rows:
//     a line of it read as a row of its own (quotes honoured within it) holds an RFC in the RFC
//     column, or one that a closing quote lost after an earlier piece of the cell over lines
//     would put there, two such lines do, or one holds another RFC than the record's; a record
//     over lines with another quote out of place (text after a closing quote, a quote in a cell
//     not quoted) on a line it takes in, or on its first line in a row of another width than the
//     header, or with an RFC of the form of is_rfc_shaped past the header's columns on its first
//     line or on a later one that, read alone, puts it in another column; a closing quote that
//     stands at the start of a cell with more text after it; a row whose RFC column
//     holds no RFC while a line of it, its quotes read as plain characters, has one in the RFC
//     column (the row of another width than the header, or with a quote out of place) or
//     anywhere (text after a closing quote), or while its RFC cell holds one between commas or
//     would be stored holding a comma or a line break; a row with a quote out of place that
//     would be stored under a text that is no RFC
//   "El archivo tiene una fila con el RFC fuera de su columna (línea {n}); corrige esa línea o
//    descarga el archivo de nuevo."
//     a row of another width than the header whose RFC column holds no RFC while another of
//     its cells holds one (the row read as it is read, quotes honoured)
//   "El archivo tiene un campo con comillas de cierre sin las de apertura (línea {n}); corrige
//    esa línea o descarga el archivo de nuevo." (n: the line of that quote)
//     a cell whose last character is a quote outside doubled pairs, when reading that quote as
//     the end of a quoted cell opened at the start of an earlier cell of its row, or of a row
//     up to 16 rows before with no quote between, keeps the RFC of every row it takes in in the
//     RFC column and stores other rows or cells (where those rows are all of the header's width,
//     only when it fills a situation or date they leave empty, or gives a situation an earlier
//     entry held where they store another); the same for a row's
//     first quote that opens a cell over lines right before a delimiter, when a quote is out of
//     place in the rows that reading takes in; or that quote, read as closing a cell opened at
//     an earlier cell of its line, puts another RFC in the RFC column
//   "El archivo tiene un campo entre comillas con comillas internas sin duplicar (línea {n});
//    corrige esa línea o descarga el archivo de nuevo." (n: the line where that cell opened)
//     a row with a quote out of place and more cells than the header, where a quoted cell and
//     the later cell that ends in a quote read as one give the header's width; a row of fewer
//     cells than the header whose last cell closes at a line end right after a doubled quote,
//     where that quote read as a character runs the cell to a later quote that ends a cell and
//     gives the header's width
//   a row of more than kMaxListRowCells cells
//     "El archivo tiene una fila con más de 1024 columnas (línea {n}); revisa que sea una
//      lista del SAT."
//   a row of more than kMaxListRowBytes bytes
//     "El archivo tiene una fila de más de 1 MiB (línea {n}); revisa que sea una lista del SAT."
// A pipe-separated row is refused only for its RFC out of its column, or for its size.
Result<ListReading> read_list_entries(std::string_view text, const std::function<Status(const ListEntry&)>& on_entry);

// The header test of one cell: upper-cased, without accents (ÁÉÍÓÚÜÑ and combining marks
// fold to their base letter). Exposed for tests.
std::string fold_header_cell(std::string_view cell);

// Whether `cell` has the form of an RFC: three or four letters (A-Z, Ñ, &, any case), six
// digits and three letters or digits. Exposed for tests.
bool is_rfc_shaped(std::string_view cell);

}  // namespace dorvex
