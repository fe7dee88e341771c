// Hand-made copies of the SAT's two list layouts as the SAT publishes them: windows-1252 bytes,
// CRLF line ends, commas, quoted fields holding commas, doubled quotes and line breaks. Each
// comes with the rows that storing it must leave in `lista_negra`.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace dorvex::testing {

// UTF-8 text of Latin-1 characters as windows-1252 bytes (every character below U+0100 is the
// byte of the same value there), with each "\n" written as CRLF.
inline std::string cp1252_crlf(std::string_view utf8) {
    std::string out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(utf8[i]);
        if (c == '\n') {
            out += "\r\n";
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // Two-byte sequences only (U+0080..U+00FF).
            unsigned char d = static_cast<unsigned char>(utf8[++i]);
            out += static_cast<char>(((c & 0x1F) << 6) | (d & 0x3F));
        }
    }
    return out;
}

// rfc | situacion | fecha_pub, as stored.
using StoredRow = std::vector<std::string>;

// An Art. 69 list (Firmes): a quoted name with a comma, one with a line break and doubled quotes,
// a 13-character RFC with "Ñ", an RFC with "&", an RFC listed twice (the later line's values
// stay), and a footer line.
inline std::string art69_fixture() {
    return cp1252_crlf(
        "RFC,RAZÓN SOCIAL,TIPO PERSONA,SUPUESTO,FECHAS DE PRIMERA PUBLICACION,ENTIDAD FEDERATIVA\n"
        "AAA010101AAA,\"COMERCIALIZADORA X, S.A. DE C.V.\",Moral,FIRMES,15/03/2019,CIUDAD DE MÉXICO\n"
        "MUÑO800101AB1,MUÑOZ PÉREZ JOSÉ,Física,FIRMES,01/02/2020,JALISCO\n"
        "BBB020202BB2,\"DISTRIBUIDORA \"\"EL SOL\"\"\nS.A. DE C.V.\",Moral,CANCELADOS,10/10/2018,NUEVO LEÓN\n"
        "A&B030303CC3,A & B ASOCIADOS,Moral,FIRMES,05/05/2021,YUCATÁN\n"
        "AAA010101AAA,\"COMERCIALIZADORA X, S.A. DE C.V.\",Moral,FIRMES,20/04/2021,CIUDAD DE MÉXICO\n"
        "Total de registros: 5\n");
}
inline constexpr unsigned kArt69Count = 5;  // lines stored, the repeated RFC twice
inline std::vector<StoredRow> art69_rows() {
    return {{"A&B030303CC3", "FIRMES", "05/05/2021"},
            {"AAA010101AAA", "FIRMES", "20/04/2021"},
            {"BBB020202BB2", "CANCELADOS", "10/10/2018"},
            {"MUÑO800101AB1", "FIRMES", "01/02/2020"}};
}

// The complete 69-B list: two preamble lines, the 20-column header with accented names, one row
// per situation, an RFC with "Ñ" and a quoted name with a comma.
inline std::string art69b_fixture() {
    const std::string header =
        "No,RFC,Nombre del Contribuyente,Situación del contribuyente,"
        "Número y fecha de oficio global de presunción SAT,Publicación página SAT presuntos,"
        "Número y fecha de oficio global de presunción DOF,Publicación DOF presuntos,"
        "Número y fecha de oficio global de contribuyentes que desvirtuaron SAT,Publicación página SAT desvirtuados,"
        "Número y fecha de oficio global de contribuyentes que desvirtuaron DOF,Publicación DOF desvirtuados,"
        "Número y fecha de oficio global de definitivos SAT,Publicación página SAT definitivos,"
        "Número y fecha de oficio global de definitivos DOF,Publicación DOF definitivos,"
        "Número y fecha de oficio global de sentencia favorable SAT,Publicación página SAT sentencia favorable,"
        "Número y fecha de oficio global de sentencia favorable DOF,Publicación DOF sentencia favorable\n";
    auto row = [](const char* no, const char* rfc, const char* name, const char* sit, const char* oficio) {
        return std::string(no) + "," + rfc + "," + name + "," + sit + "," + oficio +
               ",01/06/2016,500-39-00-02-02-2016-12345,01/06/2016,,,,,,,,,,,,\n";
    };
    return cp1252_crlf(
        "Información actualizada al 31 de octubre de 2024\n"
        "Listado completo de contribuyentes (Artículo 69-B del Código Fiscal de la Federación)\n" +
        header +
        row("1", "AAA100303L51", "\"EMPRESA FANTASMA, S.A. DE C.V.\"", "Definitivo",
            "500-39-00-02-02-2016-12345 de fecha 25 de mayo de 2016") +
        row("2", "ÑAÑ111111AB2", "ÑANDÚ COMERCIAL SA DE CV", "Presunto", "500-05-2019-1 de fecha 2 de enero de 2019") +
        row("3", "CCC120101AB3", "CONSULTORES CCC SC", "Desvirtuado", "500-05-2017-7 de fecha 3 de marzo de 2017") +
        row("4", "DDD130202CD4", "\"DESPACHO DDD, S.C.\"", "Sentencia Favorable",
            "500-05-2018-9 de fecha 4 de abril de 2018"));
}
inline constexpr unsigned kArt69bCount = 4;
inline std::vector<StoredRow> art69b_rows() {
    return {{"AAA100303L51", "Definitivo", "500-39-00-02-02-2016-12345 de fecha 25 de mayo de 2016"},
            {"CCC120101AB3", "Desvirtuado", "500-05-2017-7 de fecha 3 de marzo de 2017"},
            {"DDD130202CD4", "Sentencia Favorable", "500-05-2018-9 de fecha 4 de abril de 2018"},
            {"ÑAÑ111111AB2", "Presunto", "500-05-2019-1 de fecha 2 de enero de 2019"}};
}

}  // namespace dorvex::testing
