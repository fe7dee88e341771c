// The CFDI XML reader: real stamped documents, payroll 1.2, and the reader's rules as tables.
#include "support/cfdi/cfdi_xml.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>

#include "../../test_support.h"

namespace dorvex {
namespace {

using testing::fixtures_dir;
using testing::read_file;

// Paths are built under the fixture directory, so a test names a peer document by its file name
// alone and gets its whole text.
std::string peer(const std::string& name) { return read_file(fixtures_dir() / "cfdi-peer" / name); }

// Parses a document that must be accepted. It uses EXPECT and not ASSERT because gtest's fatal
// checks work only in functions that return void. After a refusal the caller gets a default Cfdi,
// so the test goes on and its own field checks fail too, without a failed result being
// dereferenced.
Cfdi parse_ok(const std::string& xml) {
    auto r = parsear_xml_string(xml);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error());
    return r.ok() ? *r : Cfdi{};
}

// The counterpart of parse_ok for documents that must be refused. If the document is accepted
// after all, the empty string it returns matches none of the messages the tests compare with, so
// the caller's check fails as well.
std::string parse_error(const std::string& xml) {
    auto r = parsear_xml_string(xml);
    EXPECT_FALSE(r.ok());
    return r.ok() ? std::string() : r.error();
}

// A stamp element added to a peer document that was never stamped.
std::string with_stamp(std::string xml, const std::string& uuid) {
    // The stamp goes in just before the first end tag of a complement, so it becomes the last
    // child of that complement and the payment data before it stays untouched. A peer document
    // without such an end tag fails here, and the insert at npos then throws std::out_of_range.
    auto at = xml.find("</cfdi:Complemento>");
    EXPECT_NE(at, std::string::npos);
    // `xml` is the function's own copy, so the caller keeps the unstamped text. The UUID is
    // written as given; the tests pass it in lower case and expect it back in upper case.
    xml.insert(
        at,
        "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" UUID=\"" +
            uuid +
            "\" FechaTimbrado=\"2023-06-13T14:20:00\" SelloCFD=\"abc=\" NoCertificadoSAT=\"30001000000500003416\"/>");
    return xml;
}

// A minimal voucher: `body` goes inside the Comprobante, before the stamp.
std::string voucher(const std::string& attrs, const std::string& body = "") {
    // With empty `attrs` the Comprobante has nothing but its namespace, which shows the reader's
    // defaults. The stamp sits in a complement of its own, so a `body` that brings a complement
    // gives the voucher two. The stamp's namespace is just "t": the reader still takes it for a
    // stamp, so tests need not repeat the real URI.
    return "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" " + attrs + ">" + body +
           "<cfdi:Complemento><tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"aaaaaaaa-1111-2222-3333-444444444444\"/>"
           "</cfdi:Complemento></cfdi:Comprobante>";
}

TEST(CfdiXml, ReadsAStampedCfdi33) {
    Cfdi c = parse_ok(peer("cfdi33-real.xml"));
    // The field checks follow the record from the stamp through issuer and receiver to the
    // amounts, so a failure points at one attribute and not at the record as a whole.
    EXPECT_EQ(c.uuid, "CEE4BE01-ADFA-4DEB-8421-ADD60F0BEDAC");
    EXPECT_EQ(c.version, "3.3");
    // The reader gives the voucher type as a word, not as the letter that CFDI 3.3 and 4.0 write;
    // the table in VoucherAttributes has the full mapping.
    EXPECT_EQ(c.tipo, "Ingreso");
    EXPECT_EQ(c.estatus, "Vigente");
    EXPECT_EQ(c.serie, "H");
    EXPECT_EQ(c.folio, "11541");
    EXPECT_EQ(c.fecha, "2018-01-12T08:15:01");
    EXPECT_EQ(c.fecha_timbrado, "2018-01-12T08:17:54");
    EXPECT_EQ(c.no_certificado_sat, "00001000000406258094");
    // The seal is long, so its length stands in for its text here: a value that was cut off or had
    // characters added would no longer have 344 of them.
    EXPECT_EQ(c.sello_cfd.size(), 344u);
    EXPECT_EQ(c.rfc_emisor, "POT9207213D6");
    EXPECT_EQ(c.nombre_emisor, "PROMOTORA OTIR SA DE CV");
    EXPECT_EQ(c.lugar_expedicion, "76802");
    EXPECT_EQ(c.rfc_receptor, "DIM8701081LA");
    EXPECT_EQ(c.nombre_receptor, "DAY INTERNATIONAL DE MEXICO SA DE CV");
    EXPECT_EQ(c.uso_cfdi, "G03");
    // EXPECT_DOUBLE_EQ allows a difference of a few units in the last place, since amounts such as
    // 1709.12 have no exact binary form.
    EXPECT_DOUBLE_EQ(c.subtotal, 1709.12);
    EXPECT_DOUBLE_EQ(c.descuento, 0.0);
    EXPECT_DOUBLE_EQ(c.total, 2010.01);
    EXPECT_EQ(c.moneda, "MXN");
    EXPECT_DOUBLE_EQ(c.tipo_cambio, 1.0);
    EXPECT_EQ(c.metodo_pago, "PUE");
    EXPECT_EQ(c.forma_pago, "04");
    EXPECT_EQ(c.condiciones_pago, "CONTADO");
    // Only the document-level tax: the concepts' own taxes and local taxes are not read.
    ASSERT_EQ(c.impuestos.size(), 1u);
    // The fields are tax, kind, rate, amount, base and factor. The base is 0.0 because a 3.3
    // document-level tax states none. 1709.12 + 273.46 gives 1982.58 while the total is 2010.01:
    // the remaining 27.43 must not turn up in this list. The parentheses around the braces are
    // needed, because the preprocessor would otherwise split the macro's arguments at the commas
    // inside them.
    EXPECT_EQ(c.impuestos[0], (ImpuestoCfdi{"IVA", "Traslado", 0.16, 273.46, 0.0, "Tasa"}));
    ASSERT_EQ(c.conceptos.size(), 2u);
    // The fields are product key, description, quantity, unit key, unit, unit price, amount and
    // discount. The amount is taken as stated, not computed: 2 × 677.83 would give 1355.66, and
    // the document says 1355.67.
    EXPECT_EQ(c.conceptos[0],
              (ConceptoCfdi{"90111501", "Paquete", 2.0, "E48", "UNIDAD DE SERVICIO", 677.83, 1355.67, 0.0}));
    EXPECT_EQ(c.conceptos[1],
              (ConceptoCfdi{"90101501", "Restaurante", 1.0, "E48", "UNIDAD DE SERVICIO", 353.45, 353.45, 0.0}));
    // A voucher that is neither payroll nor payment leaves both parts empty: `nomina` holds no
    // value and `pagos` has no rows.
    EXPECT_FALSE(c.nomina);
    EXPECT_TRUE(c.pagos.empty());
}

TEST(CfdiXml, ReadsAStampedCfdi40) {
    Cfdi c = parse_ok(peer("cfdi40-real.xml"));
    EXPECT_EQ(c.uuid, "C2832671-DA6D-11EF-A83D-00155D012007");
    EXPECT_EQ(c.version, "4.0");
    EXPECT_EQ(c.serie, "O");
    EXPECT_EQ(c.folio, "52375239");
    EXPECT_EQ(c.fecha, "2025-01-24T10:10:41");
    EXPECT_EQ(c.fecha_timbrado, "2025-01-24T10:10:42");
    EXPECT_EQ(c.no_certificado_sat, "00001000000708361114");
    // The first twelve characters are enough to show that the seal was read from the right
    // attribute.
    EXPECT_EQ(c.sello_cfd.substr(0, 12), "WZzQVFmM/0E2");
    EXPECT_EQ(c.rfc_emisor, "ISD950921HE5");
    EXPECT_EQ(c.nombre_emisor, "PASE, SERVICIOS ELECTRONICOS");
    EXPECT_EQ(c.rfc_receptor, "COSC8001137NA");
    EXPECT_EQ(c.nombre_receptor, "CARLOS CORTES SOTO");
    EXPECT_EQ(c.uso_cfdi, "G03");
    EXPECT_EQ(c.lugar_expedicion, "11529");
    EXPECT_DOUBLE_EQ(c.subtotal, 862.07);
    EXPECT_DOUBLE_EQ(c.total, 1000.00);
    EXPECT_DOUBLE_EQ(c.tipo_cambio, 1.0);
    EXPECT_EQ(c.metodo_pago, "PUE");
    EXPECT_EQ(c.forma_pago, "04");
    // An attribute that the document leaves out is std::nullopt, which differs from one that is
    // present but empty; TaxesAndConcepts shows both for the unit.
    EXPECT_EQ(c.condiciones_pago, std::nullopt);
    ASSERT_EQ(c.impuestos.size(), 1u);
    // A 4.0 document states the base next to the tax: 862.07 × 0.16 = 137.93. In the 3.3 document
    // above the same field is 0.0.
    EXPECT_EQ(c.impuestos[0], (ImpuestoCfdi{"IVA", "Traslado", 0.16, 137.93, 862.07, "Tasa"}));
    ASSERT_EQ(c.conceptos.size(), 2u);
    // Concept amounts keep the decimals they are written with. The two add up to 8.62069 +
    // 853.448276 = 862.068966, which is the subtotal 862.07 once rounded; rounding each line on
    // reading would lose that.
    EXPECT_EQ(c.conceptos[0],
              (ConceptoCfdi{"80141628", "COMISION RECARGA IDMX", 1.0, "E48", "NO APLICA", 8.62069, 8.62069, 0.0}));
    EXPECT_EQ(c.conceptos[1],
              (ConceptoCfdi{"95111615", "RECARGA IDMX", 1.0, "E54", "NO APLICA", 853.448276, 853.448276, 0.0}));
}

TEST(CfdiXml, ReadsThePaidDocumentsOfPagos20) {
    // The peer's payment voucher is unstamped: without a stamp it is no CFDI.
    std::string xml = peer("created-cfdi40-pago20-valid.xml");
    // The whole message is compared, so this also shows that the document is well formed: an XML
    // error would begin with other words.
    EXPECT_EQ(parse_error(xml), "El XML no contiene un UUID válido (¿es un CFDI?)");

    // Stamping the same text makes it acceptable, so the missing stamp was the sole reason for the
    // refusal above.
    Cfdi c = parse_ok(with_stamp(xml, "0f0e0d0c-1111-2222-3333-444455556666"));
    EXPECT_EQ(c.uuid, "0F0E0D0C-1111-2222-3333-444455556666");
    EXPECT_EQ(c.tipo, "Pago");
    // The voucher's own currency XXX is passed on as written, while the paid documents below have
    // their own currency, MXN.
    EXPECT_EQ(c.moneda, "XXX");
    EXPECT_EQ(c.serie, std::nullopt);
    EXPECT_EQ(c.metodo_pago, std::nullopt);
    EXPECT_EQ(c.rfc_emisor, "EKU9003173C9");
    EXPECT_EQ(c.rfc_receptor, "COSC8001137NA");
    EXPECT_EQ(c.uso_cfdi, "CP01");
    EXPECT_TRUE(c.impuestos.empty());
    ASSERT_EQ(c.pagos.size(), 2u);
    // The fields are the paid document's UUID, installment number, balance before, amount paid,
    // balance after, currency and payment date. The second row is a part payment: 10000 - 3000
    // leaves 7000. The date belongs to the enclosing payment and is copied to the rows of its
    // documents.
    EXPECT_EQ(c.pagos[0], (PagoDocRelacionado{"00000000-1111-2222-3333-00000000000A", 2, 12000.0, 12000.0, 0.0, "MXN",
                                              "2023-06-12T17:18:19"}));
    EXPECT_EQ(c.pagos[1], (PagoDocRelacionado{"00000000-1111-2222-3333-00000000000B", 1, 10000.0, 3000.0, 7000.0, "MXN",
                                              "2023-06-12T17:18:19"}));

    Cfdi calc = parse_ok(with_stamp(peer("pagos20-calculator-001.xml"), "1f0e0d0c-1111-2222-3333-444455556666"));
    // Rows 0 and 3 are indexed below, so fewer than four rows must end the test here instead of
    // reading past the end of the vector.
    ASSERT_GE(calc.pagos.size(), 4u);
    // The balances agree with the installment: 6591.64 - 850.00 = 5741.64.
    EXPECT_EQ(calc.pagos[0], (PagoDocRelacionado{"6DE9442D-ED57-5320-B2BA-F73E15079FA3", 3, 6591.64, 850.0, 5741.64,
                                                 "MXN", "2023-06-04T10:18:53"}));
    EXPECT_EQ(calc.pagos[3].uuid_doc, "CEC032C8-9C43-54B3-A4F5-4C4BC5DFF794");
    EXPECT_EQ(calc.pagos[3].num_parcialidad, 5u);
    // The paid documents' own taxes are not document-level taxes.
    EXPECT_TRUE(calc.impuestos.empty());
}

TEST(CfdiXml, EveryStampedPeerDocumentParses) {
    for (const char* name : {"cfdi33-valid.xml", "cfdi40-valid.xml"}) {
        auto r = parsear_xml_string(peer(name));
        // gtest evaluates the streamed message only when the check fails, so r.error() is not
        // called on a good result. ASSERT is needed because the next line dereferences `r`.
        ASSERT_TRUE(r.ok()) << name << ": " << r.error();
        // A UUID in its usual form has 32 hexadecimal digits and 4 hyphens. The reader itself does
        // not insist on this length: other tests here have "u-1" accepted as a UUID.
        EXPECT_EQ(r->uuid.size(), 36u) << name;
    }
}

// A credit note names the invoice it refers to under CfdiRelacionados; a CFDI 3.2 states its
// rate in percent, with no base and no factor.
TEST(CfdiXml, ReadsTheRelatedCfdisOf33AndTheRatesOf32) {
    Cfdi c33 = parse_ok(peer("cfdi33-valid.xml"));
    // A related document is held as its relation type and its UUID. The expected vector is wrapped
    // in parentheses for the macro's sake, as its braces contain a comma.
    EXPECT_EQ(c33.relacionados, (std::vector<CfdiRelacionado>{{"01", "A39DA66B-52CA-49E3-879B-5C05185B0EF7"}}));
    Cfdi c32 = parse_ok(read_file(fixtures_dir() / "sat-peer" / "zip" / "cfdi.xml"));
    EXPECT_EQ(c32.version, "3.2");
    EXPECT_TRUE(c32.relacionados.empty());
    // Withholdings with an amount of 0 still get a row; they are not dropped as empty. The
    // expected rows are a named array, which keeps their commas out of the EXPECT_EQ macro.
    const ImpuestoCfdi want[] = {{"ISR", "Retencion", 0.0, 0.0, 0.0, ""},
                                 {"IVA", "Retencion", 0.0, 0.0, 0.0, ""},
                                 {"IVA", "Traslado", 0.16, 5600.0, 0.0, ""}};
    EXPECT_EQ(c32.impuestos, std::vector<ImpuestoCfdi>(std::begin(want), std::end(want)));
}

// The receipt carries some traps: a worker element outside the payroll element, a payroll type
// written both with and without the accent, and a concept without Unidad. Its figures agree with
// each other: 11500.00 of perceptions + 500.00 of other payments = 12000.00, the subtotal;
// deductions of 1500.00 + 300.50 = 1800.50, the discount; and 12000.00 - 1800.50 = 10199.50, the
// total. Keep them in step when changing one.
constexpr const char* kNomina12 = R"(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:nomina12="http://www.sat.gob.mx/nomina12" Version="4.0" Serie="N" Folio="77" Fecha="2024-03-15T12:00:00" SubTotal="12000.00" Descuento="1800.50" Total="10199.50" Moneda="MXN" TipoDeComprobante="N" MetodoPago="PUE" LugarExpedicion="06600" Exportacion="01">
  <cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>
  <cfdi:Receptor Rfc="XOJI740919U48" Nombre="INGRID XODAR JIMENEZ" UsoCFDI="CN01"/>
  <nomina12:Receptor Curp="IGNORED000000000000" NumSeguridadSocial="0"/>
  <cfdi:Conceptos>
    <cfdi:Concepto ClaveProdServ="84111505" Cantidad="1" ClaveUnidad="ACT" Descripcion="Pago de nómina" ValorUnitario="12000.00" Importe="12000.00" Descuento="1800.50" ObjetoImp="01"/>
  </cfdi:Conceptos>
  <cfdi:Complemento>
    <nomina12:Nomina Version="1.2" TipoNomina="E" TipoNómina="O" FechaPago="2024-03-15" FechaInicialPago="2024-03-01" FechaFinalPago="2024-03-15" NumDiasPagados="15.000" TotalPercepciones="11500.00" TotalDeducciones="1800.50" TotalOtrosPagos="500.00">
      <nomina12:Emisor RegistroPatronal="B5510768108" RfcPatronOrigen="EKU9003173C9"/>
      <nomina12:Receptor Curp="XOJI740919MDFDMN01" NumSeguridadSocial="10987654321" TipoContrato="01" TipoJornada="01" SalarioBaseCotApor="780.50" SalarioDiarioIntegrado="815.25" TipoRegimen="02" NumEmpleado="120" PeriodicidadPago="04" ClaveEntFed="CMX"/>
      <nomina12:Percepciones TotalSueldos="11500.00" TotalGravado="11000.00" TotalExento="500.00">
        <nomina12:Percepcion TipoPercepcion="001" Clave="001" Concepto="Sueldos, Salarios" ImporteGravado="11000.00" ImporteExento="0.00"/>
        <nomina12:Percepcion TipoPercepcion="019" Clave="019" Concepto="Horas extra" ImporteGravado="0.00" ImporteExento="500.00"/>
      </nomina12:Percepciones>
      <nomina12:Deducciones TotalOtrasDeducciones="300.50" TotalImpuestosRetenidos="1500.00">
        <nomina12:Deduccion TipoDeduccion="002" Clave="002" Concepto="ISR" Importe="1500.00"/>
        <nomina12:Deduccion TipoDeduccion="001" Clave="001" Concepto="IMSS" Importe="300.50"/>
      </nomina12:Deducciones>
      <nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago="002" Clave="002" Concepto="Subsidio" Importe="500.00"><nomina12:SubsidioAlEmpleo SubsidioCausado="500.00"/></nomina12:OtroPago></nomina12:OtrosPagos>
    </nomina12:Nomina>
    <tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="5e2d6aff-2dd7-43d1-83d3-14c1aca396d9" FechaTimbrado="2024-03-15T12:05:00" SelloCFD="c2VsbG8=" NoCertificadoSAT="30001000000500003416"/>
  </cfdi:Complemento>
</cfdi:Comprobante>)";

