#include "support/cfdi/cfdi_json.h"

#include <array>
#include <cmath>
#include <concepts>
#include <cstdint>
#include <limits>
#include <string_view>
#include <type_traits>

namespace dorvex {

namespace {

// ---- writing ----
// Each writer takes its record as an lvalue (copying the texts) or as an rvalue (moving them).

// Appends without the key search of operator[]: the keys are known to be new and in order.
class ObjectWriter {
public:
    explicit ObjectWriter(size_t n) : m_json(Json::object()) { obj().reserve(n); }
    template <class V>
    void put(const char* key, V&& value) {
        obj().emplace_back(key, Json(std::forward<V>(value)));
    }
    void put(const char* key, const std::optional<std::string>& v) {
        obj().emplace_back(key, v ? Json(*v) : Json(nullptr));
    }
    void put(const char* key, std::optional<std::string>&& v) {
        obj().emplace_back(key, v ? Json(std::move(*v)) : Json(nullptr));
    }
    void put(const char* key, double v) { obj().emplace_back(key, std::isfinite(v) ? Json(v) : Json(nullptr)); }
    Json take() { return std::move(m_json); }

private:
    Json::object_t& obj() { return m_json.get_ref<Json::object_t&>(); }
    Json m_json;
};

template <class R, class T>
concept RecordOf = std::same_as<std::remove_cvref_t<R>, T>;

// The field `name` of `r`, moved from when `r` is an rvalue.
#define DORVEX_FIELD(name) std::forward<R>(r).name

template <class R>
requires RecordOf<R, ImpuestoCfdi> Json write(R&& r);
template <class R>
requires RecordOf<R, ConceptoCfdi> Json write(R&& r);
template <class R>
requires RecordOf<R, NominaPercepcion> Json write(R&& r);
template <class R>
requires RecordOf<R, NominaDeduccion> Json write(R&& r);
template <class R>
requires RecordOf<R, NominaOtroPago> Json write(R&& r);
template <class R>
requires RecordOf<R, NominaCfdi> Json write(R&& r);
template <class R>
requires RecordOf<R, PagoDocRelacionado> Json write(R&& r);
template <class R>
requires RecordOf<R, CfdiRelacionado> Json write(R&& r);
template <class R>
requires RecordOf<R, BaseConceptos> Json write(R&& r);

template <class L>
Json write_list(L&& list) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(list.size());
    for (auto& e : list) {
        if constexpr (std::is_rvalue_reference_v<L&&>)
            arr.push_back(write(std::move(e)));
        else
            arr.push_back(write(e));
    }
    return out;
}

template <class R>
requires RecordOf<R, ImpuestoCfdi> Json write(R&& r) {
    ObjectWriter w(6);
    w.put("tipo", DORVEX_FIELD(tipo));
    w.put("traslado_retencion", DORVEX_FIELD(traslado_retencion));
    w.put("tasa", r.tasa);
    w.put("importe", r.importe);
    w.put("base_impuesto", r.base_impuesto);
    w.put("tipo_factor", DORVEX_FIELD(tipo_factor));
    return w.take();
}

template <class R>
requires RecordOf<R, ConceptoCfdi> Json write(R&& r) {
    ObjectWriter w(8);
    w.put("clave_prod_serv", DORVEX_FIELD(clave_prod_serv));
    w.put("descripcion", DORVEX_FIELD(descripcion));
    w.put("cantidad", r.cantidad);
    w.put("clave_unidad", DORVEX_FIELD(clave_unidad));
    w.put("unidad", DORVEX_FIELD(unidad));
    w.put("valor_unitario", r.valor_unitario);
    w.put("importe", r.importe);
    w.put("descuento", r.descuento);
    return w.take();
}

template <class R>
requires RecordOf<R, NominaPercepcion> Json write(R&& r) {
    ObjectWriter w(5);
    w.put("tipo_percepcion", DORVEX_FIELD(tipo_percepcion));
    w.put("concepto", DORVEX_FIELD(concepto));
    w.put("importe_gravado", r.importe_gravado);
    w.put("importe_exento", r.importe_exento);
    w.put("tipo_nomina", DORVEX_FIELD(tipo_nomina));
    return w.take();
}

template <class R>
requires RecordOf<R, NominaDeduccion> Json write(R&& r) {
    ObjectWriter w(4);
    w.put("tipo_deduccion", DORVEX_FIELD(tipo_deduccion));
    w.put("concepto", DORVEX_FIELD(concepto));
    w.put("importe", r.importe);
    w.put("tipo_nomina", DORVEX_FIELD(tipo_nomina));
    return w.take();
}

template <class R>
requires RecordOf<R, NominaOtroPago> Json write(R&& r) {
    ObjectWriter w(4);
    w.put("tipo_otro_pago", DORVEX_FIELD(tipo_otro_pago));
    w.put("concepto", DORVEX_FIELD(concepto));
    w.put("importe", r.importe);
    w.put("tipo_nomina", DORVEX_FIELD(tipo_nomina));
    return w.take();
}

template <class R>
requires RecordOf<R, NominaCfdi> Json write(R&& r) {
    ObjectWriter w(19);
    w.put("version_nomina", DORVEX_FIELD(version_nomina));
    w.put("tipo_nomina", DORVEX_FIELD(tipo_nomina));
    w.put("fecha_pago", DORVEX_FIELD(fecha_pago));
    w.put("fecha_inicial_pago", DORVEX_FIELD(fecha_inicial_pago));
    w.put("fecha_final_pago", DORVEX_FIELD(fecha_final_pago));
    w.put("num_dias_pagados", r.num_dias_pagados);
    w.put("total_percepciones", r.total_percepciones);
    w.put("total_deducciones", r.total_deducciones);
    w.put("total_otros_pagos", r.total_otros_pagos);
    w.put("rfc_patron", DORVEX_FIELD(rfc_patron));
    w.put("curp_trabajador", DORVEX_FIELD(curp_trabajador));
    w.put("num_seguridad_social", DORVEX_FIELD(num_seguridad_social));
    w.put("tipo_contrato", DORVEX_FIELD(tipo_contrato));
    w.put("tipo_jornada", DORVEX_FIELD(tipo_jornada));
    w.put("salario_base", r.salario_base);
    w.put("salario_diario_integrado", r.salario_diario_integrado);
    w.put("percepciones", write_list(DORVEX_FIELD(percepciones)));
    w.put("deducciones", write_list(DORVEX_FIELD(deducciones)));
    w.put("otros_pagos", write_list(DORVEX_FIELD(otros_pagos)));
    return w.take();
}

template <class R>
requires RecordOf<R, PagoDocRelacionado> Json write(R&& r) {
    ObjectWriter w(7);
    w.put("uuid_doc", DORVEX_FIELD(uuid_doc));
    w.put("num_parcialidad", r.num_parcialidad);
    w.put("imp_saldo_ant", r.imp_saldo_ant);
    w.put("imp_pagado", r.imp_pagado);
    w.put("imp_saldo_insoluto", r.imp_saldo_insoluto);
    w.put("moneda_dr", DORVEX_FIELD(moneda_dr));
    w.put("fecha_pago", DORVEX_FIELD(fecha_pago));
    return w.take();
}

template <class R>
requires RecordOf<R, CfdiRelacionado> Json write(R&& r) {
    ObjectWriter w(2);
    w.put("tipo_relacion", DORVEX_FIELD(tipo_relacion));
    w.put("uuid", DORVEX_FIELD(uuid));
    return w.take();
}

template <class R>
requires RecordOf<R, BaseConceptos> Json write(R&& r) {
    ObjectWriter w(3);
    w.put("tipo_factor", DORVEX_FIELD(tipo_factor));
    w.put("tasa", r.tasa);
    w.put("base", r.base);
    return w.take();
}

template <class R>
requires RecordOf<R, Cfdi> Json write_cfdi(R&& r) {
    ObjectWriter w(30);
    w.put("uuid", DORVEX_FIELD(uuid));
    w.put("version", DORVEX_FIELD(version));
    w.put("tipo", DORVEX_FIELD(tipo));
    w.put("estatus", DORVEX_FIELD(estatus));
    w.put("serie", DORVEX_FIELD(serie));
    w.put("folio", DORVEX_FIELD(folio));
    w.put("fecha", DORVEX_FIELD(fecha));
    w.put("fecha_timbrado", DORVEX_FIELD(fecha_timbrado));
    w.put("sello_cfd", DORVEX_FIELD(sello_cfd));
    w.put("no_certificado_sat", DORVEX_FIELD(no_certificado_sat));
    w.put("rfc_emisor", DORVEX_FIELD(rfc_emisor));
    w.put("nombre_emisor", DORVEX_FIELD(nombre_emisor));
    w.put("lugar_expedicion", DORVEX_FIELD(lugar_expedicion));
    w.put("rfc_receptor", DORVEX_FIELD(rfc_receptor));
    w.put("nombre_receptor", DORVEX_FIELD(nombre_receptor));
    w.put("uso_cfdi", DORVEX_FIELD(uso_cfdi));
    w.put("subtotal", r.subtotal);
    w.put("descuento", r.descuento);
    w.put("total", r.total);
    w.put("moneda", DORVEX_FIELD(moneda));
    w.put("tipo_cambio", r.tipo_cambio);
    w.put("metodo_pago", DORVEX_FIELD(metodo_pago));
    w.put("forma_pago", DORVEX_FIELD(forma_pago));
    w.put("condiciones_pago", DORVEX_FIELD(condiciones_pago));
    w.put("impuestos", write_list(DORVEX_FIELD(impuestos)));
    w.put("conceptos", write_list(DORVEX_FIELD(conceptos)));
    w.put("nomina", r.nomina ? write(*DORVEX_FIELD(nomina)) : Json(nullptr));
    w.put("pagos", write_list(DORVEX_FIELD(pagos)));
    w.put("relacionados", write_list(DORVEX_FIELD(relacionados)));
    w.put("bases_conceptos", write_list(DORVEX_FIELD(bases_conceptos)));
    return w.take();
}

#undef DORVEX_FIELD

// ---- reading ----

Error invalid_type(const Json& found, std::string_view expected) {
    return fail("invalid type: " + describe_json(found) + ", expected " + std::string(expected));
}

Status read(const Json& v, std::string& out) {
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get_ref<const std::string&>();
    return ok_status();
}

Status read(const Json& v, std::optional<std::string>& out) {
    if (v.is_null()) {
        out.reset();
        return ok_status();
    }
    if (!v.is_string()) return invalid_type(v, "a string");
    out = v.get_ref<const std::string&>();
    return ok_status();
}

Status read(const Json& v, double& out) {
    if (!v.is_number()) return invalid_type(v, "f64");
    out = v.get<double>();
    // A number too large for a double ("1e400") would be stored as infinity and never read back.
    if (!std::isfinite(out)) return fail("invalid value: " + describe_json(v) + ", expected f64");
    return ok_status();
}

Status read(const Json& v, uint32_t& out) {
    if (v.is_number_unsigned() || v.is_number_integer()) {
        bool in_range = v.is_number_unsigned()
                            ? v.get<uint64_t>() <= std::numeric_limits<uint32_t>::max()
                            : v.get<int64_t>() >= 0 && v.get<int64_t>() <= std::numeric_limits<uint32_t>::max();
        if (!in_range) return fail("invalid value: " + describe_json(v) + ", expected u32");
        out =
            static_cast<uint32_t>(v.is_number_unsigned() ? v.get<uint64_t>() : static_cast<uint64_t>(v.get<int64_t>()));
        return ok_status();
    }
    return invalid_type(v, "u32");
}

template <class R>
Status read_record(const Json& v, R& out);

template <class T>
Status read(const Json& v, std::vector<T>& out) {
    if (!v.is_array()) return invalid_type(v, "a sequence");
    out.clear();
    out.reserve(v.size());
    for (const auto& e : v) {
        T item{};
        if (auto r = read_record(e, item); !r) return r;
        out.push_back(std::move(item));
    }
    return ok_status();
}

Status read(const Json& v, std::optional<NominaCfdi>& out);

// One record's fields: names in field order, which of them may be missing, and how the i-th
// one is read.
template <class R>
struct Fields;

template <>
struct Fields<ImpuestoCfdi> {
    static constexpr const char* kind = "struct ImpuestoCfdi";
    static constexpr const char* array_kind = "struct ImpuestoCfdi with 5 elements";
    static constexpr std::array<std::string_view, 6> names = {"tipo",    "traslado_retencion", "tasa",
                                                              "importe", "base_impuesto",      "tipo_factor"};
    // Records written before the factor was kept lack it.
    static constexpr uint64_t optional = 1u << 5;
    static Status set(ImpuestoCfdi& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.tipo);
            case 1:
                return read(v, r.traslado_retencion);
            case 2:
                return read(v, r.tasa);
            case 3:
                return read(v, r.importe);
            case 4:
                return read(v, r.base_impuesto);
            default:
                return read(v, r.tipo_factor);
        }
    }
};

