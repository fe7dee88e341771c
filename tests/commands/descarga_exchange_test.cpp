// The three download-service commands against a fake SAT: what goes over the wire, the token's
// header, failures before anything is sent, and the package landing in its folder.
#include <gtest/gtest.h>

#include <fstream>

#include "../helpers/fake_sat.h"
#include "../helpers/sat_message_check.h"
#include "../helpers/test_pki.h"
#include "../helpers/zip_builder.h"
#include "../test_support.h"
#include "commands/descarga.h"
#include "support/db/schema.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::CoreFixture;
using testing::FakeAnswer;
using testing::FakeSat;
using testing::package_answer;
using testing::read_file;
using testing::ScopedSatEndpoints;

const std::string kNs = "http://DescargaMasivaTerceros.sat.gob.mx";
// These three strings have two uses: they are the keys for queuing the fake's answers and the
// values expected in the SOAPAction header of the calls.
const std::string kSolicitaEmitidos = kNs + "/ISolicitaDescargaService/SolicitaDescargaEmitidos";
const std::string kVerifica = kNs + "/IVerificaSolicitudDescargaService/VerificaSolicitudDescarga";
const std::string kDescarga = kNs + "/IDescargaMasivaTercerosService/Descargar";

std::string cfdi(const std::string& name) { return read_file(testing::fixtures_dir() / "cfdi-peer" / name); }

// Adds the token and the e.firma paths and password that all three commands need. The arguments
// are taken by value, so the caller's object is not changed, and a key already present under one
// of these names is overwritten.
Json efirma(Json args, const std::string& token = "TOKEN-ABC=") {
    args["token"] = token;
    args["cerPath"] = testing::sat_test_cer().string();
    args["keyPath"] = testing::sat_test_key().string();
    args["password"] = testing::sat_test_password();
    return args;
}

// A complete, valid request for issued CFDIs, hence the SolicitaDescargaEmitidos action. Tests
// that need a broken request take this one and spoil a single field, so the error can only come
// from that field.
Json solicitud_args(const std::string& token = "TOKEN-ABC=") {
    return efirma({{"params",
                    {{"rfc", "EKU9003173C9"},
                     {"es_emitidos", true},
                     {"fecha_inicio", "2026-01-01T00:00:00"},
                     {"fecha_fin", "2026-01-31T23:59:59"},
                     {"tipo_solicitud", "CFDI"},
                     {"rfc_receptores", Json::array()}}}},
                  token);
}

// Checks one request from the command's arguments to the bytes received: the answer, the request
// line, the headers with their order, the body and its signature.
TEST(DescargaExchange, RequestGoesOutSignedWithExactlyTheThreeHeaders) {
    FakeSat sat;
    // Points the core at the fake for as long as the object lives. It is declared after the fake,
    // so it ends first and the core is not left pointing at a server that is gone.
    ScopedSatEndpoints scope(sat.endpoints());
    sat.answer(kSolicitaEmitidos, {200, read_file(testing::fixtures_dir() / "sat-peer/query/response-issued.xml")});
    CoreFixture f;
    auto a = f.call("solicitar_descarga", solicitud_args("tok\"en ="));
    ASSERT_TRUE(a.ok) << a.error;
    // Comparing the dumped text covers the whole object, so an extra or missing field fails as
    // well as a wrong value.
    EXPECT_EQ(dump_json(a.value), dump_json(Json{{"id_solicitud", "d49af78d-1c80-4221-a48d-345ace91626b"},
                                                 {"estado", "5000"},
                                                 {"mensaje", "[5000] Solicitud recibida con éxito"}}));
    auto reqs = sat.requests();
    ASSERT_EQ(reqs.size(), 1u);
    const auto& r = reqs[0];
    EXPECT_EQ(r.method, "POST");
    EXPECT_EQ(r.target, "/SolicitaDescargaService.svc");
    EXPECT_EQ(r.version, "HTTP/1.1");
    // The names are taken in the order they are held in the request. Filtering them down to the
    // command's own three keeps that order, so the comparison also fails if one is repeated or
    // moved.
    std::vector<std::string> names;
    for (const auto& [k, v] : r.headers) names.push_back(k);
    std::vector<std::string> ours;
    for (const auto& n : names)
        if (n == "Content-Type" || n == "SOAPAction" || n == "Authorization") ours.push_back(n);
    EXPECT_EQ(ours, (std::vector<std::string>{"Content-Type", "SOAPAction", "Authorization"}));
    EXPECT_EQ(r.header("Content-Type"), "text/xml; charset=utf-8");
    EXPECT_EQ(r.header("SOAPAction"), kSolicitaEmitidos);
    // The token is passed on exactly as received, double quote included.
    EXPECT_EQ(r.header("Authorization"), "WRAP access_token=\"tok\"en =\"");
    // The value libcurl sends when none is set.
    EXPECT_EQ(r.header("Accept"), "*/*");
    EXPECT_FALSE(r.header("User-Agent"));
    // libcurl may add "Expect: 100-continue" to a large POST and wait for the server's go-ahead;
    // the request must go out without it.
    EXPECT_FALSE(r.header("Expect"));
    EXPECT_EQ(r.header("Content-Length"), std::to_string(r.body.size()));
    // Closes the list: any header beyond these six names fails and is printed.
    for (const auto& n : names)
        EXPECT_TRUE(n == "Host" || n == "Accept" || n == "Content-Length" || n == "Content-Type" || n == "SOAPAction" ||
                    n == "Authorization")
            << n;
    // The arguments name no EstadoComprobante, yet the body carries "Vigente", so it is the
    // command that adds it. The exact text also fixes the order of the attributes, which a reader
    // of the XML alone would not notice changing.
    EXPECT_NE(r.body.find("<des:SolicitaDescargaEmitidos><des:solicitud EstadoComprobante=\"Vigente\" "
                          "FechaFinal=\"2026-01-31T23:59:59\""),
              std::string::npos);
    testing::verify_independently(r.body, testing::sat_test_cer());
}