TEST(CfdiXml, ReadsPayroll12) {
    Cfdi c = parse_ok(kNomina12);
    EXPECT_EQ(c.tipo, "Nomina");
    EXPECT_EQ(c.uuid, "5E2D6AFF-2DD7-43D1-83D3-14C1ACA396D9");
    EXPECT_DOUBLE_EQ(c.descuento, 1800.50);
    ASSERT_EQ(c.conceptos.size(), 1u);
    EXPECT_EQ(c.conceptos[0].descripcion, "Pago de nómina");
    // The concept has a ClaveUnidad but no Unidad; the key is not used to fill in the missing
    // unit.
    EXPECT_EQ(c.conceptos[0].unidad, std::nullopt);
    // The reference below dereferences `nomina`, so a record without payroll has to stop the test
    // here.
    ASSERT_TRUE(c.nomina);
    const NominaCfdi& n = *c.nomina;
    EXPECT_EQ(n.version_nomina, "1.2");
    EXPECT_EQ(n.tipo_nomina, "O");  // the accented attribute wins
    EXPECT_EQ(n.fecha_pago, "2024-03-15");
    EXPECT_EQ(n.fecha_inicial_pago, "2024-03-01");
    EXPECT_EQ(n.fecha_final_pago, "2024-03-15");
    EXPECT_DOUBLE_EQ(n.num_dias_pagados, 15.0);
    EXPECT_DOUBLE_EQ(n.total_percepciones, 11500.0);
    EXPECT_DOUBLE_EQ(n.total_deducciones, 1800.50);
    EXPECT_DOUBLE_EQ(n.total_otros_pagos, 500.0);
    // Despite its name, the field holds the employer's registration from RegistroPatronal; the tax
    // id in RfcPatronOrigen of the same element is not what it takes.
    EXPECT_EQ(n.rfc_patron, "B5510768108");
    // The worker element before the payroll element is ignored; the one inside it is read.
    EXPECT_EQ(n.curp_trabajador, "XOJI740919MDFDMN01");
    EXPECT_EQ(n.num_seguridad_social, "10987654321");
    EXPECT_EQ(n.tipo_contrato, "01");
    EXPECT_EQ(n.tipo_jornada, "01");
    EXPECT_DOUBLE_EQ(n.salario_base, 780.50);
    EXPECT_DOUBLE_EQ(n.salario_diario_integrado, 815.25);
    ASSERT_EQ(n.percepciones.size(), 2u);
    // The fields are type, description, taxed amount, exempt amount and payroll type. The last is
    // not on the Percepcion element: the line takes it from the complement around it, so here it
    // is "O", the value of the accented attribute.
    EXPECT_EQ(n.percepciones[0], (NominaPercepcion{"001", "Sueldos, Salarios", 11000.0, 0.0, "O"}));
    EXPECT_EQ(n.percepciones[1], (NominaPercepcion{"019", "Horas extra", 0.0, 500.0, "O"}));
    ASSERT_EQ(n.deducciones.size(), 2u);
    // Lines keep the order of the document, not that of their type codes: 002 comes before 001
    // here as it does in the XML.
    EXPECT_EQ(n.deducciones[0], (NominaDeduccion{"002", "ISR", 1500.0, "O"}));
    EXPECT_EQ(n.deducciones[1], (NominaDeduccion{"001", "IMSS", 300.50, "O"}));
    // The employment subsidy is paid to the worker besides the perceptions.
    ASSERT_EQ(n.otros_pagos.size(), 1u);
    EXPECT_EQ(n.otros_pagos[0], (NominaOtroPago{"002", "Subsidio", 500.0, "O"}));
}

