#include "support/cfdi/cfdi_xml.h"

#include <libxml/xmlreader.h>
#include <locale.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <span>
#include <utility>

#include "support/text/utf8_text.h"

namespace dorvex {

namespace {

// Untrusted input: no network, no external DTD, no entity substitution beyond XML's own
// references. The declared encoding is ignored: the text has already been checked as UTF-8.
// No dictionary shared with the document either: each document would take and drop a reference
// to it under libxml2's global lock.
constexpr int kReaderOptions = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA |
                               XML_PARSE_COMPACT | XML_PARSE_IGNORE_ENC | XML_PARSE_NODICT;

// Documents one reader reads before it is made anew: its dictionary keeps the names it has seen.
constexpr unsigned kDocumentsPerReader = 256;

constexpr const char* kNoUuid = "El XML no contiene un UUID válido (¿es un CFDI?)";

// The first error the reader reports, kept per reader so parses may run side by side.
struct ErrorSink {
    bool failed = false;
    std::string message;
};

#if LIBXML_VERSION >= 21200
void on_reader_error(void* arg, const xmlError* error) {
#else
void on_reader_error(void* arg, xmlErrorPtr error) {
#endif
    auto* sink = static_cast<ErrorSink*>(arg);
    // Well-formedness errors are fatal; namespace errors (an undeclared prefix) and warnings are
    // not: names are matched as written, prefixes included.
    if (!error || error->level < XML_ERR_FATAL || sink->failed) return;
    sink->failed = true;
    std::string msg = error->message ? error->message : "error";
    while (!msg.empty() && (msg.back() == '\n' || msg.back() == ' ')) msg.pop_back();
    if (error->line > 0) msg += " (line " + std::to_string(error->line) + ")";
    sink->message = std::move(msg);
}

enum class Elem {
    None,
    Comprobante,
    Emisor,
    Receptor,
    Concepto,
    Traslado,
    Retencion,
    Timbre,
    Nomina,
    NominaEmisor,
    NominaReceptor,
    Percepcion,
    Deduccion,
    OtroPago,
    Pago,
    DoctoRelacionado,
    Relacionados,
    Relacionado
};

Elem element_of(std::string_view lower) {
    struct Row {
        std::string_view name;
        Elem elem;
    };
    static constexpr Row kTable[] = {
        {"comprobante", Elem::Comprobante},
        {"cfdi:comprobante", Elem::Comprobante},
        {"emisor", Elem::Emisor},
        {"cfdi:emisor", Elem::Emisor},
        {"receptor", Elem::Receptor},
        {"cfdi:receptor", Elem::Receptor},
        {"concepto", Elem::Concepto},
        {"cfdi:concepto", Elem::Concepto},
        {"traslado", Elem::Traslado},
        {"cfdi:traslado", Elem::Traslado},
        {"retencion", Elem::Retencion},
        {"cfdi:retencion", Elem::Retencion},
        {"timbrefiscaldigital", Elem::Timbre},
        {"tfd:timbrefiscaldigital", Elem::Timbre},
        {"nomina", Elem::Nomina},
        {"nomina:nomina", Elem::Nomina},
        {"nomina12:nomina", Elem::Nomina},
        {"nomina12:emisor", Elem::NominaEmisor},
        {"nomina12:receptor", Elem::NominaReceptor},
        {"nomina12:percepcion", Elem::Percepcion},
        {"nomina:percepcion", Elem::Percepcion},
        {"nomina12:deduccion", Elem::Deduccion},
        {"nomina:deduccion", Elem::Deduccion},
        {"nomina12:otropago", Elem::OtroPago},
        {"pago:pago", Elem::Pago},
        {"pago10:pago", Elem::Pago},
        {"pago20:pago", Elem::Pago},
        {"pago:doctorelacionado", Elem::DoctoRelacionado},
        {"pago10:doctorelacionado", Elem::DoctoRelacionado},
        {"pago20:doctorelacionado", Elem::DoctoRelacionado},
        {"cfdirelacionados", Elem::Relacionados},
        {"cfdi:cfdirelacionados", Elem::Relacionados},
        {"cfdirelacionado", Elem::Relacionado},
        {"cfdi:cfdirelacionado", Elem::Relacionado},
    };
    for (const auto& row : kTable)
        if (row.name == lower) return row.elem;
    return Elem::None;
}

// Lower-cases an element's name as written ("prefix:Local"); most are short ASCII, handled
// without allocating.
Elem element_of_node(const xmlNode* node) {
    const char* prefix = node->ns && node->ns->prefix ? reinterpret_cast<const char*>(node->ns->prefix) : nullptr;
    const char* local = reinterpret_cast<const char*>(node->name);
    char buf[64];
    size_t n = 0;
    bool ascii = true;
    auto add = [&](const char* part) {
        for (; *part && ascii; ++part) {
            unsigned char c = static_cast<unsigned char>(*part);
            if (c >= 0x80 || n == sizeof buf)
                ascii = false;
            else
                buf[n++] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
    };
    if (prefix) {
        add(prefix);
        if (n < sizeof buf)
            buf[n++] = ':';
        else
            ascii = false;
    }
    add(local);
    if (ascii) return element_of(std::string_view(buf, n));
    std::string name = prefix ? std::string(prefix) + ":" + local : std::string(local);
    return element_of(utf8_lower(name));
}

// The attribute keys each element's handling reads; the others (seals, certificates, schema
// locations) are never copied.
std::span<const std::string_view> wanted_keys(Elem e) {
    static constexpr std::string_view kComprobante[] = {"version",         "serie",
                                                        "folio",           "fecha",
                                                        "subtotal",        "descuento",
                                                        "total",           "moneda",
                                                        "tipocambio",      "metodopago",
                                                        "formapago",       "condicionesdepago",
                                                        "lugarexpedicion", "tipodecomprobante"};
    static constexpr std::string_view kParty[] = {"rfc", "nombre", "usocfdi"};
    static constexpr std::string_view kConcepto[] = {"claveprodserv", "descripcion",   "cantidad", "claveunidad",
                                                     "unidad",        "valorunitario", "importe",  "descuento"};
    // CFDI 3.2 names the rate "tasa", in percent.
    static constexpr std::string_view kTax[] = {"impuesto", "tasaocuota", "tasa", "importe", "base", "tipofactor"};
    static constexpr std::string_view kTimbre[] = {"uuid", "fechatimbrado", "sellocfd", "nocertificadosat"};
    static constexpr std::string_view kNomina[] = {
        "version",        "tiponómina",   "tiponomina",        "fechapago",        "fechainicialpago", "fechafinalpago",
        "numdiaspagados", "totalsueldos", "totalpercepciones", "totaldeducciones", "totalotrospagos"};
    static constexpr std::string_view kNominaEmisor[] = {"registropatronal", "registropatronalimss"};
    static constexpr std::string_view kNominaReceptor[] = {
        "curp", "numseguridadsocial", "tipocontrato", "tipojornada", "salariobasecotapor", "salariodiariointegrado"};
    static constexpr std::string_view kPercepcion[] = {"tipopercepcion", "concepto", "importegravado", "importeexento"};
    static constexpr std::string_view kDeduccion[] = {"tipodeduccion", "concepto", "importe"};
    static constexpr std::string_view kOtroPago[] = {"tipootropago", "concepto", "importe"};
    static constexpr std::string_view kPago[] = {"fechapago", "monto"};
    static constexpr std::string_view kDocto[] = {"iddocumento", "numparcialidad",   "numeroparcialidad", "impsaldoant",
                                                  "imppagado",   "impsaldoinsoluto", "monedadr"};
    static constexpr std::string_view kRelacionados[] = {"tiporelacion"};
    static constexpr std::string_view kRelacionado[] = {"uuid"};
    switch (e) {
        case Elem::Comprobante:
            return kComprobante;
        case Elem::Emisor:
        case Elem::Receptor:
            return kParty;
        case Elem::Concepto:
            return kConcepto;
        case Elem::Traslado:
        case Elem::Retencion:
            return kTax;
        case Elem::Timbre:
            return kTimbre;
        case Elem::Nomina:
            return kNomina;
        case Elem::NominaEmisor:
            return kNominaEmisor;
        case Elem::NominaReceptor:
            return kNominaReceptor;
        case Elem::Percepcion:
            return kPercepcion;
        case Elem::Deduccion:
            return kDeduccion;
        case Elem::OtroPago:
            return kOtroPago;
        case Elem::Pago:
            return kPago;
        case Elem::DoctoRelacionado:
            return kDocto;
        case Elem::Relacionados:
            return kRelacionados;
        case Elem::Relacionado:
            return kRelacionado;
        case Elem::None:
            break;
    }
    return {};
}

// The attribute's key: its name after the last colon, lower-cased. Short ASCII names are
// lower-cased into `buf`; `owned` holds any other.
std::string_view attr_key(const char* qname, char (&buf)[64], std::string& owned) {
    std::string_view name(qname);
    size_t colon = name.rfind(':');
    if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
    if (name.size() <= sizeof buf) {
        size_t i = 0;
        for (; i < name.size(); ++i) {
            unsigned char c = static_cast<unsigned char>(name[i]);
            if (c >= 0x80) break;
            buf[i] = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
        }
        if (i == name.size()) return std::string_view(buf, i);
    }
    owned = utf8_lower(name);
    return owned;
}

bool is_wanted(std::span<const std::string_view> keys, std::string_view key) {
    for (auto k : keys)
        if (k == key) return true;
    return false;
}

// An attribute value as its parts: text with XML's own references decoded, and a reference to
// an entity that the document declares for itself kept as written, never substituted.
std::string raw_entity_value(xmlTextReaderPtr r) {
    std::string out;
    while (xmlTextReaderReadAttributeValue(r) == 1) {
        if (xmlTextReaderNodeType(r) == XML_READER_TYPE_ENTITY_REFERENCE) {
            const xmlChar* name = xmlTextReaderConstName(r);
            out += '&';
            out += name ? reinterpret_cast<const char*>(name) : "";
            out += ';';
        } else if (const xmlChar* v = xmlTextReaderConstValue(r)) {
            out += reinterpret_cast<const char*>(v);
        }
    }
    return out;
}

// Reads the attributes that element `e` uses. `own_entities`: the document has a type
// declaration, so it may declare entities of its own.
void read_attrs(xmlTextReaderPtr r, Elem e, XmlAttrs& attrs, bool own_entities) {
    attrs.clear();
    if (xmlTextReaderHasAttributes(r) != 1) return;
    auto keys = wanted_keys(e);
    char buf[64];
    std::string owned;
    if (own_entities) {
        // Reading a value's parts leaves the attribute, so the attributes go by index here.
        int count = xmlTextReaderAttributeCount(r);
        for (int i = 0; i < count; ++i) {
            if (xmlTextReaderMoveToAttributeNo(r, i) != 1) break;
            const xmlChar* name = xmlTextReaderConstName(r);
            if (!name) continue;
            std::string_view key = attr_key(reinterpret_cast<const char*>(name), buf, owned);
            if (!is_wanted(keys, key)) continue;
            attrs.add(std::string(key), raw_entity_value(r));
        }
        xmlTextReaderMoveToElement(r);
        return;
    }
    // The element's own node, read directly: namespace declarations first, then the
    // attributes, as the reader would list them.
    const xmlNode* node = xmlTextReaderCurrentNode(r);
    if (!node) return;
    for (const xmlNs* ns = node->nsDef; ns; ns = ns->next) {
        std::string_view key = attr_key(ns->prefix ? reinterpret_cast<const char*>(ns->prefix) : "xmlns", buf, owned);
        if (!is_wanted(keys, key)) continue;
        attrs.add(std::string(key), ns->href ? reinterpret_cast<const char*>(ns->href) : "");
    }
    for (const xmlAttr* a = node->properties; a; a = a->next) {
        std::string_view key = attr_key(reinterpret_cast<const char*>(a->name), buf, owned);
        if (!is_wanted(keys, key)) continue;
        const xmlNode* text = a->children;
        if (!text) {
            attrs.add(std::string(key), std::string());
        } else if (!text->next && text->type == XML_TEXT_NODE) {
            attrs.add(std::string(key), text->content ? reinterpret_cast<const char*>(text->content) : "");
        } else {
            xmlChar* joined = xmlNodeListGetString(node->doc, text, 1);
            attrs.add(std::string(key), joined ? reinterpret_cast<const char*>(joined) : "");
            xmlFree(joined);
        }
    }
}

// The readers below move the value out: each key is read once per element, and the map is
// rebuilt for the next element.
std::string text_of(XmlAttrs& a, std::string_view key) {
    std::string* v = a.find(key);
    return v ? std::move(*v) : std::string();
}

std::optional<std::string> optional_of(XmlAttrs& a, std::string_view key) {
    std::string* v = a.find(key);
    return v ? std::optional<std::string>(std::move(*v)) : std::nullopt;
}

std::string text_or(XmlAttrs& a, std::string_view key, const char* absent) {
    std::string* v = a.find(key);
    return v ? std::move(*v) : std::string(absent);
}

// CFDI 3.2 writes the type as a word ("ingreso", "egreso", "traslado").
std::string voucher_type(const std::string* code) {
    if (!code) return "Ingreso";
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    for (std::string_view word : {"Ingreso", "Egreso", "Traslado"})
        if (code->size() == word.size() &&
            std::equal(word.begin(), word.end(), code->begin(), [&](char w, char c) { return lower(w) == lower(c); }))
            return std::string(word);
    if (code->size() == 1) {
        switch ((*code)[0]) {
            case 'I':
                return "Ingreso";
            case 'E':
                return "Egreso";
            case 'T':
                return "Traslado";
            case 'N':
                return "Nomina";
            case 'P':
                return "Pago";
            default:
                break;
        }
    }
    return *code;
}

// An optional "+" and decimal digits only, at most 4294967295; anything else gives 1.
uint32_t instalment_number(const std::string* text) {
    if (!text) return 1;
    std::string_view s(*text);
    if (!s.empty() && s[0] == '+') s.remove_prefix(1);
    if (s.empty()) return 1;
    uint64_t v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return 1;
        v = v * 10 + static_cast<uint64_t>(c - '0');
        if (v > 0xFFFFFFFFull) return 1;
    }
    return static_cast<uint32_t>(v);
}

ConceptoCfdi concept_of(XmlAttrs& a) {
    ConceptoCfdi c;
    c.clave_prod_serv = text_of(a, "claveprodserv");
    c.descripcion = text_of(a, "descripcion");
    c.cantidad = parse_f64(a, "cantidad");
    c.clave_unidad = text_of(a, "claveunidad");
    c.unidad = optional_of(a, "unidad");
    c.valor_unitario = parse_f64(a, "valorunitario");
    c.importe = parse_f64(a, "importe");
    c.descuento = parse_f64(a, "descuento");
    return c;
}

struct Pass {
    Cfdi cfdi;
    ConceptoCfdi pending;
    bool in_concepto = false;
    std::string fecha_pago;
    // The current payment: its amount, where its paid documents begin in `pagos`, and whether
    // one of them gave no amount paid.
    double monto_pago = 0.0;
    size_t docs_desde = 0;
    bool doc_sin_importe = false;
    // The relation type of the CfdiRelacionados element being read.
    std::string tipo_relacion;
    // Payroll complements read so far: a second one (extraordinary pay beside the ordinary)
    // adds to the first instead of replacing it.
    int nominas = 0;
    // The type of the payroll complement being read, given to each of its lines.
    std::string tipo_nomina;
    XmlAttrs attrs;

    // True for an element that changes nothing where it stands: a concept's own tax, or a
    // payroll part before any payroll element.
    bool ignores(Elem e) const {
        switch (e) {
            case Elem::Retencion:
                return in_concepto;
            case Elem::NominaEmisor:
            case Elem::NominaReceptor:
            case Elem::Percepcion:
            case Elem::Deduccion:
            case Elem::OtroPago:
                return !cfdi.nomina;
            default:
                return false;
        }
    }

    // Pagos 1.0 lets a payment of one document leave ImpPagado out: that document was paid
    // the payment's amount.
    void end_pago() {
        if (doc_sin_importe && cfdi.pagos.size() == docs_desde + 1) cfdi.pagos.back().imp_pagado = monto_pago;
        doc_sin_importe = false;
        docs_desde = cfdi.pagos.size();
    }

    // The worker and employer of a later payroll complement only fill what the first left empty.
    void fill(std::string& field, std::string value) const {
        if (nominas < 2 || field.empty()) field = std::move(value);
    }
    void fill(double& field, double value) const {
        if (nominas < 2 || field == 0.0) field = value;
    }

    // Adds a later complement's type to the receipt's, each type named once.
    static void add_type(std::string& tipos, const std::string& tipo) {
        if (tipo.empty()) return;
        std::string_view rest(tipos);
        while (!rest.empty()) {
            size_t comma = rest.find(',');
            if (rest.substr(0, comma) == tipo) return;
            rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        }
        tipos += tipos.empty() ? tipo : "," + tipo;
    }

    void add_base_concepto(XmlAttrs& a) {
        if (normalize_impuesto(text_of(a, "impuesto")) != "IVA") return;
        BaseConceptos b{text_of(a, "tipofactor"), parse_f64(a, "tasaocuota"), parse_f64(a, "base")};
        for (auto& sum : cfdi.bases_conceptos)
            if (sum.tipo_factor == b.tipo_factor && sum.tasa == b.tasa) {
                // Bases past the range of a double say nothing: the document's taxes decide.
                sum.base = std::isfinite(sum.base + b.base) ? sum.base + b.base : 0.0;
                return;
            }
        cfdi.bases_conceptos.push_back(std::move(b));
    }

    void end_concepto() {
        cfdi.conceptos.push_back(std::move(pending));
        pending = ConceptoCfdi{};
        in_concepto = false;
    }

    void start(Elem e) {
        XmlAttrs& a = attrs;
        switch (e) {
            case Elem::Comprobante: {
                cfdi.version = text_of(a, "version");
                cfdi.serie = optional_of(a, "serie");
                cfdi.folio = optional_of(a, "folio");
                cfdi.fecha = text_of(a, "fecha");
                cfdi.subtotal = parse_f64(a, "subtotal");
                cfdi.descuento = parse_f64(a, "descuento");
                cfdi.total = parse_f64(a, "total");
                cfdi.moneda = text_or(a, "moneda", "MXN");
                double tc = parse_f64(a, "tipocambio");
                cfdi.tipo_cambio = tc == 0.0 ? 1.0 : tc;
                cfdi.metodo_pago = optional_of(a, "metodopago");
                cfdi.forma_pago = optional_of(a, "formapago");
                cfdi.condiciones_pago = optional_of(a, "condicionesdepago");
                cfdi.lugar_expedicion = text_of(a, "lugarexpedicion");
                cfdi.tipo = voucher_type(a.find("tipodecomprobante"));
                break;
            }
            case Elem::Emisor:
                cfdi.rfc_emisor = text_of(a, "rfc");
                cfdi.nombre_emisor = text_of(a, "nombre");
                break;
            case Elem::Receptor:
                cfdi.rfc_receptor = text_of(a, "rfc");
                cfdi.nombre_receptor = text_of(a, "nombre");
                cfdi.uso_cfdi = text_of(a, "usocfdi");
                break;
            case Elem::Concepto:
                pending = concept_of(a);
                in_concepto = true;
                break;
            case Elem::Traslado:
            case Elem::Retencion: {
                // Taxes inside a concept are that line's own, not the document's: only the base
                // of its transferred IVA is kept, summed by factor and rate.
                if (in_concepto) {
                    add_base_concepto(a);
                    break;
                }
                ImpuestoCfdi t;
                t.tipo = normalize_impuesto(text_of(a, "impuesto"));
                t.traslado_retencion = e == Elem::Traslado ? "Traslado" : "Retencion";
                // CFDI 3.2 states the rate and no factor, mostly in percent ("16.00"), at times as
                // a fraction ("0.16"): no IVA rate reaches 1 %.
                if (a.find("tasaocuota")) {
                    t.tasa = parse_f64(a, "tasaocuota");
                } else {
                    const double tasa = parse_f64(a, "tasa");
                    t.tasa = std::fabs(tasa) >= 1.0 ? tasa / 100.0 : tasa;
                }
                t.importe = parse_f64(a, "importe");
                t.base_impuesto = parse_f64(a, "base");
                t.tipo_factor = text_of(a, "tipofactor");
                cfdi.impuestos.push_back(std::move(t));
                break;
            }
            case Elem::Timbre:
                cfdi.uuid = utf8_upper(text_of(a, "uuid"));
                cfdi.fecha_timbrado = text_of(a, "fechatimbrado");
                cfdi.sello_cfd = text_of(a, "sellocfd");
                cfdi.no_certificado_sat = text_of(a, "nocertificadosat");
                break;
            case Elem::Nomina: {
                NominaCfdi n;
                n.version_nomina = text_of(a, "version");
                const std::string* tipo = a.find("tiponómina");
                n.tipo_nomina = tipo ? *tipo : text_of(a, "tiponomina");
                n.fecha_pago = text_of(a, "fechapago");
                n.fecha_inicial_pago = text_of(a, "fechainicialpago");
                n.fecha_final_pago = text_of(a, "fechafinalpago");
                n.num_dias_pagados = parse_f64(a, "numdiaspagados");
                n.total_percepciones = std::fmax(parse_f64(a, "totalsueldos"), parse_f64(a, "totalpercepciones"));
                n.total_deducciones = parse_f64(a, "totaldeducciones");
                n.total_otros_pagos = parse_f64(a, "totalotrospagos");
                ++nominas;
                tipo_nomina = n.tipo_nomina;
                if (cfdi.nomina) {
                    // One receipt of two payrolls: the amounts add; dates and days stay those of
                    // the first, every line is kept with its own complement's type, and the
                    // receipt's type names both ("O,E").
                    cfdi.nomina->total_percepciones += n.total_percepciones;
                    cfdi.nomina->total_deducciones += n.total_deducciones;
                    cfdi.nomina->total_otros_pagos += n.total_otros_pagos;
                    add_type(cfdi.nomina->tipo_nomina, n.tipo_nomina);
                } else {
                    cfdi.nomina = std::move(n);
                }
                break;
            }
            case Elem::NominaEmisor: {
                if (!cfdi.nomina) break;
                // Payroll 1.2 names the employer's registration RegistroPatronal.
                const std::string* reg = a.find("registropatronal");
                if (!reg) reg = a.find("registropatronalimss");
                fill(cfdi.nomina->rfc_patron, reg ? *reg : std::string());
                break;
            }
            case Elem::NominaReceptor:
                if (!cfdi.nomina) break;
                fill(cfdi.nomina->curp_trabajador, text_of(a, "curp"));
                fill(cfdi.nomina->num_seguridad_social, text_of(a, "numseguridadsocial"));
                fill(cfdi.nomina->tipo_contrato, text_of(a, "tipocontrato"));
                fill(cfdi.nomina->tipo_jornada, text_of(a, "tipojornada"));
                fill(cfdi.nomina->salario_base, parse_f64(a, "salariobasecotapor"));
                fill(cfdi.nomina->salario_diario_integrado, parse_f64(a, "salariodiariointegrado"));
                break;
            case Elem::Percepcion:
                if (!cfdi.nomina) break;
                cfdi.nomina->percepciones.push_back(
                    NominaPercepcion{text_of(a, "tipopercepcion"), text_of(a, "concepto"),
                                     parse_f64(a, "importegravado"), parse_f64(a, "importeexento"), tipo_nomina});
                break;
            case Elem::Deduccion:
                if (!cfdi.nomina) break;
                cfdi.nomina->deducciones.push_back(NominaDeduccion{text_of(a, "tipodeduccion"), text_of(a, "concepto"),
                                                                   parse_f64(a, "importe"), tipo_nomina});
                break;
            case Elem::OtroPago:
                if (!cfdi.nomina) break;
                cfdi.nomina->otros_pagos.push_back(NominaOtroPago{text_of(a, "tipootropago"), text_of(a, "concepto"),
                                                                  parse_f64(a, "importe"), tipo_nomina});
                break;
            case Elem::Pago:
                end_pago();
                fecha_pago = text_of(a, "fechapago");
                monto_pago = parse_f64(a, "monto");
                break;
            case Elem::DoctoRelacionado: {
                PagoDocRelacionado d;
                d.uuid_doc = utf8_upper(text_of(a, "iddocumento"));
                if (d.uuid_doc.empty()) break;
                // The payment complements name the attribute NumParcialidad.
                const std::string* parcialidad = a.find("numparcialidad");
                if (!parcialidad) parcialidad = a.find("numeroparcialidad");
                d.num_parcialidad = instalment_number(parcialidad);
                d.imp_saldo_ant = parse_f64(a, "impsaldoant");
                if (!a.find("imppagado")) doc_sin_importe = true;
                d.imp_pagado = parse_f64(a, "imppagado");
                d.imp_saldo_insoluto = parse_f64(a, "impsaldoinsoluto");
                d.moneda_dr = text_or(a, "monedadr", "MXN");
                d.fecha_pago = fecha_pago;
                cfdi.pagos.push_back(std::move(d));
                break;
            }
            case Elem::Relacionados:
                tipo_relacion = text_of(a, "tiporelacion");
                break;
            case Elem::Relacionado: {
                std::string uuid = utf8_upper(text_of(a, "uuid"));
                if (!uuid.empty()) cfdi.relacionados.push_back(CfdiRelacionado{tipo_relacion, std::move(uuid)});
                break;
            }
            case Elem::None:
                break;
        }
    }
};

}  // namespace

const std::string* XmlAttrs::find(std::string_view key) const {
    for (auto it = m_items.rbegin(); it != m_items.rend(); ++it)
        if (it->first == key) return &it->second;
    return nullptr;
}

std::string* XmlAttrs::find(std::string_view key) { return const_cast<std::string*>(std::as_const(*this).find(key)); }

double parse_number(std::string_view s) {
    size_t i = 0, n = s.size();
    if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    if (i < n && s[i] == '.') {
        ++i;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++digits;
    }
    // The words inf, infinity and nan name no amount: they read like any unreadable value.
    if (digits == 0) return 0.0;
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp_digits = 0;
        while (i < n && s[i] >= '0' && s[i] <= '9') ++i, ++exp_digits;
        if (exp_digits == 0) return 0.0;
    }
    if (i != n) return 0.0;
    static locale_t c_locale = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    char small[64];
    std::string big;
    const char* z;
    if (n < sizeof small) {
        __builtin_memcpy(small, s.data(), n);
        small[n] = '\0';
        z = small;
    } else {
        big.assign(s);
        z = big.c_str();
    }
    double v = strtod_l(z, nullptr, c_locale);
    // An overflow ("1e400") is as unreadable as "inf": an amount must be finite to be stored.
    return std::isfinite(v) ? v : 0.0;
}

double parse_f64(const XmlAttrs& attrs, std::string_view key) {
    const std::string* v = attrs.find(key);
    return v ? parse_number(*v) : 0.0;
}

std::string normalize_impuesto(std::string_view code) {
    if (code == "001") return "ISR";
    if (code == "002") return "IVA";
    if (code == "003") return "IEPS";
    return std::string(code);
}

namespace {

// What one pass over a document gave. A reader may go on to the next document only when this
// one was well formed and declared no type (and so no entities) of its own.
struct Document {
    Result<Cfdi> cfdi;
    bool well_formed;
    bool own_type;
};

Document read_document(xmlTextReaderPtr r, const ErrorSink& sink) {
    Pass pass;
    pass.cfdi.estatus = "Vigente";
    pass.cfdi.tipo_cambio = 1.0;
    bool own_entities = false;
    int rc;
    while ((rc = xmlTextReaderRead(r)) == 1 && !sink.failed) {
        int type = xmlTextReaderNodeType(r);
        if (type == XML_READER_TYPE_ELEMENT) {
            const xmlNode* node = xmlTextReaderCurrentNode(r);
            if (!node) continue;
            Elem e = element_of_node(node);
            if (e == Elem::None) continue;
            bool empty = xmlTextReaderIsEmptyElement(r) == 1;
            if (pass.ignores(e)) continue;
            read_attrs(r, e, pass.attrs, own_entities);
            pass.start(e);
            if (empty && e == Elem::Concepto) pass.end_concepto();
        } else if (type == XML_READER_TYPE_DOCUMENT_TYPE) {
            own_entities = true;
        } else if (type == XML_READER_TYPE_END_ELEMENT) {
            const xmlNode* node = xmlTextReaderCurrentNode(r);
            if (node && element_of_node(node) == Elem::Concepto) pass.end_concepto();
        }
    }
    if (rc != 0 || sink.failed)
        return {fail("Error parseando XML: " +
                     (sink.failed ? sink.message : std::string("the document is not well-formed"))),
                false, own_entities};
    if (pass.cfdi.uuid.empty()) return {fail(kNoUuid), true, own_entities};
    pass.end_pago();
    // CFDI 3.0 and 3.2 name no payroll type: a payroll receipt is an "egreso" that carries the
    // payroll complement, and no credit note. The store's start-up mends those stored before.
    if (pass.cfdi.tipo == "Egreso" && pass.cfdi.nomina && (pass.cfdi.version == "3.2" || pass.cfdi.version == "3.0"))
        pass.cfdi.tipo = "Nomina";
    return {std::move(pass.cfdi), true, own_entities};
}

}  // namespace

Result<Cfdi> parsear_xml_string(std::string_view text) {
    CfdiXmlParser parser;
    return parser.parse(text);
}

CfdiXmlParser::~CfdiXmlParser() {
    if (m_reader) xmlFreeTextReader(m_reader);
}

Result<Cfdi> CfdiXmlParser::parse(std::string_view text) {
    if (text.size() > static_cast<size_t>(INT_MAX)) return fail("Error parseando XML: document too large");
    int size = static_cast<int>(text.size());
    bool reused = m_reader && m_uses < kDocumentsPerReader &&
                  xmlReaderNewMemory(m_reader, text.data(), size, nullptr, "UTF-8", kReaderOptions) == 0;
    if (reused) {
        ++m_uses;
    } else {
        if (m_reader) xmlFreeTextReader(m_reader);
        m_reader = xmlReaderForMemory(text.data(), size, nullptr, "UTF-8", kReaderOptions);
        m_uses = 1;
        if (!m_reader) return fail("Error parseando XML: could not start the XML reader");
    }
    ErrorSink sink;
    xmlTextReaderSetStructuredErrorHandler(m_reader, on_reader_error, &sink);
    Document doc = read_document(m_reader, sink);
    // The reader lets go of the text and the document now.
    xmlTextReaderClose(m_reader);
    if (!doc.well_formed || doc.own_type) {
        xmlFreeTextReader(m_reader);
        m_reader = nullptr;
        // A reused reader may leave unsaid why a document cut short is refused: a new one tells.
        if (reused && !doc.well_formed) return parse(text);
    }
    return std::move(doc.cfdi);
}

}  // namespace dorvex