TEST(DescargaExchange, ATokenThatWouldBreakTheHeaderIsRefusedBeforeAnythingIsSent) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    CoreFixture f;
    // Each token holds a control character: CR, LF, tab, DEL, 0x01 or NUL. The last one needs its
    // length of 3 spelled out, because a string built from the bare literal would end at the NUL
    // and be just "a".
    for (std::string token :
         {std::string("abc\r\nX-Injected: 1"), std::string("abc\n"), std::string("a\rb"), std::string("a\tb"),
          std::string("a\x7f"), std::string("a\x01"), std::string("a\0b", 3)}) {
        EXPECT_EQ(f.call("solicitar_descarga", solicitud_args(token)).error,
                  "Token inválido: contiene caracteres de control");
        EXPECT_EQ(f.call("verificar_solicitud", efirma({{"idSolicitud", "X"}, {"rfc", "EKU9003173C9"}}, token)).error,
                  "Token inválido: contiene caracteres de control");
        EXPECT_EQ(
            f.call(
                 "descargar_paquete",
                 efirma({{"idPaquete", "P"}, {"rfc", "EKU9003173C9"}, {"destinoDir", (f.data_dir() / "out").string()}},
                        token))
                .error,
            "Token inválido: contiene caracteres de control");
    }
    // Checked once after the loop: 7 tokens through 3 commands make 21 calls, and none of them
    // reached the server.
    EXPECT_TRUE(sat.requests().empty());
    // The token is checked before the destination folder is created too, so a refused call leaves
    // no trace on disk.
    EXPECT_FALSE(fs::exists(f.data_dir() / "out"));
}

// Spoils one part of the e.firma at a time: a missing key, a folder for a certificate, a wrong
// password, a key file for a certificate. All must fail locally, as the request has to be signed
// before it is sent.
TEST(DescargaExchange, EfirmaFailuresStopBeforeTheNetwork) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    CoreFixture f;
    Json missing_key = solicitud_args();
    missing_key["keyPath"] = (f.data_dir() / "no-existe.key").string();
    EXPECT_EQ(f.call("solicitar_descarga", missing_key).error, "No such file or directory");
    // A folder exists, so this gets past the missing-file case and fails on being read, with the
    // system's own text for it.
    Json missing_cer = efirma({{"idSolicitud", "X"}, {"rfc", "EKU9003173C9"}});
    missing_cer["cerPath"] = f.data_dir().string();
    EXPECT_EQ(f.call("verificar_solicitud", missing_cer).error, "Is a directory");
    Json wrong = efirma({{"idPaquete", "P"}, {"rfc", "EKU9003173C9"}, {"destinoDir", (f.data_dir() / "o").string()}});
    wrong["password"] = "incorrecta";
    EXPECT_EQ(f.call("descargar_paquete", wrong).error, "Contraseña incorrecta para el archivo .key (PBES2)");
    // The key file can be read but is no certificate, so the failure comes from parsing. Only the
    // fixed beginning of the message is compared.
    Json bad_cer = solicitud_args();
    bad_cer["cerPath"] = testing::sat_test_key().string();
    EXPECT_TRUE(f.call("solicitar_descarga", bad_cer).error.starts_with("Error parseando certificado: "));
    EXPECT_TRUE(sat.requests().empty());
}