template <>
struct Fields<ConceptoCfdi> {
    static constexpr const char* kind = "struct ConceptoCfdi";
    static constexpr const char* array_kind = "struct ConceptoCfdi with 8 elements";
    static constexpr std::array<std::string_view, 8> names = {"clave_prod_serv", "descripcion", "cantidad",
                                                              "clave_unidad",    "unidad",      "valor_unitario",
                                                              "importe",         "descuento"};
    static constexpr uint64_t optional = 1u << 4;
    static Status set(ConceptoCfdi& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.clave_prod_serv);
            case 1:
                return read(v, r.descripcion);
            case 2:
                return read(v, r.cantidad);
            case 3:
                return read(v, r.clave_unidad);
            case 4:
                return read(v, r.unidad);
            case 5:
                return read(v, r.valor_unitario);
            case 6:
                return read(v, r.importe);
            default:
                return read(v, r.descuento);
        }
    }
};

template <>
struct Fields<NominaPercepcion> {
    static constexpr const char* kind = "struct NominaPercepcion";
    static constexpr const char* array_kind = "struct NominaPercepcion with 4 elements";
    static constexpr std::array<std::string_view, 5> names = {"tipo_percepcion", "concepto", "importe_gravado",
                                                              "importe_exento", "tipo_nomina"};
    // Records written before each line kept its complement's type lack it.
    static constexpr uint64_t optional = 1u << 4;
    static Status set(NominaPercepcion& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.tipo_percepcion);
            case 1:
                return read(v, r.concepto);
            case 2:
                return read(v, r.importe_gravado);
            case 3:
                return read(v, r.importe_exento);
            default:
                return read(v, r.tipo_nomina);
        }
    }
};