TEST(CfdiXml, EmployerRegistrationFallsBackToTheImssKey) {
    // Builds a payroll voucher around one employer element. The payroll element stands directly in
    // the Comprobante, not in a complement, and is read all the same.
    auto payroll = [](const std::string& emisor) {
        return voucher("TipoDeComprobante=\"N\"",
                       "<nomina12:Nomina xmlns:nomina12=\"n\" Version=\"1.2\" "
                       "TotalSueldos=\"10\" TotalPercepciones=\"20\">" +
                           emisor + "</nomina12:Nomina>");
    };
    struct Case {
        std::string emisor;
        std::string rfc_patron;
    };
    // Without RegistroPatronal the IMSS key is used; with both, RegistroPatronal wins;
    // RfcPatronOrigen alone is no substitute and leaves the field empty.
    const Case cases[] = {
        {"<nomina12:Emisor RegistroPatronalIMSS=\"IMSS1\"/>", "IMSS1"},
        {"<nomina12:Emisor RegistroPatronalIMSS=\"IMSS1\" RegistroPatronal=\"REG1\"/>", "REG1"},
        {"<nomina12:Emisor RfcPatronOrigen=\"EKU9003173C9\"/>", ""},
    };
    for (const auto& c : cases) {
        Cfdi cfdi = parse_ok(payroll(c.emisor));
        // Fatal, because the checks after it go through `nomina`, which has to hold a value.
        ASSERT_TRUE(cfdi.nomina) << c.emisor;
        EXPECT_EQ(cfdi.nomina->rfc_patron, c.rfc_patron) << c.emisor;
        EXPECT_DOUBLE_EQ(cfdi.nomina->total_percepciones, 20.0);  // the larger of the two totals
    }
}

TEST(CfdiXml, VoucherAttributes) {
    // One row is a voucher's attributes, an optional body, and the four values they must give. A
    // row names just the attributes it is about, so the other expected values show the defaults:
    // type Ingreso, currency MXN, exchange rate 1 and total 0.
    struct Case {
        std::string attrs;
        std::string tipo;
        std::string moneda;
        double tipo_cambio;
        double total;
        std::string body = "";
    };
    // The same payroll complement in its two versions, which differ in prefix and namespace. Rows
    // with a version 3.x "egreso" use them to show that the complement, and not the type
    // attribute, turns a credit note into payroll.
    const std::string nomina11 =
        "<nomina:Nomina xmlns:nomina=\"http://www.sat.gob.mx/nomina\" Version=\"1.1\" TipoNomina=\"O\" "
        "FechaPago=\"2016-05-15\" NumDiasPagados=\"15\" TotalPercepciones=\"5000\"/>";
    const std::string nomina12 =
        "<nomina12:Nomina xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" Version=\"1.2\" "
        "TipoNomina=\"O\" TotalPercepciones=\"5000\"/>";
    // A missing attribute and an empty one differ: without TipoDeComprobante the type is Ingreso,
    // with "" it stays "". Single letters must be upper case ("p" stays "p"), while the three
    // words of 3.2 match in either case. A value outside the mapping is kept as written. An
    // exchange rate of 0 or one that is no number becomes 1.0, so that amounts can be multiplied
    // by it; a total that is no number becomes 0.0.
    const Case cases[] = {
        {"TipoDeComprobante=\"P\"", "Pago", "MXN", 1.0, 0.0},
        {"TipoDeComprobante=\"E\"", "Egreso", "MXN", 1.0, 0.0},
        {"TipoDeComprobante=\"T\"", "Traslado", "MXN", 1.0, 0.0},
        {"TipoDeComprobante=\"p\"", "p", "MXN", 1.0, 0.0},
        // CFDI 3.2 writes the type as a word.
        {"tipoDeComprobante=\"ingreso\"", "Ingreso", "MXN", 1.0, 0.0},
        {"tipoDeComprobante=\"egreso\"", "Egreso", "MXN", 1.0, 0.0},
        {"tipoDeComprobante=\"traslado\"", "Traslado", "MXN", 1.0, 0.0},
        {"TipoDeComprobante=\"EGRESO\"", "Egreso", "MXN", 1.0, 0.0},
        {"TipoDeComprobante=\"egresos\"", "egresos", "MXN", 1.0, 0.0},
        {"TipoDeComprobante=\"nomina\"", "nomina", "MXN", 1.0, 0.0},
        // CFDI 3.2 payroll is an "egreso" that carries the payroll complement (1.1, in 2017 at
        // times 1.2); without it, a credit note. A 3.3 credit note stays one.
        {"version=\"3.2\" tipoDeComprobante=\"egreso\"", "Nomina", "MXN", 1.0, 0.0, nomina11},
        {"version=\"3.2\" tipoDeComprobante=\"egreso\"", "Nomina", "MXN", 1.0, 0.0, nomina12},
        {"version=\"3.0\" tipoDeComprobante=\"Egreso\"", "Nomina", "MXN", 1.0, 0.0, nomina11},
        {"version=\"3.2\" tipoDeComprobante=\"egreso\"", "Egreso", "MXN", 1.0, 0.0},
        {"version=\"3.2\" tipoDeComprobante=\"ingreso\"", "Ingreso", "MXN", 1.0, 0.0, nomina11},
        {"Version=\"3.3\" TipoDeComprobante=\"E\"", "Egreso", "MXN", 1.0, 0.0, nomina12},
        {"Version=\"4.0\" TipoDeComprobante=\"N\"", "Nomina", "MXN", 1.0, 0.0, nomina12},
        {"TipoDeComprobante=\"\"", "", "MXN", 1.0, 0.0},
        {"Moneda=\"\"", "Ingreso", "", 1.0, 0.0},
        {"Moneda=\"USD\" TipoCambio=\"17.25\"", "Ingreso", "USD", 17.25, 0.0},
        {"TipoCambio=\"0\"", "Ingreso", "MXN", 1.0, 0.0},
        {"TipoCambio=\"abc\"", "Ingreso", "MXN", 1.0, 0.0},
        {"TipoCambio=\"NaN\"", "Ingreso", "MXN", 1.0, 0.0},
        {"Total=\" 100.00\"", "Ingreso", "MXN", 1.0, 0.0},
        {"Total=\"1,000.00\"", "Ingreso", "MXN", 1.0, 0.0},
        {"Total=\"1e3\"", "Ingreso", "MXN", 1.0, 1000.0},
        {"Total=\"inf\"", "Ingreso", "MXN", 1.0, 0.0},
        {"Total=\"1e400\"", "Ingreso", "MXN", 1.0, 0.0},
    };
    for (const auto& c : cases) {
        Cfdi cfdi = parse_ok(voucher(c.attrs, c.body));
        // The body is part of this message because some rows have the same attributes and differ
        // only in their complement.
        EXPECT_EQ(cfdi.tipo, c.tipo) << c.attrs << c.body;
        EXPECT_EQ(cfdi.moneda, c.moneda) << c.attrs;
        EXPECT_DOUBLE_EQ(cfdi.tipo_cambio, c.tipo_cambio) << c.attrs;
        EXPECT_DOUBLE_EQ(cfdi.total, c.total) << c.attrs;
    }
    // No voucher element at all: the type and the currency stay empty.
    Cfdi bare = parse_ok("<x><tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"u-1\"/></x>");
    // The defaults Ingreso and MXN are thus tied to the Comprobante element. The stamp alone is
    // enough for the document to be accepted, and its UUID is put in upper case without a check of
    // its form.
    EXPECT_EQ(bare.tipo, "");
    EXPECT_EQ(bare.moneda, "");
    EXPECT_EQ(bare.uuid, "U-1");
}