// Runs without a fake SAT, since each call must fail while its arguments are being decoded. The
// messages are compared whole, because they name both the argument and the command.
TEST(DescargaExchange, ArgumentsAreDecodedInOrderBeforeAnyWork) {
    CoreFixture f;
    // Everything is missing here, but only token is reported: decoding stops at the first argument
    // that fails.
    EXPECT_EQ(
        f.call("solicitar_descarga", Json::object()).error,
        "invalid args `token` for command `solicitar_descarga`: command solicitar_descarga missing required key token");
    Json no_params = solicitud_args();
    no_params.erase("params");
    EXPECT_EQ(f.call("solicitar_descarga", no_params).error,
              "invalid args `params` for command `solicitar_descarga`: command solicitar_descarga missing required key "
              "params");
    // A null is told apart from an absent key: it is reported as a value of the wrong type, not as
    // a missing one.
    Json null_params = solicitud_args();
    null_params["params"] = nullptr;
    EXPECT_EQ(
        f.call("solicitar_descarga", null_params).error,
        "invalid args `params` for command `solicitar_descarga`: invalid type: null, expected struct SolicitudParams");
    // An array in place of the object is judged by its length, here 1 element where 12 are
    // expected.
    Json short_params = solicitud_args();
    short_params["params"] = Json::array({"R"});
    EXPECT_EQ(f.call("solicitar_descarga", short_params).error,
              "invalid args `params` for command `solicitar_descarga`: invalid length 1, expected struct "
              "SolicitudParams with 12 elements");
    // An empty recipients list is accepted elsewhere in these tests, but leaving the field out is
    // an error.
    Json missing = solicitud_args();
    missing["params"].erase("rfc_receptores");
    EXPECT_EQ(f.call("solicitar_descarga", missing).error,
              "invalid args `params` for command `solicitar_descarga`: missing field `rfc_receptores`");
    EXPECT_EQ(f.call("verificar_solicitud", efirma({{"rfc", "R"}})).error,
              "invalid args `idSolicitud` for command `verificar_solicitud`: command verificar_solicitud missing "
              "required key idSolicitud");
    // destinoDir is missing as well, but rfc is decoded before it, so its wrong type is what gets
    // reported.
    EXPECT_EQ(f.call("descargar_paquete", efirma({{"idPaquete", "P"}, {"rfc", 5}})).error,
              "invalid args `rfc` for command `descargar_paquete`: invalid type: integer `5`, expected a string");
}

// An HTTP error status does not by itself make a call fail: the body is read first, and what it
// says decides. The 401 is the exception, tested separately below.
TEST(DescargaExchange, AnswersAreReadWhateverTheHttpStatus) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    const std::string fault =
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><s:Fault><faultcode>s:Client"
        "</faultcode><faultstring>Uso no autorizado</faultstring></s:Fault></s:Body></s:Envelope>";
    // A refusal by code with an id present is still an answer, so the command succeeds and hands
    // on 5005 as its state.
    sat.answer(kSolicitaEmitidos, {500, "<x IdSolicitud=\"ID-500\" CodEstatus=\"5005\"/>"});
    sat.answer(kVerifica, {500, fault});
    sat.answer(kDescarga, {404, "<x CodEstatus=\"404\" Mensaje=\"Error no Controlado\"/>"});
    CoreFixture f;
    auto s = f.call("solicitar_descarga", solicitud_args());
    ASSERT_TRUE(s.ok) << s.error;
    EXPECT_EQ(s.value["estado"], "5005");
    EXPECT_EQ(s.value["mensaje"],
              "[5005] Solicitud duplicada — ya existe una solicitud pendiente con estos parámetros.");
    // A SOAP fault carries no CodEstatus, which leaves the parentheses empty. The fault's text
    // stands in the message, followed by the raw body.
    EXPECT_EQ(f.call("verificar_solicitud", efirma({{"idSolicitud", "X"}, {"rfc", "EKU9003173C9"}})).error,
              "Error del servicio SAT (CodEstatus=): Fault: Uso no autorizado | Respuesta: " + fault);
    EXPECT_EQ(
        f.call("descargar_paquete",
               efirma({{"idPaquete", "P"}, {"rfc", "EKU9003173C9"}, {"destinoDir", (f.data_dir() / "o").string()}}))
            .error,
        "Error al descargar paquete: 404 - Error no Controlado | Respuesta SAT: <x CodEstatus=\"404\" "
        "Mensaje=\"Error no Controlado\"/>");
    // The destination folder is not created for an answer that brings no package.
    EXPECT_FALSE(fs::exists(f.data_dir() / "o"));
}