template <>
struct Fields<NominaDeduccion> {
    static constexpr const char* kind = "struct NominaDeduccion";
    static constexpr const char* array_kind = "struct NominaDeduccion with 3 elements";
    static constexpr std::array<std::string_view, 4> names = {"tipo_deduccion", "concepto", "importe", "tipo_nomina"};
    static constexpr uint64_t optional = 1u << 3;
    static Status set(NominaDeduccion& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.tipo_deduccion);
            case 1:
                return read(v, r.concepto);
            case 2:
                return read(v, r.importe);
            default:
                return read(v, r.tipo_nomina);
        }
    }
};

template <>
struct Fields<NominaOtroPago> {
    static constexpr const char* kind = "struct NominaOtroPago";
    static constexpr const char* array_kind = "struct NominaOtroPago with 4 elements";
    static constexpr std::array<std::string_view, 4> names = {"tipo_otro_pago", "concepto", "importe", "tipo_nomina"};
    static constexpr uint64_t optional = 0;
    static Status set(NominaOtroPago& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.tipo_otro_pago);
            case 1:
                return read(v, r.concepto);
            case 2:
                return read(v, r.importe);
            default:
                return read(v, r.tipo_nomina);
        }
    }
};

template <>
struct Fields<NominaCfdi> {
    static constexpr const char* kind = "struct NominaCfdi";
    static constexpr const char* array_kind = "struct NominaCfdi with 18 elements";
    static constexpr std::array<std::string_view, 19> names = {
        "version_nomina",    "tipo_nomina",      "fecha_pago",         "fecha_inicial_pago",
        "fecha_final_pago",  "num_dias_pagados", "total_percepciones", "total_deducciones",
        "total_otros_pagos", "rfc_patron",       "curp_trabajador",    "num_seguridad_social",
        "tipo_contrato",     "tipo_jornada",     "salario_base",       "salario_diario_integrado",
        "percepciones",      "deducciones",      "otros_pagos"};
    // Records written before the other payments were kept lack their list.
    static constexpr uint64_t optional = 1u << 18;
    static Status set(NominaCfdi& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.version_nomina);
            case 1:
                return read(v, r.tipo_nomina);
            case 2:
                return read(v, r.fecha_pago);
            case 3:
                return read(v, r.fecha_inicial_pago);
            case 4:
                return read(v, r.fecha_final_pago);
            case 5:
                return read(v, r.num_dias_pagados);
            case 6:
                return read(v, r.total_percepciones);
            case 7:
                return read(v, r.total_deducciones);
            case 8:
                return read(v, r.total_otros_pagos);
            case 9:
                return read(v, r.rfc_patron);
            case 10:
                return read(v, r.curp_trabajador);
            case 11:
                return read(v, r.num_seguridad_social);
            case 12:
                return read(v, r.tipo_contrato);
            case 13:
                return read(v, r.tipo_jornada);
            case 14:
                return read(v, r.salario_base);
            case 15:
                return read(v, r.salario_diario_integrado);
            case 16:
                return read(v, r.percepciones);
            case 17:
                return read(v, r.deducciones);
            default:
                return read(v, r.otros_pagos);
        }
    }
};

