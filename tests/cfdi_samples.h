// Small CFDI documents for the tests of the CFDI commands.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>
#include <utility>

namespace dorvex::testing {

// A stamped CFDI 4.0 with two concepts (one with its own tax), two document-level taxes and
// whatever `complement` adds inside the Complemento before the stamp.
inline std::string cfdi_xml(const std::string& uuid, const std::string& comprobante_attrs = "",
                            const std::string& complement = "", const std::string& receptor = "XAXX010101000") {
    // Attributes given in `comprobante_attrs` replace the defaults of the same name.
    const std::pair<const char*, const char*> defaults[] = {
        {"Version", "4.0"},         {"Serie", "F"},        {"Folio", "10"},      {"Fecha", "2024-05-02T10:00:00"},
        {"SubTotal", "1000.00"},    {"Descuento", "10"},   {"Total", "1148.40"}, {"Moneda", "MXN"},
        {"TipoDeComprobante", "I"}, {"MetodoPago", "PPD"}, {"FormaPago", "99"},  {"LugarExpedicion", "06600"}};
    // The caller's attributes come first and unchanged. The opening literal already ends in a
    // space, so they need no leading one.
    std::string attrs = comprobante_attrs;
    // A default is left out when its name followed by =" already occurs in the caller's text,
    // since XML forbids the same attribute twice on one element. The search is plain text and case
    // sensitive, so callers must write name="value" with double quotes and no space before the
    // equals sign. With Version="3.3" passed, the default 4.0 is skipped while Serie="F" and the
    // others are appended.
    for (const auto& [k, v] : defaults)
        if (comprobante_attrs.find(std::string(k) + "=\"") == std::string::npos)
            attrs += std::string(" ") + k + "=\"" + v + "\"";
    // All four arguments are pasted in as raw XML, so callers must escape them first. A complement
    // must declare its own namespace prefix, because the root declares only cfdi. The receptor's
    // name holds an escaped ampersand, which a parser must return as "PUBLICO & GENERAL". The
    // first concept is 2 x 250 = 500, less 10 gives the base 490, and 16% of that is 78.40. The
    // document-level base is 1000 - 10 = 990 with tax 158.40, so taxes read from the concepts and
    // from the document differ.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<cfdi:Comprobante xmlns:cfdi=\"http://www.sat.gob.mx/cfd/4\" " +
           attrs +
           ">"
           "<cfdi:Emisor Rfc=\"EKU9003173C9\" Nombre=\"ESCUELA KEMPER URGATE\" RegimenFiscal=\"601\"/>"
           "<cfdi:Receptor Rfc=\"" +
           receptor +
           "\" Nombre=\"PUBLICO &amp; GENERAL\" UsoCFDI=\"G03\"/>"
           "<cfdi:Conceptos>"
           "<cfdi:Concepto ClaveProdServ=\"01010101\" Cantidad=\"2\" ClaveUnidad=\"H87\" Unidad=\"Pieza\" "
           "Descripcion=\"Uno\" ValorUnitario=\"250\" Importe=\"500\" Descuento=\"10\"><cfdi:Impuestos><cfdi:Traslados>"
           "<cfdi:Traslado Base=\"490\" Impuesto=\"002\" TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" "
           "Importe=\"78.40\"/>"
           "</cfdi:Traslados></cfdi:Impuestos></cfdi:Concepto>"
           "<cfdi:Concepto ClaveProdServ=\"01010102\" Cantidad=\"1\" ClaveUnidad=\"E48\" Descripcion=\"Dos\" "
           "ValorUnitario=\"500\" Importe=\"500\"/>"
           "</cfdi:Conceptos>"
           "<cfdi:Impuestos TotalImpuestosTrasladados=\"158.40\"><cfdi:Retenciones><cfdi:Retencion Impuesto=\"001\" "
           "Importe=\"100.00\"/></cfdi:Retenciones><cfdi:Traslados><cfdi:Traslado Base=\"990\" Impuesto=\"002\" "
           "TipoFactor=\"Tasa\" TasaOCuota=\"0.160000\" Importe=\"158.40\"/></cfdi:Traslados></cfdi:Impuestos>"
           "<cfdi:Complemento>" +
           complement +
           "<tfd:TimbreFiscalDigital xmlns:tfd=\"http://www.sat.gob.mx/TimbreFiscalDigital\" Version=\"1.1\" UUID=\"" +
           uuid +
           "\" FechaTimbrado=\"2024-05-02T10:01:00\" SelloCFD=\"U2VsbG8=\" NoCertificadoSAT=\"30001000000500003416\"/>"
           "</cfdi:Complemento></cfdi:Comprobante>\n";
}

// Payroll 1.2 complement with two perceptions, one deduction and the employment subsidy.
inline std::string nomina_complement() {
    return "<nomina12:Nomina xmlns:nomina12=\"http://www.sat.gob.mx/nomina12\" Version=\"1.2\" TipoNomina=\"O\" "
           "FechaPago=\"2024-05-15\" FechaInicialPago=\"2024-05-01\" FechaFinalPago=\"2024-05-15\" "
           "NumDiasPagados=\"15\" "
           "TotalPercepciones=\"9000\" TotalDeducciones=\"1200\" TotalOtrosPagos=\"123.45\">"
           "<nomina12:Emisor RegistroPatronal=\"B5510768108\"/>"
           "<nomina12:Receptor Curp=\"XOJI740919MDFDMN01\" NumSeguridadSocial=\"10987654321\" TipoContrato=\"01\" "
           "TipoJornada=\"01\" SalarioBaseCotApor=\"600.5\" SalarioDiarioIntegrado=\"620.75\"/>"
           "<nomina12:Percepciones><nomina12:Percepcion TipoPercepcion=\"001\" Concepto=\"Sueldo\" "
           "ImporteGravado=\"8000\" "
           "ImporteExento=\"0\"/><nomina12:Percepcion TipoPercepcion=\"019\" Concepto=\"Horas extra\" "
           "ImporteGravado=\"500\" ImporteExento=\"500\"/></nomina12:Percepciones>"
           "<nomina12:Deducciones><nomina12:Deduccion TipoDeduccion=\"002\" Concepto=\"ISR\" Importe=\"1200\"/>"
           "</nomina12:Deducciones><nomina12:OtrosPagos><nomina12:OtroPago TipoOtroPago=\"002\" Clave=\"002\" "
           "Concepto=\"Subsidio para el empleo\" Importe=\"123.45\"><nomina12:SubsidioAlEmpleo "
           "SubsidioCausado=\"123.45\"/></nomina12:OtroPago></nomina12:OtrosPagos></nomina12:Nomina>";
}

// Payment 2.0 complement paying two documents.
inline std::string pago_complement() {
    // ImpPagado of 500 and 200 add up to the Monto of 700. The first document keeps a balance of
    // 1000 - 500 = 500 and the second ends at 0, so both a partial and a full payment occur. The
    // second also names USD while the payment is in MXN, and the two ids differ only in their last
    // digit.
    return "<pago20:Pagos xmlns:pago20=\"http://www.sat.gob.mx/Pagos20\" Version=\"2.0\">"
           "<pago20:Pago FechaPago=\"2024-06-01T09:00:00\" FormaDePagoP=\"03\" MonedaP=\"MXN\" Monto=\"700\">"
           "<pago20:DoctoRelacionado IdDocumento=\"aaaaaaaa-0000-0000-0000-000000000001\" MonedaDR=\"MXN\" "
           "NumParcialidad=\"2\" ImpSaldoAnt=\"1000\" ImpPagado=\"500\" ImpSaldoInsoluto=\"500\"/>"
           "<pago20:DoctoRelacionado IdDocumento=\"aaaaaaaa-0000-0000-0000-000000000002\" MonedaDR=\"USD\" "
           "NumParcialidad=\"1\" ImpSaldoAnt=\"200\" ImpPagado=\"200\" ImpSaldoInsoluto=\"0\"/>"
           "</pago20:Pago></pago20:Pagos>";
}

// Payment 1.0 complement (receipts of 2018-2022) paying `doc` in full: its one document
// states no ImpPagado, which then is the payment's Monto.
inline std::string pago10_complement(const std::string& doc, const std::string& monto) {
    // The same monto text fills both Monto and ImpSaldoAnt, and the balance left is 0. With "700",
    // a payment of 700 meets an earlier balance of 700, so the two always agree. Both arguments go
    // in as raw text, and the number keeps the format the caller gave it.
    return "<pago10:Pagos xmlns:pago10=\"http://www.sat.gob.mx/Pagos\" Version=\"1.0\">"
           "<pago10:Pago FechaPago=\"2021-07-30T12:00:00\" FormaDePagoP=\"03\" MonedaP=\"MXN\" Monto=\"" +
           monto + "\"><pago10:DoctoRelacionado IdDocumento=\"" + doc +
           "\" MonedaDR=\"MXN\" MetodoDePagoDR=\"PPD\" NumParcialidad=\"1\" ImpSaldoAnt=\"" + monto +
           "\" ImpSaldoInsoluto=\"0\"/></pago10:Pago></pago10:Pagos>";
}

// Replaces the content of an existing file. The parent folder must exist already, because ofstream
// doesn't create it.
inline void write_text(const std::filesystem::path& p, const std::string& text) {
    // Binary mode keeps line ends from being translated, so the bytes on disk equal the text on
    // every platform. The temporary stream is closed at the end of this statement, so the file can
    // be read as soon as the function returns.
    std::ofstream(p, std::ios::binary) << text;
}

}  // namespace dorvex::testing