TEST(DescargaExchange, ARefusedTokenIsToldApartFromAnyOtherAnswer) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    // The SAT refuses a token with 401 and, often, no body; the call is not read as an answer.
    sat.answer(kSolicitaEmitidos, {401, ""});
    // This one has a body, and not even an XML one; it must be quoted as it is after the fixed
    // sentence.
    sat.answer(kVerifica, {401, "<html>Unauthorized</html>", "text/html"});
    sat.answer(kDescarga, {401, ""});
    CoreFixture f;
    // With no body the message simply ends after "Respuesta: ", trailing space included. All three
    // commands share the sentence, so a caller can recognise a lost session by its beginning.
    EXPECT_EQ(f.call("solicitar_descarga", solicitud_args()).error,
              "Sesión rechazada por el SAT (HTTP 401). Respuesta: ");
    EXPECT_EQ(f.call("verificar_solicitud", efirma({{"idSolicitud", "X"}, {"rfc", "EKU9003173C9"}})).error,
              "Sesión rechazada por el SAT (HTTP 401). Respuesta: <html>Unauthorized</html>");
    EXPECT_EQ(
        f.call("descargar_paquete",
               efirma({{"idPaquete", "P"}, {"rfc", "EKU9003173C9"}, {"destinoDir", (f.data_dir() / "o").string()}}))
            .error,
        "Sesión rechazada por el SAT (HTTP 401). Respuesta: ");
    EXPECT_FALSE(fs::exists(f.data_dir() / "o"));
}

// The compressed size says nothing of the unpacked one, so the limit has to act while an entry is
// being unpacked. The entry here is four times the 256 MiB allowed.
TEST(DescargaExchange, APackageThatUnpacksToGigabytesIsRefused) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    // About a megabyte that unpacks to 1 GiB.
    const std::string zip = testing::zip_of_zeros("bomba.xml", uint32_t{1} << 30);
    // Makes sure the archive really is small, under 2 MiB; otherwise the memory check below would
    // partly measure the download itself.
    ASSERT_LT(zip.size(), 2u << 20);
    sat.answer(kDescarga, {200, package_answer(zip)});
    CoreFixture f;
    const fs::path out = f.data_dir() / "out";
    // The peak belongs to the whole process and otherwise only rises, so one left by an earlier
    // test would hide growth here. The growth allowed below is 512 * 1024 KiB, that is 512 MiB:
    // twice the limit for one entry and half of the full gigabyte.
    testing::reset_peak_rss();
    const long before = testing::peak_rss_kib();
    auto d = f.call("descargar_paquete",
                    efirma({{"idPaquete", "PKG_01"}, {"rfc", "EKU9003173C9"}, {"destinoDir", out.string()}}));
    EXPECT_EQ(d.error, "Paquete rechazado: bomba.xml pasa de 256 MiB al descomprimirse");
    // The folder has been created by the time the entry is refused, but no partial file stays in
    // it. is_empty would throw if the folder were missing.
    EXPECT_TRUE(fs::is_empty(out));
    // At most one entry's limit is held, never the whole gigabyte.
    EXPECT_LT(testing::peak_rss_kib() - before, 512 * 1024);
}

TEST(DescargaExchange, APackageNeverWritesThroughALinkInItsFolder) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    sat.answer(kDescarga, {200, package_answer(testing::build_zip({{"ok.xml", cfdi("cfdi40-valid.xml")}}))});
    CoreFixture f;
    const fs::path out = f.data_dir() / "out", elsewhere = f.data_dir() / "elsewhere.xml";
    fs::create_directories(out);
    // The link has the name the package's entry will take and points to a file that does not
    // exist. Writing through it would create elsewhere.xml outside the folder.
    fs::create_symlink(elsewhere, out / "ok.xml");
    auto d = f.call("descargar_paquete",
                    efirma({{"idPaquete", "PKG_01"}, {"rfc", "EKU9003173C9"}, {"destinoDir", out.string()}}));
    // The reason is the system's text for ELOOP, the error that opening a link with O_NOFOLLOW
    // gives.
    EXPECT_EQ(d.error, "No se pudieron guardar los XMLs en la carpeta de descarga: Too many levels of symbolic links");
    // symlink_status does not follow links, so anything at all under that name would be noticed.
    EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere)));
    // The link itself is left in place, neither replaced by the file nor removed.
    EXPECT_TRUE(fs::is_symlink(out / "ok.xml"));
}

// A relative folder would depend on the directory the process was started in. It is refused before
// the SAT is asked, so no download of the package is used up.
TEST(DescargaExchange, APackageFolderMustBeAbsolute) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    CoreFixture f;
    auto d = f.call("descargar_paquete",
                    efirma({{"idPaquete", "PKG_01"}, {"rfc", "EKU9003173C9"}, {"destinoDir", "cfdis"}}));
    EXPECT_EQ(d.error, "La ruta debe ser absoluta: cfdis");
    EXPECT_TRUE(sat.requests().empty());
}