template <>
struct Fields<PagoDocRelacionado> {
    static constexpr const char* kind = "struct PagoDocRelacionado";
    static constexpr const char* array_kind = "struct PagoDocRelacionado with 7 elements";
    static constexpr std::array<std::string_view, 7> names = {
        "uuid_doc", "num_parcialidad", "imp_saldo_ant", "imp_pagado", "imp_saldo_insoluto", "moneda_dr", "fecha_pago"};
    static constexpr uint64_t optional = 0;
    static Status set(PagoDocRelacionado& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.uuid_doc);
            case 1:
                return read(v, r.num_parcialidad);
            case 2:
                return read(v, r.imp_saldo_ant);
            case 3:
                return read(v, r.imp_pagado);
            case 4:
                return read(v, r.imp_saldo_insoluto);
            case 5:
                return read(v, r.moneda_dr);
            default:
                return read(v, r.fecha_pago);
        }
    }
};

template <>
struct Fields<CfdiRelacionado> {
    static constexpr const char* kind = "struct CfdiRelacionado";
    static constexpr const char* array_kind = "struct CfdiRelacionado with 2 elements";
    static constexpr std::array<std::string_view, 2> names = {"tipo_relacion", "uuid"};
    static constexpr uint64_t optional = 0;
    static Status set(CfdiRelacionado& r, size_t i, const Json& v) {
        if (i == 0) return read(v, r.tipo_relacion);
        return read(v, r.uuid);
    }
};