// The amount format: the C locale's form only, whatever the process locale.
void expect_amount_table() {
    // The table is a function of its own so that two tests can run the same rows, one under the
    // locale in force and one under a locale with a decimal comma.
    struct Case {
        const char* text;
        double value;
    };
    // The text as a whole has to be a number, so a blank on either side or a thousands comma gives
    // 0.0, not the digits before it. A sign, an exponent and a missing digit on one side of the
    // point are accepted. Hexadecimal, infinity and NaN are refused although std::strtod would
    // take them. 1e400 is beyond a double's range of about 1.8e308 and gives 0.0 as well, not
    // infinity.
    const Case cases[] = {
        {"1e3", 1000.0},    {"+5", 5.0},    {".5", 0.5},      {"5.", 5.0},      {"-2.25", -2.25},
        {"0.160000", 0.16}, {"1E-2", 0.01}, {" 100.00", 0.0}, {"100.00 ", 0.0}, {"1,000.00", 0.0},
        {"0x10", 0.0},      {"1e", 0.0},    {"", 0.0},        {".", 0.0},       {"inf", 0.0},
        {"-Infinity", 0.0}, {"NaN", 0.0},   {"1e400", 0.0},   {"1,5", 0.0},
    };
    for (const auto& c : cases) {
        double v = parse_number(c.text);
        // Checked apart from the value so that a failure says at once that an infinity or a NaN
        // got through. As unreadable text gives 0.0, a caller of parse_number cannot tell it from
        // a stated zero.
        EXPECT_TRUE(std::isfinite(v)) << c.text;
        EXPECT_DOUBLE_EQ(v, c.value) << "\"" << c.text << "\"";
    }
}

TEST(CfdiXml, AmountFormat) { expect_amount_table(); }

TEST(CfdiXml, AmountFormatUnderADecimalCommaLocale) {
    // With a null pointer setlocale changes nothing and returns the name of the current locale.
    const char* before = std::setlocale(LC_NUMERIC, nullptr);
    // The name is copied because a later setlocale call may overwrite the string that the pointer
    // refers to.
    std::string saved = before ? before : "C";
    // Built for the test when the machine has none; the definitions come with Debian's `locales`.
    testing::TempDir locales;
    // setlocale returns null and leaves the locale as it was when the name is unknown. In that
    // case the locale is compiled into the temporary directory and asked for again.
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        // The trailing "true" makes the shell command succeed even if localedef is missing or
        // fails, so the check on the decimal point below reports the problem, with its hint on
        // what to install.
        testing::run_command("localedef -i de_DE -f UTF-8 " + (locales.path() / "de_DE.UTF-8").string() +
                             " 2>/dev/null; true");
        ::setenv("LOCPATH", locales.path().c_str(), 1);
        // LOCPATH tells glibc where to look for compiled locales. It is needed just for this call,
        // since a locale stays in force once loaded, and it is removed afterwards so that later
        // code does not see it.
        std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
        ::unsetenv("LOCPATH");
    }
    // Without a decimal comma the rest of the test would pass without proving anything, so it
    // stops here. The locale still has its old value then, as neither setlocale call took effect.
    ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",")
        << "no locale with a decimal comma: install the Debian package locales (scripts/setup.sh test)";
    // strtod follows LC_NUMERIC: with the comma as decimal mark it stops at the point and gives 1,
    // not 1.5.
    EXPECT_DOUBLE_EQ(std::strtod("1.5", nullptr), 1.0);  // the locale is in force
    // Two kinds of rows matter most here: ".5" and "-2.25" must still be read with a point, and
    // "1,5" must still give 0.0 although it is now a number to the C library.
    expect_amount_table();
    // The locale belongs to the whole process, so it is put back for the tests that run after this
    // one.
    std::setlocale(LC_NUMERIC, saved.c_str());
}

TEST(CfdiXml, TaxesAndConcepts) {
    Cfdi c = parse_ok(voucher("", R"(<cfdi:Conceptos>
        <cfdi:Concepto ClaveProdServ="01" Descripcion="vacio" Cantidad="1" ClaveUnidad="H87" ValorUnitario="5" Importe="5"/>
        <cfdi:Concepto ClaveProdServ="02" Descripcion="con impuesto" Cantidad="2" ClaveUnidad="H87" Unidad="" ValorUnitario="10" Importe="20" Descuento="1">
          <cfdi:Impuestos><cfdi:Traslados><cfdi:Traslado Base="20" Impuesto="002" TasaOCuota="0.16" Importe="3.2"/></cfdi:Traslados></cfdi:Impuestos>
        </cfdi:Concepto>
      </cfdi:Conceptos>
      <cfdi:Impuestos>
        <cfdi:Retenciones><cfdi:Retencion Impuesto="001" Importe="100.00"/></cfdi:Retenciones>
        <cfdi:Traslados>
          <cfdi:Traslado Base="20" Impuesto="002" TasaOCuota="0.16" Importe="3.2"/>
          <cfdi:Traslado Impuesto="003"/><cfdi:Traslado Impuesto="004"/><cfdi:Traslado Impuesto="IVA"/><cfdi:Traslado/>
        </cfdi:Traslados>
      </cfdi:Impuestos>)"));
    // The second concept carries a tax of its own with the same values as the document's IVA, so
    // that counting it by mistake would show in the number of taxes below.
    ASSERT_EQ(c.conceptos.size(), 2u);
    // This concept has no Unidad and the next one has Unidad="": the first gives std::nullopt, the
    // second an empty string. A missing Descuento is 0.0.
    EXPECT_EQ(c.conceptos[0], (ConceptoCfdi{"01", "vacio", 1.0, "H87", std::nullopt, 5.0, 5.0, 0.0}));
    EXPECT_EQ(c.conceptos[1], (ConceptoCfdi{"02", "con impuesto", 2.0, "H87", "", 10.0, 20.0, 1.0}));
    // One withholding and five transfers at document level make six; the concept's own tax would
    // make it seven.
    ASSERT_EQ(c.impuestos.size(), 6u);
    EXPECT_EQ(c.impuestos[0], (ImpuestoCfdi{"ISR", "Retencion", 0.0, 100.0, 0.0, ""}));
    EXPECT_EQ(c.impuestos[1], (ImpuestoCfdi{"IVA", "Traslado", 0.16, 3.2, 20.0, ""}));
    // The codes 001, 002 and 003 become ISR, IVA and IEPS. An unknown code such as 004 is kept as
    // written, as is a tax already given by name, and a tax without the attribute has an empty
    // name but still gets its row.
    EXPECT_EQ(c.impuestos[2].tipo, "IEPS");
    EXPECT_EQ(c.impuestos[3].tipo, "004");
    EXPECT_EQ(c.impuestos[4].tipo, "IVA");
    EXPECT_EQ(c.impuestos[5].tipo, "");
}

// CFDI 3.3 states exempt lines, and every base, only on its concepts: their transferred IVA's
// bases are summed by factor and rate; other taxes and withholdings of a concept are left out.
TEST(CfdiXml, TheConceptsIvaBasesAreSummedByFactorAndRate) {
    // `con` opens a concept down to its list of transferred taxes and `fin` closes it again. The
    // fourth concept below is closed by hand because it needs a list of withholdings after its
    // transfers.
    const std::string con = R"(<cfdi:Concepto Importe="100"><cfdi:Impuestos><cfdi:Traslados>)";
    const std::string fin = "</cfdi:Traslados></cfdi:Impuestos></cfdi:Concepto>";
    Cfdi c = parse_ok(voucher(
        "Version=\"3.3\"",
        "<cfdi:Conceptos>" + con + R"(<cfdi:Traslado Base="100" Impuesto="002" TipoFactor="Exento"/>)" + fin + con +
            R"(<cfdi:Traslado Base="100" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.000000" Importe="0.00"/>)" +
            fin + con +
            R"(<cfdi:Traslado Base="43.10" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="6.90"/>
           <cfdi:Traslado Base="43.10" Impuesto="003" TipoFactor="Tasa" TasaOCuota="0.080000" Importe="3.45"/>)" +
            fin + con +
            R"(<cfdi:Traslado Base="43.11" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="6.90"/>
           </cfdi:Traslados><cfdi:Retenciones><cfdi:Retencion Base="43.11" Impuesto="002" Importe="4.60"/>
           </cfdi:Retenciones></cfdi:Impuestos></cfdi:Concepto>
        <cfdi:Concepto Importe="50"/></cfdi:Conceptos>
        <cfdi:Impuestos><cfdi:Traslados>
          <cfdi:Traslado Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="13.80"/>
        </cfdi:Traslados></cfdi:Impuestos>)"));
    // Five concepts give three groups: exempt, rate 0 and rate 0.16. Exempt and zero-rated lines
    // have the same rate once read, so the factor must be part of the key or their two bases of
    // 100 would merge into 200.
    ASSERT_EQ(c.bases_conceptos.size(), 3u);
    EXPECT_EQ(c.bases_conceptos[0], (BaseConceptos{"Exento", 0.0, 100.0}));
    EXPECT_EQ(c.bases_conceptos[1], (BaseConceptos{"Tasa", 0.0, 100.0}));
    EXPECT_EQ(c.bases_conceptos[2].tipo_factor, "Tasa");
    EXPECT_DOUBLE_EQ(c.bases_conceptos[2].tasa, 0.16);
    // The third group adds the bases of two concepts, 43.10 + 43.11 = 86.21. The IEPS line has a
    // base of 43.10 as well, and the withheld IVA one of 43.11; either of them would push the sum
    // higher.
    EXPECT_DOUBLE_EQ(c.bases_conceptos[2].base, 86.21);
    // The document's taxes are read as before.
    EXPECT_EQ(c.impuestos, (std::vector<ImpuestoCfdi>{{"IVA", "Traslado", 0.16, 13.8, 0.0, "Tasa"}}));
    // The concept without any taxes is still a concept, though it adds nothing to the bases.
    EXPECT_EQ(c.conceptos.size(), 5u);
    // Bases past a double's range say nothing, and the record keeps only finite numbers.
    const std::string huge = R"(<cfdi:Traslado Base="1e308" Impuesto="002" TipoFactor="Exento"/>)";
    // Each base fits in a double, but 1e308 + 1e308 = 2e308 does not and would be infinity. The
    // group is kept with a base of 0.0. The voucher has no Version attribute here, so the summing
    // does not depend on 3.3 being stated.
    Cfdi past = parse_ok(voucher("", con + huge + fin + con + huge + fin));
    EXPECT_EQ(past.bases_conceptos, (std::vector<BaseConceptos>{{"Exento", 0.0, 0.0}}));
}