TEST(DescargaExchange, VerificationAndPackageDownload) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    sat.answer(kVerifica, {200, read_file(testing::fixtures_dir() / "sat-peer/verify/response-2-packages.xml")});
    // Beside the CFDI: a note, a CFDI in a folder with its extension in capitals, and an XML that
    // is no CFDI. Every CFDI is written, everything else named with why.
    std::string zip = testing::build_zip({{"A.xml", cfdi("cfdi40-valid.xml"), testing::ZipMethod::Deflate},
                                          {"leeme.txt", "x"},
                                          {"2026/B.XML", cfdi("cfdi33-valid.xml")},
                                          {"config.xml", "<config/>"},
                                          {"vacio.xml", ""}});
    sat.answer(kDescarga, {200, package_answer(zip)});
    CoreFixture f;
    auto v = f.call("verificar_solicitud", efirma({{"idSolicitud", "REQ-1"}, {"rfc", "EKU9003173C9"}}));
    ASSERT_TRUE(v.ok) << v.error;
    EXPECT_EQ(v.value["estado"], "Terminada");
    EXPECT_EQ(v.value["total_paquetes"], 2);
    EXPECT_EQ(v.value["id_solicitud"], "REQ-1");
    // Nothing below the data folder has been made by the test; the download creates the missing
    // levels.
    fs::path out = f.data_dir() / "cfdis" / "EKU9003173C9" / "2026" / "Enero";
    auto d = f.call("descargar_paquete",
                    efirma({{"idPaquete", "PKG_01"}, {"rfc", "EKU9003173C9"}, {"destinoDir", out.string()}}));
    ASSERT_TRUE(d.ok) << d.error;
    // The five entries split into 2 written and 3 left out, and the latter are listed in archive
    // order. bytes is the size of the ZIP, not of the unpacked files. The reader's own words for
    // vacio.xml are taken from the answer itself, so that this comparison passes whatever they
    // are; the check after it looks at how they begin.
    EXPECT_EQ(
        dump_json(d.value),
        dump_json(Json{{"id_paquete", "PKG_01"},
                       {"xmls_count", 2},
                       {"bytes", zip.size()},
                       {"omitidos", 3},
                       {"archivos_omitidos",
                        // The reader's own words go third, for the technical details.
                        Json::array({Json::array({"leeme.txt", "no es un archivo .xml"}),
                                     Json::array({"config.xml", "El XML no contiene un UUID válido (¿es un CFDI?)"}),
                                     Json::array({"vacio.xml", "está vacío", d.value["archivos_omitidos"][2][2]})})}}));
    EXPECT_TRUE(d.value["archivos_omitidos"][2][2].get<std::string>().starts_with("Error parseando XML: "))
        << d.value["archivos_omitidos"][2][2];
    EXPECT_EQ(read_file(out / "A.xml"), cfdi("cfdi40-valid.xml"));
    // "2026/B.XML" arrives as "B.xml" directly in the folder: the path inside the archive is
    // dropped and the extension put in small letters.
    EXPECT_EQ(read_file(out / "B.xml"), cfdi("cfdi33-valid.xml"));
    EXPECT_FALSE(fs::exists(out / "leeme.txt"));
    EXPECT_FALSE(fs::exists(out / "config.xml"));

    auto reqs = sat.requests();
    // One call for each command, in the order they were made, which the indexes below rely on.
    ASSERT_EQ(reqs.size(), 2u);
    EXPECT_EQ(reqs[0].target, "/VerificaSolicitudDescargaService.svc");
    EXPECT_EQ(reqs[0].header("SOAPAction"), kVerifica);
    EXPECT_NE(reqs[0].body.find("<des:solicitud IdSolicitud=\"REQ-1\" RfcSolicitante=\"EKU9003173C9\">"),
              std::string::npos);
    EXPECT_EQ(reqs[1].target, "/DescargaMasivaService.svc");
    EXPECT_EQ(reqs[1].header("SOAPAction"), kDescarga);
    EXPECT_NE(reqs[1].body.find("<des:peticionDescarga IdPaquete=\"PKG_01\" RfcSolicitante=\"EKU9003173C9\">"),
              std::string::npos);
    for (const auto& r : reqs) testing::verify_independently(r.body, testing::sat_test_cer());
}