template <>
struct Fields<BaseConceptos> {
    static constexpr const char* kind = "struct BaseConceptos";
    static constexpr const char* array_kind = "struct BaseConceptos with 3 elements";
    static constexpr std::array<std::string_view, 3> names = {"tipo_factor", "tasa", "base"};
    static constexpr uint64_t optional = 0;
    static Status set(BaseConceptos& r, size_t i, const Json& v) {
        if (i == 0) return read(v, r.tipo_factor);
        if (i == 1) return read(v, r.tasa);
        return read(v, r.base);
    }
};

template <>
struct Fields<Cfdi> {
    static constexpr const char* kind = "struct Cfdi";
    static constexpr const char* array_kind = "struct Cfdi with 28 elements";
    static constexpr std::array<std::string_view, 30> names = {"uuid",
                                                               "version",
                                                               "tipo",
                                                               "estatus",
                                                               "serie",
                                                               "folio",
                                                               "fecha",
                                                               "fecha_timbrado",
                                                               "sello_cfd",
                                                               "no_certificado_sat",
                                                               "rfc_emisor",
                                                               "nombre_emisor",
                                                               "lugar_expedicion",
                                                               "rfc_receptor",
                                                               "nombre_receptor",
                                                               "uso_cfdi",
                                                               "subtotal",
                                                               "descuento",
                                                               "total",
                                                               "moneda",
                                                               "tipo_cambio",
                                                               "metodo_pago",
                                                               "forma_pago",
                                                               "condiciones_pago",
                                                               "impuestos",
                                                               "conceptos",
                                                               "nomina",
                                                               "pagos",
                                                               "relacionados",
                                                               "bases_conceptos"};
    // Records written before the related CFDIs and the concepts' bases were kept lack the last
    // fields.
    static constexpr uint64_t optional =
        (1u << 4) | (1u << 5) | (1u << 21) | (1u << 22) | (1u << 23) | (1u << 26) | (1u << 28) | (1u << 29);
    static Status set(Cfdi& r, size_t i, const Json& v) {
        switch (i) {
            case 0:
                return read(v, r.uuid);
            case 1:
                return read(v, r.version);
            case 2:
                return read(v, r.tipo);
            case 3:
                return read(v, r.estatus);
            case 4:
                return read(v, r.serie);
            case 5:
                return read(v, r.folio);
            case 6:
                return read(v, r.fecha);
            case 7:
                return read(v, r.fecha_timbrado);
            case 8:
                return read(v, r.sello_cfd);
            case 9:
                return read(v, r.no_certificado_sat);
            case 10:
                return read(v, r.rfc_emisor);
            case 11:
                return read(v, r.nombre_emisor);
            case 12:
                return read(v, r.lugar_expedicion);
            case 13:
                return read(v, r.rfc_receptor);
            case 14:
                return read(v, r.nombre_receptor);
            case 15:
                return read(v, r.uso_cfdi);
            case 16:
                return read(v, r.subtotal);
            case 17:
                return read(v, r.descuento);
            case 18:
                return read(v, r.total);
            case 19:
                return read(v, r.moneda);
            case 20:
                return read(v, r.tipo_cambio);
            case 21:
                return read(v, r.metodo_pago);
            case 22:
                return read(v, r.forma_pago);
            case 23:
                return read(v, r.condiciones_pago);
            case 24:
                return read(v, r.impuestos);
            case 25:
                return read(v, r.conceptos);
            case 26:
                return read(v, r.nomina);
            case 27:
                return read(v, r.pagos);
            case 28:
                return read(v, r.relacionados);
            default:
                return read(v, r.bases_conceptos);
        }
    }
};