TEST(CfdiXml, TheTaxFactorTellsAZeroRateFromAnExemption) {
    // Both have rate and amount 0 once read; only the factor, kept as stated, tells them apart.
    Cfdi c = parse_ok(voucher("", R"(<cfdi:Impuestos><cfdi:Traslados>
          <cfdi:Traslado Base="1000" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.160000" Importe="160.00"/>
          <cfdi:Traslado Base="500" Impuesto="002" TipoFactor="Tasa" TasaOCuota="0.000000" Importe="0.00"/>
          <cfdi:Traslado Base="400" Impuesto="002" TipoFactor="Exento"/>
          <cfdi:Traslado Base="10" Impuesto="003" TipoFactor="Cuota" TasaOCuota="0.5" Importe="5"/>
          <cfdi:Traslado Base="7" Impuesto="002"/>
        </cfdi:Traslados></cfdi:Impuestos>)"));
    // The second and third rows differ in factor and base alone. A Cuota of 0.5 is kept as 0.5 and
    // the amount of 5 is the one stated. In the last row the factor is missing and stays empty: it
    // is not taken for Tasa, nor for Exento because there is no rate.
    const ImpuestoCfdi want[] = {{"IVA", "Traslado", 0.16, 160.0, 1000.0, "Tasa"},
                                 {"IVA", "Traslado", 0.0, 0.0, 500.0, "Tasa"},
                                 {"IVA", "Traslado", 0.0, 0.0, 400.0, "Exento"},
                                 {"IEPS", "Traslado", 0.5, 5.0, 10.0, "Cuota"},
                                 {"IVA", "Traslado", 0.0, 0.0, 7.0, ""}};
    EXPECT_EQ(c.impuestos, std::vector<ImpuestoCfdi>(std::begin(want), std::end(want)));
}

TEST(CfdiXml, RelatedCfdisKeepTheirRelationType) {
    // CFDI 4.0 may group them by type; the payment complement's own related documents are apart.
    Cfdi c = parse_ok(voucher("TipoDeComprobante=\"E\"", R"(
        <cfdi:CfdiRelacionados TipoRelacion="01">
          <cfdi:CfdiRelacionado UUID="aaaaaaaa-0000-0000-0000-000000000001"/>
          <cfdi:CfdiRelacionado UUID=""/>
          <cfdi:CfdiRelacionado UUID="BBBBBBBB-0000-0000-0000-000000000002"/>
        </cfdi:CfdiRelacionados>
        <cfdi:CfdiRelacionados TipoRelacion="04"><cfdi:CfdiRelacionado UUID="cccccccc-0000-0000-0000-000000000003"/></cfdi:CfdiRelacionados>
        <cfdi:Complemento><pago20:Pagos xmlns:pago20="p"><pago20:Pago><pago20:DoctoRelacionado IdDocumento="d"/></pago20:Pago></pago20:Pagos></cfdi:Complemento>)"));
    // Entries take the type of the group they stand in, so the third has 04 and not the 01 before
    // it. The entry with an empty UUID is left out, and UUIDs come back in upper case whichever
    // way they were written.
    EXPECT_EQ(c.relacionados, (std::vector<CfdiRelacionado>{{"01", "AAAAAAAA-0000-0000-0000-000000000001"},
                                                            {"01", "BBBBBBBB-0000-0000-0000-000000000002"},
                                                            {"04", "CCCCCCCC-0000-0000-0000-000000000003"}}));
    // The payment's DoctoRelacionado lands in `pagos` and adds nothing to `relacionados`, although
    // the names are alike.
    ASSERT_EQ(c.pagos.size(), 1u);
    EXPECT_EQ(c.pagos[0].uuid_doc, "D");
}

// Mostly in percent; some issuers wrote the fraction, and no IVA rate reaches 1 %.
TEST(CfdiXml, ACfdi32StatesItsRateInPercentOrAsAFraction) {
    Cfdi c = parse_ok(voucher("version=\"3.2\"", R"(<cfdi:Impuestos><cfdi:Traslados>
          <cfdi:Traslado impuesto="IVA" tasa="16.00" importe="160.00"/>
          <cfdi:Traslado impuesto="IVA" tasa="0.00" importe="0.00"/>
          <cfdi:Traslado impuesto="IEPS" tasa="8" importe="8.00"/>
          <cfdi:Traslado impuesto="IVA" tasa="0.16" importe="160.00"/>
          <cfdi:Traslado impuesto="IVA" tasa="1" importe="1.00"/>
          <cfdi:Traslado impuesto="IVA" tasa="0.110000" importe="11.00"/>
        </cfdi:Traslados></cfdi:Impuestos>)"));
    // A rate of 1 or more is percent and is divided by 100: 16.00 gives 0.16, 8 gives 0.08 and the
    // limit case 1 gives 0.01. Below 1 it is already a fraction, so 0.16 and 0.110000 stay as they
    // are. The attributes are in lower case, as 3.2 writes them, and fill the same fields as the
    // capitalised ones.
    const ImpuestoCfdi want[] = {{"IVA", "Traslado", 0.16, 160.0, 0.0, ""}, {"IVA", "Traslado", 0.0, 0.0, 0.0, ""},
                                 {"IEPS", "Traslado", 0.08, 8.0, 0.0, ""},  {"IVA", "Traslado", 0.16, 160.0, 0.0, ""},
                                 {"IVA", "Traslado", 0.01, 1.0, 0.0, ""},   {"IVA", "Traslado", 0.11, 11.0, 0.0, ""}};
    EXPECT_EQ(c.impuestos, std::vector<ImpuestoCfdi>(std::begin(want), std::end(want)));
}

TEST(CfdiXml, PaidDocuments) {
    Cfdi c = parse_ok(voucher("TipoDeComprobante=\"P\"", R"(<cfdi:Complemento><pago20:Pagos xmlns:pago20="p">
        <pago20:DoctoRelacionado IdDocumento="before-any-payment"/>
        <pago20:Pago FechaPago="2024-01-10T00:00:00">
          <pago20:DoctoRelacionado IdDocumento="a" NumParcialidad="+3" ImpSaldoAnt="100" ImpPagado="40" ImpSaldoInsoluto="60" MonedaDR="USD"/>
          <pago20:DoctoRelacionado IdDocumento="b" NumParcialidad="03"/>
          <pago20:DoctoRelacionado NumParcialidad="2"/>
          <pago20:DoctoRelacionado IdDocumento="c" NumParcialidad="3.0"/>
        </pago20:Pago>
        <pago20:Pago FechaPago="2024-02-10T00:00:00">
          <pago20:DoctoRelacionado IdDocumento="d" NumParcialidad="-1"/>
          <pago20:DoctoRelacionado IdDocumento="e" NumParcialidad="4294967296"/>
          <pago20:DoctoRelacionado IdDocumento="f" NumParcialidad="4294967295"/>
          <pago20:DoctoRelacionado IdDocumento="g" NumParcialidad=""/>
          <pago10:DoctoRelacionado xmlns:pago10="q" IdDocumento="h"/>
        </pago20:Pago></pago20:Pagos></cfdi:Complemento>)"));
    // The columns are what differs from row to row: the UUID in upper case, the installment number
    // and the date of the payment around the document.
    struct Row {
        const char* uuid;
        uint32_t parcialidad;
        const char* fecha;
    };
    // "+3" and "03" both read as 3. A number that is missing, empty, negative, written "3.0" or
    // too large falls back to 1; the largest accepted is 4294967295, the top of uint32_t, and one
    // more is too large. The date is that of the payment last opened, so it is empty before the
    // first payment and changes with the second. A pago10 element inside a pago20 payment is read
    // like its neighbours.
    const Row rows[] = {{"BEFORE-ANY-PAYMENT", 1, ""},
                        {"A", 3, "2024-01-10T00:00:00"},
                        {"B", 3, "2024-01-10T00:00:00"},
                        {"C", 1, "2024-01-10T00:00:00"},
                        {"D", 1, "2024-02-10T00:00:00"},
                        {"E", 1, "2024-02-10T00:00:00"},
                        {"F", 4294967295u, "2024-02-10T00:00:00"},
                        {"G", 1, "2024-02-10T00:00:00"},
                        {"H", 1, "2024-02-10T00:00:00"}};
    // Ten related documents are written and nine expected, since the one without IdDocumento gets
    // no row. The check is fatal because the loop indexes both lists by the same `i`.
    ASSERT_EQ(c.pagos.size(), std::size(rows));
    for (size_t i = 0; i < std::size(rows); ++i) {
        EXPECT_EQ(c.pagos[i].uuid_doc, rows[i].uuid);
        EXPECT_EQ(c.pagos[i].num_parcialidad, rows[i].parcialidad) << rows[i].uuid;
        EXPECT_EQ(c.pagos[i].fecha_pago, rows[i].fecha) << rows[i].uuid;
    }
    // This document states all its attributes, so here the amounts and the currency are checked
    // too; the loop leaves them out.
    EXPECT_EQ(c.pagos[1], (PagoDocRelacionado{"A", 3, 100.0, 40.0, 60.0, "USD", "2024-01-10T00:00:00"}));
    // Document "b" has no MonedaDR, so the currency falls back to MXN; it does not carry over the
    // USD of the document before it.
    EXPECT_EQ(c.pagos[2].moneda_dr, "MXN");
}

// A payment receipt of 2018-2022: CFDI 3.3 with the payment complement 1.0.
constexpr const char* kPagos10 = R"(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/3" xmlns:pago10="http://www.sat.gob.mx/Pagos" Version="3.3" Serie="P" Folio="9" Fecha="2021-08-02T10:00:00" SubTotal="0" Total="0" Moneda="XXX" TipoDeComprobante="P" LugarExpedicion="06600">
  <cfdi:Emisor Rfc="CCC010101CCC" Nombre="CLIENTE UNO" RegimenFiscal="601"/>
  <cfdi:Receptor Rfc="AAA010101AAA" Nombre="PROVEEDOR" UsoCFDI="P01"/>
  <cfdi:Conceptos><cfdi:Concepto ClaveProdServ="84111506" Cantidad="1" ClaveUnidad="ACT" Descripcion="Pago" ValorUnitario="0" Importe="0"/></cfdi:Conceptos>
  <cfdi:Complemento>
    <pago10:Pagos Version="1.0">
      <pago10:Pago FechaPago="2021-07-30T12:00:00" FormaDePagoP="03" MonedaP="MXN" Monto="1160.00">
        <pago10:DoctoRelacionado IdDocumento="11111111-aaaa-bbbb-cccc-000000000001" MonedaDR="MXN" MetodoDePagoDR="PPD" NumParcialidad="2" ImpSaldoAnt="1160.00" ImpPagado="1160.00" ImpSaldoInsoluto="0.00"/>
      </pago10:Pago>
      <pago10:Pago FechaPago="2021-08-01T12:00:00" FormaDePagoP="03" MonedaP="MXN" Monto="300.00">
        <pago10:DoctoRelacionado IdDocumento="11111111-aaaa-bbbb-cccc-000000000002" MonedaDR="MXN" MetodoDePagoDR="PPD" NumParcialidad="1" ImpSaldoAnt="500.00" ImpSaldoInsoluto="200.00"/>
      </pago10:Pago>
      <pago10:Pago FechaPago="2021-08-02T09:00:00" FormaDePagoP="03" MonedaP="MXN" Monto="90.00">
        <pago10:DoctoRelacionado IdDocumento="11111111-aaaa-bbbb-cccc-000000000003" MonedaDR="MXN" MetodoDePagoDR="PPD" NumParcialidad="1" ImpSaldoAnt="50.00" ImpPagado="50.00" ImpSaldoInsoluto="0"/>
        <pago10:DoctoRelacionado IdDocumento="11111111-aaaa-bbbb-cccc-000000000004" MonedaDR="USD" MetodoDePagoDR="PPD" NumParcialidad="3" ImpSaldoAnt="40.00" ImpSaldoInsoluto="0"/>
        <pago10:DoctoRelacionado Serie="SIN" Folio="UUID" ImpPagado="1.00"/>
      </pago10:Pago>
    </pago10:Pagos>
    <tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="22222222-aaaa-bbbb-cccc-000000000010" FechaTimbrado="2021-08-02T10:01:00" SelloCFD="c2VsbG8=" NoCertificadoSAT="30001000000400002495"/>
  </cfdi:Complemento>
</cfdi:Comprobante>)";

TEST(CfdiXml, ReadsThePaidDocumentsOfPagos10) {
    Cfdi c = parse_ok(kPagos10);
    // The type word and the stamp are read the same way from 3.3 with complement 1.0 as from 4.0
    // with 2.0.
    EXPECT_EQ(c.tipo, "Pago");
    EXPECT_EQ(c.uuid, "22222222-AAAA-BBBB-CCCC-000000000010");
    // The sole document of a payment without ImpPagado was paid the payment's Monto; among
    // several documents one without it paid nothing stated. A document without IdDocumento is
    // skipped.
    const PagoDocRelacionado want[] = {
        {"11111111-AAAA-BBBB-CCCC-000000000001", 2, 1160.0, 1160.0, 0.0, "MXN", "2021-07-30T12:00:00"},
        {"11111111-AAAA-BBBB-CCCC-000000000002", 1, 500.0, 300.0, 200.0, "MXN", "2021-08-01T12:00:00"},
        {"11111111-AAAA-BBBB-CCCC-000000000003", 1, 50.0, 50.0, 0.0, "MXN", "2021-08-02T09:00:00"},
        {"11111111-AAAA-BBBB-CCCC-000000000004", 3, 40.0, 0.0, 0.0, "USD", "2021-08-02T09:00:00"},
    };
    // In the second payment the Monto of 300 fits the balances: 500 - 300 = 200. The third has a
    // Monto of 90 and several documents, so the one without ImpPagado gets 0.0, not the 40 that
    // its balances would suggest. Five documents are written and four expected, as the last has no
    // IdDocumento.
    ASSERT_EQ(c.pagos.size(), std::size(want));
    for (size_t i = 0; i < std::size(want); ++i) EXPECT_EQ(c.pagos[i], want[i]) << i;
}

TEST(CfdiXml, ReadsThePublicPagos10Sample) {
    // Once stamped, the public 1.0 sample reads its one paid document.
    Cfdi sample = parse_ok(with_stamp(peer("pagos10-sample-factura123.xml"), "33333333-aaaa-bbbb-cccc-000000000001"));
    // Fatal, as the next check reads row 0.
    ASSERT_EQ(sample.pagos.size(), 1u);
    // The invoice is settled in one installment: the amount paid equals the balance before it,
    // which leaves 0.
    EXPECT_EQ(sample.pagos[0], (PagoDocRelacionado{"FC37A176-BD91-4DE4-9A97-5E835E5134B8", 1, 1866.12, 1866.12, 0.0,
                                                   "MXN", "2017-07-08T15:46:10"}));
}

// Ordinary and extraordinary pay in one receipt: two payroll complements.
constexpr const char* kDosNominas = R"(<?xml version="1.0" encoding="UTF-8"?>
<cfdi:Comprobante xmlns:cfdi="http://www.sat.gob.mx/cfd/4" xmlns:nomina12="http://www.sat.gob.mx/nomina12" Version="4.0" Fecha="2024-12-15T12:00:00" SubTotal="2530.01" Descuento="150.50" Total="2379.51" Moneda="MXN" TipoDeComprobante="N" LugarExpedicion="06600">
  <cfdi:Emisor Rfc="EKU9003173C9" Nombre="ESCUELA KEMPER URGATE" RegimenFiscal="601"/>
  <cfdi:Receptor Rfc="XOJI740919U48" Nombre="INGRID XODAR JIMENEZ" UsoCFDI="CN01"/>
  <cfdi:Complemento>
    <nomina12:Nomina Version="1.2" TipoNomina="O" FechaPago="2024-12-15" FechaInicialPago="2024-12-01" FechaFinalPago="2024-12-15" NumDiasPagados="15" TotalPercepciones="1828.58" TotalDeducciones="120.50" TotalOtrosPagos="10.00">
      <nomina12:Emisor RegistroPatronal="B5510768108"/>
      <nomina12:Receptor Curp="XOJI740919MDFDMN01" NumSeguridadSocial="10987654321" TipoContrato="01" TipoJornada="01" SalarioBaseCotApor="121.90" SalarioDiarioIntegrado="127.45"/>
      <nomina12:Percepciones TotalSueldos="1828.58"><nomina12:Percepcion TipoPercepcion="001" Concepto="Sueldo" ImporteGravado="1828.58" ImporteExento="0"/></nomina12:Percepciones>
      <nomina12:Deducciones><nomina12:Deduccion TipoDeduccion="001" Concepto="IMSS" Importe="120.50"/></nomina12:Deducciones>
      <nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago="002" Clave="002" Concepto="Subsidio para el empleo" Importe="10.00"><nomina12:SubsidioAlEmpleo SubsidioCausado="10.00"/></nomina12:OtroPago></nomina12:OtrosPagos>
    </nomina12:Nomina>
    <nomina12:Nomina Version="1.2" TipoNomina="E" FechaPago="2024-12-20" FechaInicialPago="2024-12-20" FechaFinalPago="2024-12-20" NumDiasPagados="1" TotalPercepciones="691.43" TotalDeducciones="30.00">
      <nomina12:Emisor RegistroPatronal="OTRO"/>
      <nomina12:Receptor Curp="XOJI740919MDFDMN01" TipoContrato="99" TipoJornada="99"/>
      <nomina12:Percepciones TotalSueldos="691.43"><nomina12:Percepcion TipoPercepcion="002" Concepto="Aguinaldo" ImporteGravado="0" ImporteExento="691.43"/></nomina12:Percepciones>
      <nomina12:Deducciones TotalImpuestosRetenidos="30.00"><nomina12:Deduccion TipoDeduccion="002" Concepto="ISR" Importe="30.00"/></nomina12:Deducciones>
    </nomina12:Nomina>
    <tfd:TimbreFiscalDigital xmlns:tfd="http://www.sat.gob.mx/TimbreFiscalDigital" Version="1.1" UUID="44444444-aaaa-bbbb-cccc-000000000001" FechaTimbrado="2024-12-15T12:05:00" SelloCFD="c2VsbG8=" NoCertificadoSAT="30001000000500003416"/>
  </cfdi:Complemento>
</cfdi:Comprobante>)";

TEST(CfdiXml, TwoPayrollComplementsAddUp) {
    Cfdi c = parse_ok(kDosNominas);
    ASSERT_TRUE(c.nomina);
    const NominaCfdi& n = *c.nomina;
    // The expected value is written as the sum of the two complements. Together with the other
    // payments it matches the receipt: 1828.58 + 691.43 + 10.00 = 2530.01, the subtotal.
    EXPECT_DOUBLE_EQ(n.total_percepciones, 1828.58 + 691.43);
    // 120.50 + 30.00 = 150.50, the receipt's discount. Taking just one of the complements would
    // break this match.
    EXPECT_DOUBLE_EQ(n.total_deducciones, 120.50 + 30.00);
    // The second complement states no TotalOtrosPagos and counts as 0 in the sum.
    EXPECT_DOUBLE_EQ(n.total_otros_pagos, 10.0);
    // The receipt is both ordinary and extraordinary; dates and days are the first complement's.
    EXPECT_EQ(n.tipo_nomina, "O,E");
    // The second complement has its own dates, all 2024-12-20, and one day paid. They are neither
    // merged with the first's nor added to them, so the days stay 15 and do not become 16.
    EXPECT_EQ(n.fecha_pago, "2024-12-15");
    EXPECT_EQ(n.fecha_inicial_pago, "2024-12-01");
    EXPECT_EQ(n.fecha_final_pago, "2024-12-15");
    EXPECT_DOUBLE_EQ(n.num_dias_pagados, 15.0);
    // The worker and employer stay the first's; the second only fills what the first left empty.
    EXPECT_EQ(n.rfc_patron, "B5510768108");
    EXPECT_EQ(n.tipo_contrato, "01");
    EXPECT_EQ(n.num_seguridad_social, "10987654321");
    // The second worker element has no salary; reading it must not reset the first's to 0.
    EXPECT_DOUBLE_EQ(n.salario_base, 121.90);
    // Every line of both is kept, in document order, with the type of its own complement.
    const NominaPercepcion percepciones[] = {{"001", "Sueldo", 1828.58, 0.0, "O"},
                                             {"002", "Aguinaldo", 0.0, 691.43, "E"}};
    // The type in the last field is what still tells ordinary lines from extraordinary ones after
    // the merge, since the record's own type is now "O,E".
    EXPECT_EQ(n.percepciones, std::vector<NominaPercepcion>(std::begin(percepciones), std::end(percepciones)));
    const NominaDeduccion deducciones[] = {{"001", "IMSS", 120.50, "O"}, {"002", "ISR", 30.00, "E"}};
    EXPECT_EQ(n.deducciones, std::vector<NominaDeduccion>(std::begin(deducciones), std::end(deducciones)));
    // The inner parentheses keep the commas of the braces from being taken for separate arguments
    // of the macro.
    EXPECT_EQ(n.otros_pagos,
              std::vector<NominaOtroPago>{(NominaOtroPago{"002", "Subsidio para el empleo", 10.0, "O"})});
}

TEST(CfdiXml, AReceiptsPayrollTypeNamesEachOfItsComplementsOnce) {
    // Each complement: its type attribute and one perception.
    auto complement = [](const std::string& tipo) {
        // An empty `tipo` leaves the attribute out altogether; it does not write an empty one.
        return "<nomina12:Nomina Version=\"1.2\"" + (tipo.empty() ? std::string() : " TipoNomina=\"" + tipo + "\"") +
               " TotalPercepciones=\"1\"><nomina12:Percepciones><nomina12:Percepcion TipoPercepcion=\"001\" "
               "ImporteGravado=\"1\" ImporteExento=\"0\"/></nomina12:Percepciones>"
               "<nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago=\"002\" Importe=\"0.5\"/></nomina12:OtrosPagos>"
               "</nomina12:Nomina>";
    };
    struct Case {
        std::vector<std::string> complements;
        std::string tipo;
        std::vector<std::string> line_types;
    };
    // The receipt's type lists the types in the order they first appear, so "E,O" is not sorted to
    // "O,E", and a repeated type is named once. A complement without a type adds nothing to the
    // list, not even a comma, while its lines keep an empty type and do not borrow the other
    // complement's.
    const Case cases[] = {
        {{"O"}, "O", {"O"}},
        {{"E"}, "E", {"E"}},
        {{"O", "E"}, "O,E", {"O", "E"}},
        {{"E", "O"}, "E,O", {"E", "O"}},
        {{"O", "O"}, "O", {"O", "O"}},
        {{"", "E"}, "E", {"", "E"}},
        {{"E", ""}, "E", {"E", ""}},
    };
    for (const auto& c : cases) {
        // All complements of a row go into one Complemento element, and the prefix is declared
        // there once for all of them.
        std::string body = "<cfdi:Complemento xmlns:nomina12=\"n\">";
        for (const auto& t : c.complements) body += complement(t);
        body += "</cfdi:Complemento>";
        Cfdi cfdi = parse_ok(voucher("TipoDeComprobante=\"N\"", body));
        ASSERT_TRUE(cfdi.nomina) << c.tipo;
        EXPECT_EQ(cfdi.nomina->tipo_nomina, c.tipo);
        // Just the types of the lines are collected. A complement has one perception and one other
        // payment, so both lists must equal the same expected one.
        std::vector<std::string> percepciones, otros;
        for (const auto& p : cfdi.nomina->percepciones) percepciones.push_back(p.tipo_nomina);
        for (const auto& o : cfdi.nomina->otros_pagos) otros.push_back(o.tipo_nomina);
        EXPECT_EQ(percepciones, c.line_types) << c.tipo;
        EXPECT_EQ(otros, c.line_types) << c.tipo;
    }
}

TEST(CfdiXml, ReferencesAreDecodedInEveryText) {
    Cfdi c = parse_ok(voucher("Serie=\"A&amp;B\"",
                              "<cfdi:Emisor Rfc=\"A&amp;C010101AAA\" Nombre=\"Perez &amp; Hijos &#xF1;&#241; &lt;x&gt; "
                              "&quot;q&quot; &apos;\"/>"
                              "<cfdi:Receptor Rfc=\"x\" rfc=\"later\" Nombre=\"n\"/>"));
    // The reference is decoded in the tax id too, where the ampersand is a legal character:
    // "A&amp;C" must come out as "A&C" to match the id elsewhere.
    EXPECT_EQ(c.rfc_emisor, "A&C010101AAA");
    // &#xF1; and &#241; are the same character in hexadecimal and decimal, ñ, and come out as
    // UTF-8. The decoded < and > are plain text and open no element.
    EXPECT_EQ(c.nombre_emisor, "Perez & Hijos ññ <x> \"q\" '");
    EXPECT_EQ(c.serie, "A&B");
    EXPECT_EQ(c.rfc_receptor, "later");  // Rfc and rfc give the same key: the later one wins
}

TEST(CfdiXml, AByteOrderMarkAndBlanksInAnEndTagAreAccepted) {
    // The document starts with the UTF-8 byte order mark yet declares windows-1252, and is still
    // read. The "<x>" inside the CDATA section is text: taken for a tag, it would be an element
    // left open and the document would be refused. The comment and the processing instruction are
    // passed over.
    Cfdi c = parse_ok(
        "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1252\"?>\n<!-- c --><cfdi:Comprobante "
        "xmlns:cfdi=\"c\" Version=\"4.0\"><![CDATA[ <x> ]]><?pi x?><tfd:TimbreFiscalDigital "
        "xmlns:tfd=\"t\" UUID=\"b-2\"></tfd:TimbreFiscalDigital   ></cfdi:Comprobante  >");
    EXPECT_EQ(c.uuid, "B-2");
    EXPECT_EQ(c.version, "4.0");
}

TEST(CfdiXml, NamesAreMatchedAsWrittenEvenWithoutNamespaceDeclarations) {
    // Undeclared prefixes break no XML rule: the names are matched with their prefixes as written.
    Cfdi c = parse_ok(
        "<cfdi:Comprobante Version=\"3.3\" xsi:schemaLocation=\"x\"><cfdi:Emisor Rfc=\"E\"/>"
        "<cfdi:Complemento><tfd:TimbreFiscalDigital UUID=\"u-4\"/></cfdi:Complemento></cfdi:Comprobante>");
    // Neither cfdi, tfd nor xsi is declared here. A reader that resolved namespaces strictly would
    // refuse the document or lose these three values.
    EXPECT_EQ(c.version, "3.3");
    EXPECT_EQ(c.rfc_emisor, "E");
    EXPECT_EQ(c.uuid, "U-4");
    // A name in another case, or under a prefix outside the table, is no CFDI element.
    Cfdi d = parse_ok(voucher("", "<CFDI:EMISOR RFC=\"UP\" xmlns:CFDI=\"c\"/><x:Receptor xmlns:x=\"c\" Rfc=\"R\"/>"));
    // The upper-case CFDI:EMISOR and its RFC are read as the issuer. The x:Receptor is not read as
    // the receiver, although its prefix is bound to the same URI "c": the prefix decides, not the
    // namespace behind it.
    EXPECT_EQ(d.rfc_emisor, "UP");
    EXPECT_EQ(d.rfc_receptor, "");
}

TEST(CfdiXml, NotWellFormedDocumentsAreRefused) {
    // A good stamp stands in all the cases but the empty text, so a refusal cannot come from a
    // missing UUID. In several cases the damage follows the stamp, which means the reader must go
    // on to the end of the document before it accepts anything.
    const std::string stamp = "<tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"u\"/>";
    const std::string cases[] = {
        // a concept closed by its parent's end tag
        "<cfdi:Comprobante xmlns:cfdi=\"c\"><cfdi:Conceptos><cfdi:Concepto></cfdi:Conceptos>" + stamp +
            "</cfdi:Comprobante>",
        // an end tag with nothing open
        "<a>" + stamp + "</a></b>",
        // a download cut off after the stamp
        "<cfdi:Comprobante xmlns:cfdi=\"c\">" + stamp + "<cfdi:Conceptos>",
        // cut off inside a tag
        "<cfdi:Comprobante xmlns:cfdi=\"c\">" + stamp + "<cfdi:Con",
        // the same attribute twice
        "<a>" + stamp + "<cfdi:Emisor xmlns:cfdi=\"c\" Rfc=\"A\" Rfc=\"B\"/></a>",
        // an unquoted value, a missing "="
        "<a><b x=1/>" + stamp + "</a>",
        "<a><b x/>" + stamp + "</a>",
        // an undeclared entity
        "<a><b x=\"&nope;\"/>" + stamp + "</a>",
        "",
    };
    for (const auto& xml : cases) {
        std::string err = parse_error(xml);
        // The common prefix tells an XML error from the message for a document without a UUID.
        EXPECT_TRUE(err.starts_with("Error parseando XML: ")) << xml << " -> " << err;
        // Some detail must follow the prefix; its wording is left open because it comes from the
        // parser.
        EXPECT_GT(err.size(), std::string("Error parseando XML: ").size()) << xml;
    }
    // This document is badly nested and has no stamp either: the XML error is the one reported.
    // The prefix is 21 characters long, hence the substr.
    EXPECT_EQ(
        parse_error(
            "<cfdi:Comprobante xmlns:cfdi=\"c\"><cfdi:Conceptos><cfdi:Concepto></cfdi:Conceptos></cfdi:Comprobante>")
            .substr(0, 21),
        "Error parseando XML: ");
}

TEST(CfdiXml, ADocumentWithoutStampUuidIsNoCfdi) {
    const char* kText = "El XML no contiene un UUID válido (¿es un CFDI?)";
    // Well-formed XML that has no stamp gets this message and not the XML one.
    EXPECT_EQ(parse_error("<a/>"), kText);
    // Renames the stamp's attribute from UUID to Uuid2. The position is looked up in a second
    // voucher, which works because both calls give the same text. The new name differs by more
    // than case, so it cannot match as UUID.
    EXPECT_EQ(parse_error(voucher("").replace(voucher("").find("UUID"), 4, "Uuid2")), kText);
    // An empty UUID counts the same as a missing one.
    EXPECT_EQ(parse_error("<a><tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"\"/></a>"), kText);
}

TEST(CfdiXml, EntitiesOfADocumentTypeAreNeitherSubstitutedNorFetched) {
    // Only XML's own references are decoded; an entity that the document declares stays as
    // written, and an external one is never fetched.
    Cfdi c = parse_ok(
        "<!DOCTYPE a [<!ENTITY big \"XXXXXXXXXX\"><!ENTITY ext SYSTEM \"file:///etc/passwd\">]>"
        "<a><cfdi:Emisor xmlns:cfdi=\"c\" Rfc=\"A&amp;C010101AAA\" Nombre=\"&big; &#241; &amp;\"/><b>&ext;</b>"
        "<tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"u-3\"/></a>");
    // In one attribute the declared entity stays as "&big;" while the character reference and
    // &amp; beside it are decoded. The reference to the external entity in <b> does not get the
    // document refused.
    EXPECT_EQ(c.nombre_emisor, "&big; ñ &");
    EXPECT_EQ(c.rfc_emisor, "A&C010101AAA");
    EXPECT_EQ(c.uuid, "U-3");

    // Entities that expand to billions of characters are refused at once.
    std::string bomb = "<!DOCTYPE a [<!ENTITY a0 \"xxxxxxxxxx\">";
    // Each entity is ten references to the one before it. a0 has 10 characters, a1 has 100, and
    // a11, the last, would have 10^12.
    for (int i = 1; i < 12; ++i) {
        bomb += "<!ENTITY a" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) bomb += "&a" + std::to_string(i - 1) + ";";
        bomb += "\">";
    }
    // The last entity is used once in an attribute and once in element text, the two places where
    // an expansion could start.
    bomb +=
        "]><a><cfdi:Emisor xmlns:cfdi=\"c\" Nombre=\"&a11;\"/><b>&a11;</b>"
        "<tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"u\"/></a>";
    // The refusal comes as an ordinary XML error; the small entity of the document above is
    // accepted, so a type declaration alone is no reason to refuse.
    EXPECT_TRUE(parse_error(bomb).starts_with("Error parseando XML: "));
}

TEST(CfdiXml, OneParserReadingManyDocumentsAnswersAsAFreshReaderDoes) {
    // Good documents after refused ones, after a type declaration, and past the reader's renewal.
    const std::string stamp = "<tfd:TimbreFiscalDigital xmlns:tfd=\"t\" UUID=\"u-9\"/>";
    // Good and refused documents alternate. One declares the entity "big" and another uses it
    // without declaring it: a parser that remembered the declaration would answer differently from
    // a fresh one on the second.
    const std::string docs[] = {
        peer("cfdi33-valid.xml"),
        "<a>" + stamp + "</a></b>",
        peer("cfdi40-valid.xml"),
        "<!DOCTYPE a [<!ENTITY big \"XX\">]><a><cfdi:Emisor xmlns:cfdi=\"c\" Nombre=\"&big;\"/>" + stamp + "</a>",
        kNomina12,
        "<a/>",
        "<a><cfdi:Emisor xmlns:cfdi=\"c\" Nombre=\"&big;\"/>" + stamp + "</a>",
        "",
        "<cfdi:Comprobante xmlns:cfdi=\"c\">" + stamp + "<cfdi:Con",
        voucher("Folio=\"7\""),
    };
    // The parser lives outside the loop on purpose: whatever one document leaves behind in it
    // would be met by the next.
    CfdiXmlParser parser;
    for (size_t i = 0; i < 700; ++i) {
        // There are ten documents and 7 shares no factor with 10, so ten steps in a row visit each
        // document once: 0, 7, 4, 1, 8, 5, 2, 9, 6, 3. The i / 10 moves the start by one with each
        // block, so the second begins at 1. The order is fixed, which makes a failure repeatable.
        const std::string& doc = docs[(i * 7 + i / 10) % std::size(docs)];
        auto fresh = parsear_xml_string(doc);
        auto reused = parser.parse(doc);
        // Fatal, because the comparisons below read either the value or the error of both results.
        // The message shows the first 60 characters to tell which document it was.
        ASSERT_EQ(reused.ok(), fresh.ok()) << "document " << i << ": " << doc.substr(0, 60);
        // Accepted documents are compared as whole records and refused ones by their error text,
        // so a reused parser must give the same reason too, not just the same verdict.
        if (fresh.ok())
            EXPECT_TRUE(*reused == *fresh) << "document " << i;
        else
            EXPECT_EQ(reused.error(), fresh.error()) << "document " << i;
    }
}

}  // namespace
}  // namespace dorvex
