// The whole download road through dorvex-test-bridge against the fake SAT, as the page drives
// it: token, request, verification until finished, both packages into the request's folder,
// then parsing the folder and storing the CFDIs.
#include <gtest/gtest.h>

#include <fstream>

#include "../helpers/fake_sat.h"
#include "../helpers/sat_message_check.h"
#include "../helpers/test_pki.h"
#include "../helpers/zip_builder.h"
#include "../test_support.h"
#include "support/http/client.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::FakeAnswer;
using testing::FakeSat;
using testing::package_answer;
using testing::read_file;

// Serves both as the xmlns of the verification answer built below and as the start of the keys
// under which the fake's SOAP answers are queued, so the two cannot drift apart.
const std::string kNs = "http://DescargaMasivaTerceros.sat.gob.mx";

// Only the request's state and its package list vary; the codes and NumeroCFDIs="3" are the same
// in both answers. The packages text is pasted in as raw XML, so a caller passes whole IdsPaquetes
// elements, or an empty string for none.
std::string verification(const std::string& estado, const std::string& packages) {
    return "<s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body><VerificaSolicitudDescargaResponse "
           "xmlns=\"" +
           kNs + "\"><VerificaSolicitudDescargaResult CodEstatus=\"5000\" EstadoSolicitud=\"" + estado +
           "\" CodigoEstadoSolicitud=\"5000\" NumeroCFDIs=\"3\" Mensaje=\"Solicitud Aceptada\">" + packages +
           "</VerificaSolicitudDescargaResult></VerificaSolicitudDescargaResponse></s:Body></s:Envelope>";
}