// The fake SAT's model keeps the limits the SAT documents, on its own clock: what the browser
// tests of interrupted and damaged downloads rely on.
TEST(DescargaExchange, TheFakeSatKeepsTheSatsLimits) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    testing::FakeSatModel model;
    // With this on, the fake issues its own tokens and holds calls to them, where the other tests
    // pass a made-up one.
    model.tokens = true;
    sat.model(model);
    sat.package("P1", {testing::build_zip({{"a.xml", cfdi("cfdi40-valid.xml")}})});
    CoreFixture f;
    const Json fiel = {{"cerPath", testing::sat_test_cer().string()},
                       {"keyPath", testing::sat_test_key().string()},
                       {"password", testing::sat_test_password()}};
    // Every call asks for a new token. A failed one has no "token" in its answer, so the
    // conversion to a string throws and ends the test.
    auto token = [&] { return f.call("obtener_token_sat", fiel).value["token"].get<std::string>(); };
    const std::string t1 = token();
    auto bajar = [&](const std::string& tok) {
        return f.call(
            "descargar_paquete",
            efirma({{"idPaquete", "P1"}, {"rfc", "EKU9003173C9"}, {"destinoDir", (f.data_dir() / "o").string()}}, tok));
    };
    EXPECT_TRUE(bajar(t1).ok);
    // A token lasts five minutes.
    sat.advance(299);
    EXPECT_TRUE(bajar(t1).ok);
    // 299 + 1 = 300 seconds: the token is refused at exactly five minutes, not a second after.
    sat.advance(1);
    EXPECT_EQ(bajar(t1).error, "Sesión rechazada por el SAT (HTTP 401). Respuesta: ");
    // A token the fake never issued gets the same refusal as one that has run out.
    EXPECT_EQ(bajar("otro").error, "Sesión rechazada por el SAT (HTTP 401). Respuesta: ");
    // A package is downloaded twice at most, and lives 72 hours.
    const std::string t2 = token();
    EXPECT_NE(t2, t1);
    // Both deliveries were made with t1, yet the fresh t2 is refused: the limit counts by package,
    // not by token.
    EXPECT_TRUE(bajar(t2).error.starts_with("Error al descargar paquete: 5008 - Máximo de descargas permitidas"));
    // Registering the package again starts its count anew. Its time is set 72 * 3600 = 259200
    // seconds back less one, so it has one second to live: this download succeeds, and after
    // advance(1) the package is gone. That was only its second download, so the answer is 5007 and
    // not 5008.
    sat.package("P1", {testing::build_zip({{"a.xml", cfdi("cfdi40-valid.xml")}}), 0, sat.now() + 1 - 72 * 3600});
    EXPECT_TRUE(bajar(t2).ok);
    sat.advance(1);
    EXPECT_TRUE(bajar(t2).error.starts_with("Error al descargar paquete: 5007 - No existe el paquete solicitado"));

    // The session may also end before its time: tokens issued before that moment are refused.
    model.refuse_tokens_at = sat.now() + 10;
    // With this kind of refusal the code 300 comes inside a normal answer, so the command reports
    // it as a package error and not as the HTTP 401 sentence.
    model.refusal = testing::FakeSatModel::Refusal::Code300;
    sat.model(model);
    sat.package("P2", {testing::build_zip({{"a.xml", cfdi("cfdi40-valid.xml")}}), 0, sat.now()});
    auto bajar2 = [&](const std::string& tok) {
        return f.call(
            "descargar_paquete",
            efirma({{"idPaquete", "P2"}, {"rfc", "EKU9003173C9"}, {"destinoDir", (f.data_dir() / "o").string()}}, tok));
    };
    const std::string t3 = token();
    EXPECT_TRUE(bajar2(t3).ok);
    // t3 is now 10 seconds old, far from its 300, so only the cut-off set above can be what
    // refuses it.
    sat.advance(10);
    // The call streamed into the message runs only when the check fails, so it does not normally
    // ask for the package again.
    EXPECT_TRUE(bajar2(t3).error.starts_with("Error al descargar paquete: 300 - Usuario No Válido"))
        << bajar2(t3).error;
    // A token issued at the very moment of the cut-off is accepted; only earlier ones are refused.
    EXPECT_TRUE(bajar2(token()).ok);
}

