// The CFDI record family: one parsed CFDI with its taxes, concept lines, payroll complement and
// paid documents. Plain values; field order is the JSON key order and the order they are written.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace dorvex {

struct ImpuestoCfdi {
    std::string tipo;
    std::string traslado_retencion;
    double tasa = 0.0;
    double importe = 0.0;
    double base_impuesto = 0.0;
    // "Tasa", "Cuota" or "Exento" as the CFDI states it; a 0 % line and an exempt one both have
    // rate and amount 0, and only this tells them apart. Empty when the CFDI states none.
    std::string tipo_factor;
    bool operator==(const ImpuestoCfdi&) const = default;
};

struct ConceptoCfdi {
    std::string clave_prod_serv;
    std::string descripcion;
    double cantidad = 0.0;
    std::string clave_unidad;
    std::optional<std::string> unidad;
    double valor_unitario = 0.0;
    double importe = 0.0;
    double descuento = 0.0;
    bool operator==(const ConceptoCfdi&) const = default;
};

struct NominaPercepcion {
    std::string tipo_percepcion;
    std::string concepto;
    double importe_gravado = 0.0;
    double importe_exento = 0.0;
    // The type ("O", "E") of the payroll complement the line came from: a receipt may carry an
    // ordinary and an extraordinary one. Empty when that complement states none.
    std::string tipo_nomina;
    bool operator==(const NominaPercepcion&) const = default;
};

struct NominaDeduccion {
    std::string tipo_deduccion;
    std::string concepto;
    double importe = 0.0;
    std::string tipo_nomina;
    bool operator==(const NominaDeduccion&) const = default;
};

// A payment that is neither perception nor deduction, such as the employment subsidy; it adds
// to what the worker is paid.
struct NominaOtroPago {
    std::string tipo_otro_pago;
    std::string concepto;
    double importe = 0.0;
    std::string tipo_nomina;
    bool operator==(const NominaOtroPago&) const = default;
};

struct NominaCfdi {
    std::string version_nomina;
    // The complement's type; "O,E" (in document order) for a receipt with an ordinary and an
    // extraordinary complement.
    std::string tipo_nomina;
    std::string fecha_pago;
    std::string fecha_inicial_pago;
    std::string fecha_final_pago;
    double num_dias_pagados = 0.0;
    double total_percepciones = 0.0;
    double total_deducciones = 0.0;
    double total_otros_pagos = 0.0;
    std::string rfc_patron;
    std::string curp_trabajador;
    std::string num_seguridad_social;
    std::string tipo_contrato;
    std::string tipo_jornada;
    double salario_base = 0.0;
    double salario_diario_integrado = 0.0;
    std::vector<NominaPercepcion> percepciones;
    std::vector<NominaDeduccion> deducciones;
    std::vector<NominaOtroPago> otros_pagos;
    bool operator==(const NominaCfdi&) const = default;
};

struct PagoDocRelacionado {
    std::string uuid_doc;
    uint32_t num_parcialidad = 1;
    double imp_saldo_ant = 0.0;
    double imp_pagado = 0.0;
    double imp_saldo_insoluto = 0.0;
    std::string moneda_dr;
    std::string fecha_pago;
    bool operator==(const PagoDocRelacionado&) const = default;
};

// A CFDI that this one names under CfdiRelacionados: the invoice a credit note refers to, or the
// CFDI it replaces. `tipo_relacion` is the SAT's code ("01" a credit note, "04" a substitution…).
struct CfdiRelacionado {
    std::string tipo_relacion;
    std::string uuid;
    bool operator==(const CfdiRelacionado&) const = default;
};

// The bases of a CFDI's concepts summed by the factor ("Tasa", "Exento") and rate of their
// transferred IVA. CFDI 3.3 states an exempt line, and every base, only on its concepts.
struct BaseConceptos {
    std::string tipo_factor;
    double tasa = 0.0;
    double base = 0.0;
    bool operator==(const BaseConceptos&) const = default;
};

struct Cfdi {
    std::string uuid;
    std::string version;
    std::string tipo;
    std::string estatus;
    std::optional<std::string> serie;
    std::optional<std::string> folio;
    std::string fecha;
    std::string fecha_timbrado;
    std::string sello_cfd;
    std::string no_certificado_sat;
    std::string rfc_emisor;
    std::string nombre_emisor;
    std::string lugar_expedicion;
    std::string rfc_receptor;
    std::string nombre_receptor;
    std::string uso_cfdi;
    double subtotal = 0.0;
    double descuento = 0.0;
    double total = 0.0;
    std::string moneda;
    double tipo_cambio = 0.0;
    std::optional<std::string> metodo_pago;
    std::optional<std::string> forma_pago;
    std::optional<std::string> condiciones_pago;
    std::vector<ImpuestoCfdi> impuestos;
    std::vector<ConceptoCfdi> conceptos;
    std::optional<NominaCfdi> nomina;
    std::vector<PagoDocRelacionado> pagos;
    // Read from CFDI 3.3 on; records written before it was kept lack it.
    std::vector<CfdiRelacionado> relacionados;
    // Read from CFDI 3.3 on; records written before it was kept lack it.
    std::vector<BaseConceptos> bases_conceptos;
    bool operator==(const Cfdi&) const = default;
};

}  // namespace dorvex