TEST(DescargaRoad, TokenRequestVerificationPackagesAndStore) {
    const fs::path peer_cfdi = testing::fixtures_dir() / "cfdi-peer";
    const std::string cfdi_a = read_file(peer_cfdi / "cfdi40-valid.xml");
    const std::string cfdi_b = read_file(peer_cfdi / "cfdi33-valid.xml");
    const std::string cfdi_c = read_file(peer_cfdi / "cfdi40-real.xml");
    // An empty fixture stops the test here; further on it would only show up as a wrong count or a
    // failed parse.
    ASSERT_FALSE(cfdi_a.empty());

    FakeSat sat;
    sat.answer("/Autenticacion/Autenticacion.svc",
               {200, read_file(testing::fixtures_dir() / "sat-peer/authenticate/response-with-token.xml")});
    sat.answer(kNs + "/ISolicitaDescargaService/SolicitaDescargaRecibidos",
               {200, read_file(testing::fixtures_dir() / "sat-peer/query/response-received.xml")});
    const std::string verifica = kNs + "/IVerificaSolicitudDescargaService/VerificaSolicitudDescarga";
    // Two answers wait under one key and are served in the order they were queued: the first
    // verification finds the request in state 2 with no packages, the second finds state 3 with
    // two.
    sat.answer(verifica, {200, verification("2", "")});
    sat.answer(verifica,
               {200, verification("3", "<IdsPaquetes>REQ_01</IdsPaquetes><IdsPaquetes>REQ_02</IdsPaquetes>")});
    const std::string descarga = kNs + "/IDescargaMasivaTercerosService/Descargar";
    // One CFDI in the first package and two in the second make the total of 3 expected later. The
    // entry names all differ, so no file meets another of its name in the shared folder.
    sat.answer(descarga, {200, package_answer(testing::build_zip({{"A.xml", cfdi_a, testing::ZipMethod::Deflate}}))});
    sat.answer(descarga, {200, package_answer(testing::build_zip({{"B.xml", cfdi_b, testing::ZipMethod::Deflate},
                                                                  {"C.xml", cfdi_c, testing::ZipMethod::Deflate}}))});

    testing::TempDir data;
    const SatEndpoints endpoints = sat.endpoints();
    // The fake's address and its CA file reach the bridge as command-line options. The bridge is
    // declared after the fake and the data folder, so it is destroyed before either of them.
    testing::BridgeProcess bridge(data.path(),
                                  {"--sat-base", endpoints.request_base, "--ca-file", endpoints.extra_ca_file});
    const Json efirma = {{"cerPath", testing::sat_test_cer().string()},
                         {"keyPath", testing::sat_test_key().string()},
                         {"password", testing::sat_test_password()}};
    // Lays a command's own arguments over a copy of the e.firma ones. On a shared key the
    // command's value wins, and efirma itself stays as it was for the next call.
    auto with = [&](Json extra) {
        Json args = efirma;
        for (auto it = extra.begin(); it != extra.end(); ++it) args[it.key()] = it.value();
        return args;
    };
    const std::string rfc = "EKU9003173C9";

    auto token = bridge.command("obtener_token_sat", efirma);
    ASSERT_TRUE(token.ok) << token.error;
    // Kept exactly as received, since the Authorization header of every later SAT call is compared
    // with it.
    const std::string tok = token.value["token"].get<std::string>();

    // The folder is asked of the core and then used unchanged for saving the request, downloading
    // and parsing. If these differed, the files would not be where the later steps look.
    auto ruta = bridge.command("obtener_ruta_cfdis", {{"rfc", rfc}, {"anio", "2026"}, {"mes", "Enero"}});
    ASSERT_TRUE(ruta.ok) << ruta.error;
    const std::string destino = ruta.value.get<std::string>();
    EXPECT_EQ(destino, (data.path() / "cfdis" / rfc / "2026" / "Enero").string());

    // es_emitidos false leads to the SolicitaDescargaRecibidos action, the only request action the
    // fake has an answer for here. The recipients list is empty but still present, because the
    // field is required.
    Json params = {{"rfc", rfc},
                   {"es_emitidos", false},
                   {"fecha_inicio", "2026-01-01T00:00:00"},
                   {"fecha_fin", "2026-01-31T23:59:59"},
                   {"tipo_solicitud", "CFDI"},
                   {"rfc_receptores", Json::array()}};
    auto sol = bridge.command("solicitar_descarga", with({{"token", tok}, {"params", params}}));
    ASSERT_TRUE(sol.ok) << sol.error;
    const std::string id = sol.value["id_solicitud"].get<std::string>();
    // The request is recorded under the SAT's id before any progress is reported, as each later
    // update names it by that id.
    ASSERT_TRUE(bridge
                    .command("guardar_solicitud", {{"id", id},
                                                   {"rfc", rfc},
                                                   {"tipo", "recibidos"},
                                                   {"fechaInicio", "2026-01-01T00:00:00"},
                                                   {"fechaFin", "2026-01-31T23:59:59"},
                                                   {"destinoDir", destino}})
                    .ok);

    // The first queued answer: state "2" comes back as the word EnProceso, while cod_estado_sol
    // keeps the raw number.
    auto v1 = bridge.command("verificar_solicitud", with({{"token", tok}, {"idSolicitud", id}, {"rfc", rfc}}));
    ASSERT_TRUE(v1.ok) << v1.error;
    EXPECT_EQ(v1.value["estado"], "EnProceso");
    EXPECT_EQ(v1.value["cod_estado_sol"], "2");
    // The test plays the page's part here and reports the progress itself after each step.
    ASSERT_TRUE(bridge
                    .command("actualizar_solicitud", {{"id", id},
                                                      {"estado", "EnProceso"},
                                                      {"totalPaquetes", 0},
                                                      {"paquetesDescargados", 0},
                                                      {"xmlsProcesados", 0}})
                    .ok);
    // The same arguments as before; only the fake's next queued answer makes the outcome differ.
    auto v2 = bridge.command("verificar_solicitud", with({{"token", tok}, {"idSolicitud", id}, {"rfc", rfc}}));
    ASSERT_TRUE(v2.ok) << v2.error;
    EXPECT_EQ(v2.value["estado"], "Terminada");
    // Fatal on a mismatch, because the download loop below runs over this very list. The order of
    // the packages is part of the comparison.
    ASSERT_EQ(v2.value["paquetes"], Json::array({"REQ_01", "REQ_02"}));
    // Terminada is the SAT's word that the packages are ready, with 0 of 2 downloaded so far. The
    // same state is reported again at the end with 2 of 2.
    ASSERT_TRUE(bridge
                    .command("actualizar_solicitud", {{"id", id},
                                                      {"estado", "Terminada"},
                                                      {"totalPaquetes", 2},
                                                      {"paquetesDescargados", 0},
                                                      {"xmlsProcesados", 0}})
                    .ok);
    // Until every package is in, the request stays on offer for resuming.
    ASSERT_TRUE(bridge
                    .command("actualizar_solicitud", {{"id", id},
                                                      {"estado", "Descargando"},
                                                      {"totalPaquetes", 2},
                                                      {"paquetesDescargados", 0},
                                                      {"xmlsProcesados", 0}})
                    .ok);

    // Running totals sent with every update: after REQ_01 they are 1 XML and 1 package, after
    // REQ_02 they are 3 XMLs and 2 packages.
    uint32_t xmls = 0, done = 0;
    for (const auto& paquete : v2.value["paquetes"]) {
        auto d = bridge.command("descargar_paquete",
                                with({{"token", tok}, {"idPaquete", paquete}, {"rfc", rfc}, {"destinoDir", destino}}));
        // A fatal check leaves the test at the first failed package, so no progress is reported
        // for one that did not arrive.
        ASSERT_TRUE(d.ok) << d.error;
        EXPECT_EQ(d.value["id_paquete"], paquete);
        xmls += d.value["xmls_count"].get<uint32_t>();
        ++done;
        ASSERT_TRUE(bridge
                        .command("actualizar_solicitud", {{"id", id},
                                                          {"estado", "Descargando"},
                                                          {"totalPaquetes", 2},
                                                          {"paquetesDescargados", done},
                                                          {"xmlsProcesados", xmls}})
                        .ok);
    }
    EXPECT_EQ(xmls, 3u);
    // Each file lies directly in the request's folder under its entry name, byte for byte what
    // went into the package.
    EXPECT_EQ(read_file(fs::path(destino) / "A.xml"), cfdi_a);
    EXPECT_EQ(read_file(fs::path(destino) / "B.xml"), cfdi_b);
    EXPECT_EQ(read_file(fs::path(destino) / "C.xml"), cfdi_c);
    // Both packages are in, but the last state reported was Descargando, so the request is still
    // offered. It is the state, not the package count, that keeps it pending.
    auto pendiente = bridge.command("obtener_solicitud_pendiente", {{"rfc", rfc}});
    EXPECT_EQ(pendiente.value["id"], id);
    EXPECT_EQ(pendiente.value["paquetes_descargados"], 2);

    // Every SAT call after the token carried it verbatim and a signature that verifies.
    auto reqs = sat.requests();
    // One call for the token, one for the request, two verifications and two packages make 6. The
    // commands that only touch the folder or the database add none.
    ASSERT_EQ(reqs.size(), 6u);
    // Starts at 1 because the first call is the one that fetches the token and so cannot carry it.
    for (size_t i = 1; i < reqs.size(); ++i) {
        EXPECT_EQ(reqs[i].header("Authorization"), "WRAP access_token=\"" + tok + "\"") << i;
        testing::verify_independently(reqs[i].body, testing::sat_test_cer());
    }

    // The parser is given only the folder, and its array goes unchanged into guardar_cfdis. This
    // checks that the output of one command fits the input of the next.
    auto parsed = bridge.command("parsear_directorio", {{"dirPath", destino}});
    ASSERT_TRUE(parsed.ok) << parsed.error;
    ASSERT_TRUE(parsed.value.is_array());
    EXPECT_EQ(parsed.value.size(), 3u);
    auto stored = bridge.command("guardar_cfdis", {{"cfdis", parsed.value}});
    ASSERT_TRUE(stored.ok) << stored.error;
    EXPECT_EQ(stored.value, 3);
    // This update ends the request: Terminada with 2 of 2 packages, after the CFDIs have been
    // stored. Reported earlier, it would take the request off the resume offer before its XMLs
    // were in the database.
    ASSERT_TRUE(bridge
                    .command("actualizar_solicitud", {{"id", id},
                                                      {"estado", "Terminada"},
                                                      {"totalPaquetes", 2},
                                                      {"paquetesDescargados", 2},
                                                      {"xmlsProcesados", xmls}})
                    .ok);
    // With nothing left to resume the answer is null, not an error or an empty object.
    EXPECT_TRUE(bridge.command("obtener_solicitud_pendiente", {{"rfc", rfc}}).value.is_null());
    auto listed = bridge.command("obtener_cfdis", Json::object());
    ASSERT_TRUE(listed.ok) << listed.error;
    EXPECT_EQ(listed.value.size(), 3u);
    auto historial = bridge.command("obtener_historial_solicitudes", {{"rfc", rfc}});
    // A single entry after all those updates: each one changed the request saved under this id and
    // added no new one. The size check is fatal because element 0 is read next.
    ASSERT_EQ(historial.value.size(), 1u);
    EXPECT_EQ(historial.value[0]["estado"], "Terminada");
    EXPECT_EQ(historial.value[0]["xmls_procesados"], 3);
}

}  // namespace
}  // namespace dorvex