// Each package's files are recorded as it is written, and found again or missed by their names
// in the request's folder, whatever else the folder holds (another request's XMLs).
TEST(DescargaExchange, APackagesFilesAreLookedForByNameInItsFolder) {
    FakeSat sat;
    ScopedSatEndpoints scope(sat.endpoints());
    const std::string a40 = cfdi("cfdi40-valid.xml"), a33 = cfdi("cfdi33-valid.xml"), real = cfdi("cfdi40-real.xml");
    sat.package("P1", {testing::build_zip({{"A.xml", a40}, {"B.xml", a33}})});
    // A.xml of other content takes "A (2).xml"; B.xml of the same content is P1's file, kept.
    sat.package("P2", {testing::build_zip({{"A.xml", real}, {"B.xml", a33}})});
    CoreFixture f;
    const fs::path out = f.data_dir() / "cfdis" / "Enero";
    // The request is saved with the same folder the packages go to and the later checks ask about.
    const Json solicitud = {{"id", "S-1"},        {"rfc", "EKU9003173C9"}, {"tipo", "recibidos"},
                            {"fechaInicio", "x"}, {"fechaFin", "x"},       {"destinoDir", out.string()}};
    ASSERT_TRUE(f.call("guardar_solicitud", solicitud).ok);
    // Both packages are listed as pending under the request before the first of them is
    // downloaded, as they are once a verification has named them.
    Json pendientes = Json::array();
    for (const char* id : {"P1", "P2"})
        pendientes.push_back({{"id_paquete", id}, {"orden", 1}, {"estado", "Pendiente"}, {"xmls", 0}});
    ASSERT_TRUE(f.call("actualizar_solicitud", {{"id", "S-1"},
                                                {"estado", "Descargando"},
                                                {"totalPaquetes", 2},
                                                {"paquetesDescargados", 0},
                                                {"xmlsProcesados", 0},
                                                {"paquetes", pendientes}})
                    .ok);
    // A fatal check returns from the lambda only, so after a failed download the test goes on and
    // the comparisons that follow fail too.
    auto bajar = [&](const std::string& id) {
        auto d = f.call("descargar_paquete",
                        efirma({{"idPaquete", id}, {"rfc", "EKU9003173C9"}, {"destinoDir", out.string()}}));
        ASSERT_TRUE(d.ok) << d.error;
        // The names stay in the core.
        EXPECT_FALSE(d.value.contains("archivos"));
    };
    // The order matters: P1 takes the name A.xml first, so P2's different A.xml has to become "A
    // (2).xml". The other way round, the counts below would belong to the wrong packages.
    bajar("P1");
    bajar("P2");
    std::ofstream(out / "OTRA.xml") << a40;  // another request's XML
    // Puts an answer into one line, the folder's state and then id:missing/recorded for each
    // package. "P2:1/2" means that one of P2's two files is not there.
    auto comprobar = [&](const testing::Answer& a) {
        if (!a.ok) return "error: " + a.error;
        std::string t = a.value["carpeta"].get<std::string>();
        for (const auto& p : a.value["paquetes"])
            t += " " + p["id_paquete"].get<std::string>() + ":" + std::to_string(p["faltan"].get<int>()) + "/" +
                 std::to_string(p["archivos"].get<int>());
        return t;
    };
    // The third id was never downloaded and has no names recorded. It is expected as 0/0
    // throughout, not as an error.
    const Json args = {{"destinoDir", out.string()}, {"paquetes", {"P1", "P2", "P-SIN-NOMBRES"}}};
    auto check = [&] { return comprobar(f.call("comprobar_paquetes", args)); };
    EXPECT_EQ(check(), "ok P1:0/2 P2:0/2 P-SIN-NOMBRES:0/0");
    fs::remove(out / "OTRA.xml");
    EXPECT_EQ(check(), "ok P1:0/2 P2:0/2 P-SIN-NOMBRES:0/0");
    // Only P2 recorded this name, so P1's count stays as it was.
    fs::remove(out / "A (2).xml");
    EXPECT_EQ(check(), "ok P1:0/2 P2:1/2 P-SIN-NOMBRES:0/0");
    // A shared file gone counts for both; a folder or a link in a file's place is no file.
    fs::remove(out / "B.xml");
    fs::create_directory(out / "B.xml");
    // The link leads to a real file, A.xml, so a check that followed links would count it as
    // present. P2 now misses both its files and P1 only the shared B.xml.
    fs::create_symlink(out / "A.xml", out / "A (2).xml");
    EXPECT_EQ(check(), "ok P1:1/2 P2:2/2 P-SIN-NOMBRES:0/0");
    // Another request's XMLs in the folder hide nothing.
    fs::remove(out / "A.xml");
    // This file has the very content of the A.xml just removed, but under another name, so P1
    // still misses it.
    std::ofstream(out / "OTRA.xml") << a40;
    EXPECT_EQ(check(), "ok P1:2/2 P2:2/2 P-SIN-NOMBRES:0/0");
    // A package downloaded again holds what that download wrote.
    sat.package("P2", {testing::build_zip({{"C.xml", real}})});
    // The new download replaces P2's two recorded names with the single C.xml, which is why the
    // total falls from 2 to 1.
    bajar("P2");
    EXPECT_EQ(check(), "ok P1:2/2 P2:0/1 P-SIN-NOMBRES:0/0");

    // With the folder gone every recorded file counts as missing, even C.xml, which was there a
    // moment ago.
    const fs::path moved = f.data_dir() / "movida";
    fs::rename(out, moved);
    EXPECT_EQ(check(), "no_existe P1:2/2 P2:1/1 P-SIN-NOMBRES:0/0");
    // A plain file now stands where the folder was. Nothing can be looked up in it, so no file is
    // reported missing, unlike the case of no folder at all.
    std::ofstream(out) << "un archivo";
    EXPECT_EQ(check(), "no_es_carpeta P1:0/2 P2:0/1 P-SIN-NOMBRES:0/0");
    // The file has to go first, as a folder cannot be renamed onto it. The folder's contents come
    // back unchanged for the checks that follow.
    fs::remove(out);
    fs::rename(moved, out);
    EXPECT_EQ(f.call("comprobar_paquetes", {{"destinoDir", "cfdis"}, {"paquetes", {"P1"}}}).error,
              "La ruta debe ser absoluta: cfdis");

    // A folder that cannot be listed or searched, met by an ordinary user.
    {
        // Permission bits do not stop root, so the check runs in a bridge under an ordinary user.
        // It works on the same data folder and so finds the names recorded so far.
        testing::BridgeOptions ordinary;
        ordinary.ordinary_user = true;
        testing::BridgeProcess bridge(f.data_dir(), {}, ordinary);
        // In turn: no access at all, a folder that can be entered but not listed, and one that can
        // be listed but whose files cannot be reached. All three must give sin_permiso with
        // nothing counted as missing, since a file that cannot be seen may well be there.
        for (const fs::perms mode :
             {fs::perms::none, fs::perms::owner_write | fs::perms::owner_exec, fs::perms::owner_read}) {
            fs::permissions(out, mode);
            EXPECT_EQ(comprobar(bridge.command("comprobar_paquetes", args)),
                      "sin_permiso P1:0/2 P2:0/1 P-SIN-NOMBRES:0/0")
                << static_cast<int>(mode);
        }
        // Given back before the folder is used again; the same bridge then finds the true counts,
        // which shows the zeros came from the permissions alone.
        fs::permissions(out, fs::perms::owner_all);
        EXPECT_EQ(comprobar(bridge.command("comprobar_paquetes", args)), "ok P1:2/2 P2:0/1 P-SIN-NOMBRES:0/0");
    }
    // Once the request has ended, its files are looked for no more.
    ASSERT_TRUE(f.call("actualizar_solicitud", {{"id", "S-1"},
                                                {"estado", "Terminada"},
                                                {"totalPaquetes", 2},
                                                {"paquetesDescargados", 2},
                                                {"xmlsProcesados", 4}})
                    .ok);
    // Run after the request has become Terminada. The recorded totals then drop to 0, although
    // C.xml still lies in the folder.
    ASSERT_TRUE(end_stale_requests(f.db(), "now"));
    EXPECT_EQ(check(), "ok P1:0/0 P2:0/0 P-SIN-NOMBRES:0/0");

    // Files that cannot be recorded fail the download, which is then tried again; they stay.
    fs::remove_all(out);
    // Makes the core's lock report a failure, so the names cannot be recorded while the download
    // itself still works. The folder was emptied just before, so the A.xml found below can only
    // come from this call.
    f.state().m_poisoned = true;
    EXPECT_EQ(f.call("descargar_paquete",
                     efirma({{"idPaquete", "P1"}, {"rfc", "EKU9003173C9"}, {"destinoDir", out.string()}}))
                  .error,
              std::string(commands::kPaqueteSinAnotar) + "poisoned lock: another task failed inside");
    EXPECT_EQ(read_file(out / "A.xml"), a40);
}