// Object form: values are read in the order the object holds them (the first bad value is the
// one reported); missing fields are looked for afterwards, in field order. Array form: exactly
// one value per field, in field order.
template <class R>
Status read_record(const Json& v, R& out) {
    using F = Fields<R>;
    constexpr size_t n = F::names.size();
    if (v.is_object()) {
        uint64_t seen = 0;
        for (const auto& [key, value] : v.get_ref<const Json::object_t&>()) {
            for (size_t i = 0; i < n; ++i) {
                if (F::names[i] != key) continue;
                if (auto r = F::set(out, i, value); !r) return r;
                seen |= uint64_t{1} << i;
                break;
            }
        }
        for (size_t i = 0; i < n; ++i) {
            if ((seen >> i & 1) || (F::optional >> i & 1)) continue;
            return fail("missing field `" + std::string(F::names[i]) + "`");
        }
        return ok_status();
    }
    if (v.is_array()) {
        const auto& arr = v.get_ref<const Json::array_t&>();
        for (size_t i = 0; i < n && i < arr.size(); ++i)
            if (auto r = F::set(out, i, arr[i]); !r) return r;
        // Trailing optional fields may be left off the array form too.
        size_t least = n;
        while (least > 0 && (F::optional >> (least - 1) & 1)) --least;
        if (arr.size() < least)
            return fail("invalid length " + std::to_string(arr.size()) + ", expected " + F::array_kind);
        if (arr.size() > n)
            return fail("invalid length " + std::to_string(arr.size()) + ", expected fewer elements in array");
        return ok_status();
    }
    return invalid_type(v, F::kind);
}

Status read(const Json& v, std::optional<NominaCfdi>& out) {
    if (v.is_null()) {
        out.reset();
        return ok_status();
    }
    NominaCfdi n;
    if (auto r = read_record(v, n); !r) return r;
    out = std::move(n);
    return ok_status();
}

}  // namespace

Json to_json(const Cfdi& cfdi) { return write_cfdi(cfdi); }
Json to_json(Cfdi&& cfdi) { return write_cfdi(std::move(cfdi)); }

Json to_json(const std::vector<Cfdi>& cfdis) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(cfdis.size());
    for (const auto& c : cfdis) arr.push_back(write_cfdi(c));
    return out;
}

Json to_json(std::vector<Cfdi>&& cfdis) {
    Json out = Json::array();
    auto& arr = out.get_ref<Json::array_t&>();
    arr.reserve(cfdis.size());
    for (auto& c : cfdis) {
        arr.push_back(write_cfdi(std::move(c)));
        c = Cfdi{};  // what is left of each record goes as soon as it is written
    }
    cfdis.clear();
    return out;
}

Result<Cfdi> cfdi_from_json(const Json& value) {
    Cfdi c;
    if (auto r = read_record(value, c); !r) return r.take_error();
    return c;
}

Result<std::vector<Cfdi>> cfdis_from_json(const Json& value) {
    std::vector<Cfdi> out;
    if (auto r = read(value, out); !r) return r.take_error();
    return out;
}

Json skipped_file_json(const SkippedFile& f) {
    Json out = Json::array({lossy_utf8(f.name), lossy_utf8(f.reason)});
    if (!f.detail.empty()) out.push_back(lossy_utf8(f.detail));
    return out;
}

}  // namespace dorvex
