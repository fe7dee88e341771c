// The SAT's taxpayer-list texts: decoding their bytes, and reading their entries. A list is
// comma-separated (read as CSV: quoted fields may hold commas, doubled quotes and line breaks) or
// pipe-separated (split at every "|"), with title lines before a header line that holds an "RFC"
// cell; each later line with an RFC of 10 to 13 characters is an entry.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "support/result.h"

namespace dorvex {

// `bytes` as UTF-8 text: valid UTF-8 stays as it is; anything else is read as windows-1252, in
// which every byte stands for a character (the five it leaves undefined become the C1 controls
// of the same value), so nothing is dropped.
std::string decode_list_bytes(std::string bytes);

// One entry of a list: the RFC trimmed and upper-cased, the situation and date cells trimmed
// (empty when the header has no such column or the line is short). Views into the reader's
// buffers, valid during the callback only.
struct ListEntry {
    std::string_view rfc;
    std::string_view situacion;
    std::string_view fecha_pub;
};

// Reads the entries of `text` in order and hands each to `on_entry`, stopping at its first
// failure, which is answered as it is. The delimiter is "|" when the text holds one anywhere,
// else ",". Lines are trimmed, lose their leading byte-order marks, and empty ones are skipped;
// cells are trimmed; in the "|" form every double quote at a cell's start and end is dropped.
// The header is the first line with a cell equal to "RFC" (any case); in it, with case and
// accents ignored, the situation column is the last cell that contains "SITUACION" or
// "SUPUESTO" and the date column the first that contains "FECHA". Answers whether a header was
// found. Fails with "El archivo tiene un campo entre comillas sin cerrar (línea {n})" when a
// quoted field runs to the end of the text.
Result<bool> read_list_entries(std::string_view text, const std::function<Status(const ListEntry&)>& on_entry);

// The header test of one cell: upper-cased, without accents (ÁÉÍÓÚÜÑ and combining marks
// fold to their base letter). Exposed for tests.
std::string fold_header_cell(std::string_view cell);

}  // namespace dorvex