// Two failures below HTTP: a port where nothing listens and a certificate that does not pass. Both
// must reach the caller in libcurl's words, without a prefix of the command's own.
TEST(DescargaExchange, NetworkFailuresGiveTheClientsDescription) {
    unsigned short port = testing::closed_port();
    // Both service addresses lead to the closed port, so the outcome does not depend on which of
    // them a command uses.
    SatEndpoints closed{"https://127.0.0.1:" + std::to_string(port), "https://127.0.0.1:" + std::to_string(port),
                        (testing::test_pki_dir() / "tls-ca.pem").string()};
    ScopedSatEndpoints scope(closed);
    CoreFixture f;
    auto a = f.call("solicitar_descarga", solicitud_args());
    ASSERT_FALSE(a.ok);
    // libcurl's own words, with the time it took.
    EXPECT_TRUE(a.error.starts_with("Failed to connect to 127.0.0.1 port " + std::to_string(port) + " after "))
        << a.error;
    // The milliseconds in the middle change from run to run, so only the beginning and the end of
    // the message are compared.
    EXPECT_TRUE(a.error.ends_with(" ms: Couldn't connect to server")) << a.error;

    // A second fake whose certificate does not check out. Its scope is opened inside the first one
    // and takes over the endpoints for the rest of the test.
    FakeSat untrusted(testing::FakeTls::Untrusted);
    ScopedSatEndpoints scope2(untrusted.endpoints());
    auto b = f.call("verificar_solicitud", efirma({{"idSolicitud", "X"}, {"rfc", "EKU9003173C9"}}));
    ASSERT_FALSE(b.ok);
    EXPECT_EQ(b.error, "SSL certificate problem: self-signed certificate");
    // The TLS handshake fails before any HTTP is sent, so neither the token nor the signed body
    // left the client.
    EXPECT_TRUE(untrusted.requests().empty());
}

}  // namespace
}  // namespace dorvex
