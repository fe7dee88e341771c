// A hand-made store for the report tests: taxpayer T = 'AAA010101AAA' with CFDIs chosen for each
// report's rules (VAT months of 2024, DIOT suppliers of 2023-05, PPD invoices of 2022, cancelled
// CFDIs, payroll of 2021), loaded after the application's own schema.
#pragma once

#include <sqlite3.h>

#include <optional>
#include <string>
#include <vector>

#include "support/db/db.h"

namespace dorvex::testing {

// One more document-level IVA line of a hand-worked CFDI.
struct LineaIva {
    // A fraction, not a percentage: 16 % is written 0.16. Withheld rates use the same form, as the
    // 0.106667 of V08 and D16 in the fixture below.
    double tasa;
    // Stored in base_impuesto as given. Nothing derives it from the subtotal, so a CFDI with two
    // rates needs its subtotal split by hand: D05 in the fixture has 150, which is 100 at 0.16 and
    // 50 at 0.
    double base;
    // The tax as the CFDI states it. It is not checked against tasa times base, so a case may
    // state an amount that differs from the product. In an ordinary line they agree: 0.16 on 1000
    // is 160.
    double importe;
    // "Tasa" or "Exento", "" where the CFDI states none (3.2); nullopt stands for a line stored
    // before the factor was kept.
    std::optional<std::string> factor = "Tasa";
    // "Retencion" marks tax withheld by the payer. The amount stays positive either way, so the
    // direction is held by this text and not by a sign: V08 has 160 transferred and 106.67
    // withheld, both above zero.
    std::string traslado_retencion = "Traslado";
};

// The bases of a CFDI's concepts at one factor and rate of IVA.
struct BaseConcepto {
    // Unlike the factor of LineaIva this cannot be absent. A CFDI whose bases were not kept has no
    // entry at all, instead of an entry without a factor.
    std::string factor;  // "Tasa" or "Exento"
    // Read it together with the factor: an exempt base and a 0 % base both bear no tax, so a rate
    // of 0 does not tell them apart.
    double tasa;
    // Whoever writes the case adds the concepts up: two concepts of 625 and 375 at 0.16 make one
    // entry with base 1000. No tax amount is kept beside it.
    double base;
};

// One stored CFDI of the hand-worked cases.
struct CasoCfdi {
    // Links the rows of the case: the CFDI, its related uuids, its concept bases and its tax lines
    // are all stored under this value, so each case in one database needs its own.
    std::string uuid;
    // Stored as the full Spanish word, spelled as in the fixture's rows, and not as a one-letter
    // code.
    std::string tipo;  // "Ingreso", "Egreso", ...
    // The RFC. The name is derived from it when stored, so emisor 'AAA010101AAA' gets the name 'N
    // AAA010101AAA'. A case that needs a particular name cannot state one here.
    std::string emisor;
    std::string receptor;
    // The amount before discount and taxes, in the currency of moneda. It is independent of the
    // other amounts: changing it adjusts neither total nor base_iva.
    double subtotal;
    // Nothing computes the total. With subtotal 1000 and iva 160 and no discount or withholding,
    // the case has to say 1160 itself.
    double total;
    std::string moneda = "MXN";
    // Pesos per unit of moneda. Amounts are stored in the original currency and not multiplied
    // here, so 100 USD at 17.25 stays 100 in the row, and the conversion to 1725 is left to the
    // code that reads it.
    double tipo_cambio = 1.0;
    // Shorthand for the common case of one 16 % line. Other rates, exempt amounts and withholdings
    // go in lineas.
    double iva = 0;       // transferred IVA; no line when both are 0
    // Set it with iva: 160 of tax goes with a base of 1000. Setting one alone still stores a line,
    // with 0 for the other, which is how to get a line that has tax but a zero base.
    double base_iva = 0;  // its base, at 16 %
    // Further IVA lines, stored after the shorthand line if there is one. They add to it and do
    // not replace it, so a 16 % line given in both places is inserted twice.
    std::vector<LineaIva> lineas = {};
    std::string lugar_expedicion = "06000";
    // Stored beside subtotal and total without being subtracted from either, so the case must give
    // a total that already allows for it.
    double descuento = 0;
    // This CFDI is the one that cites: each entry becomes a row with this uuid as uuid_cfdi and
    // the entry as uuid_relacionado. The relation type is '01' for every entry.
    std::vector<std::string> relacionados = {};  // the uuids under CfdiRelacionados
    // ISO text with no zone. Its fixed-width form makes text order equal to time order, so a case
    // that overrides it should keep the same shape down to the seconds.
    std::string fecha = "2025-03-10T10:00:00";
    // A case for version 3.2 has to set this and also give its tax lines the empty factor, because
    // neither setting changes the other.
    std::string version = "4.0";
    // None for a CFDI stored before the concepts' bases were kept.
    std::vector<BaseConcepto> conceptos = {};
};

// Stores the case's CFDI, dated in March 2025 unless it says otherwise.
inline bool store_caso(sqlite3* db, const CasoCfdi& c) {
    // The parameters are numbered because their order in VALUES is not the order of the arguments:
    // ?11 (fecha) stands fourth, and ?3 and ?4 are used twice, for the RFC and the name built from
    // it. A new column takes the next number and its argument goes at the end, or the later
    // bindings shift. The status is fixed at 'Vigente', so a cancelled CFDI cannot be made through
    // this function. Columns not listed, such as metodo_pago and fecha_timbrado, are left to the
    // schema's defaults.
    bool ok = execute(db,
                      "INSERT INTO cfdi (uuid, tipo, estatus, fecha, rfc_emisor, nombre_emisor, rfc_receptor, "
                      "nombre_receptor, subtotal, total, moneda, tipo_cambio, lugar_expedicion, descuento, version) "
                      "VALUES (?1, ?2, 'Vigente', ?11, ?3, 'N ' || ?3, ?4, 'N ' || ?4, ?5, ?6, ?7, "
                      "?8, ?9, ?10, ?12)",
                      c.uuid, c.tipo, c.emisor, c.receptor, c.subtotal, c.total, c.moneda, c.tipo_cambio,
                      c.lugar_expedicion, c.descuento, c.fecha, c.version)
                  .ok();
    // ok is tested before each insert, so after the first failure no later statement runs. The
    // child rows come after the CFDI row that they name through its uuid.
    for (const auto& r : c.relacionados)
        ok = ok && execute(db,
                           "INSERT INTO cfdi_relacionado (uuid_cfdi, uuid_relacionado, tipo_relacion) "
                           "VALUES (?1, ?2, '01')",
                           c.uuid, r)
                       .ok();
    // With no entries the loop stores nothing, and the CFDI then looks like one saved before these
    // bases were kept. That is the default, so a test of the concept bases must fill them in.
    for (const auto& b : c.conceptos)
        ok = ok &&
             execute(db, "INSERT INTO base_concepto_cfdi (uuid_cfdi, tipo_factor, tasa, base) VALUES (?1, ?2, ?3, ?4)",
                     c.uuid, b.factor, b.tasa, b.base)
                 .ok();
    // A copy, because the case is const and the shorthand line may have to go in front of its own
    // lines.
    std::vector<LineaIva> lineas = c.lineas;
    // The initialiser is positional: tasa, base, importe. All three are doubles, so swapping the
    // last two would still compile. With base_iva 1000 and iva 160 it gives {0.16, 1000, 160}, and
    // the remaining members keep their defaults, "Tasa" and "Traslado". It tests both amounts, so
    // a line with a base and no tax is stored too.
    if (c.iva != 0 || c.base_iva != 0) lineas.insert(lineas.begin(), LineaIva{0.16, c.base_iva, c.iva});
    // The tax type is fixed at 'IVA' in the statement, so a case cannot carry ISR or IEPS this
    // way. The amount is bound before the base, the reverse of the member order in LineaIva. The
    // factor is passed as the optional itself, which keeps "none stated" (an empty string)
    // distinct from "not kept" (nullopt).
    for (const auto& l : lineas)
        ok = ok && execute(db,
                           "INSERT INTO impuesto_cfdi (uuid_cfdi, tipo, traslado_retencion, tasa, importe, "
                           "base_impuesto, tipo_factor) VALUES (?1, 'IVA', ?2, ?3, ?4, ?5, ?6)",
                           c.uuid, l.traslado_retencion, l.tasa, l.importe, l.base, l.factor)
                       .ok();
    // False when any insert failed. No transaction is opened here, so rows stored before the
    // failure stay unless the caller has one open. Callers need to check the result, or a
    // half-stored case shows up as a wrong report.
    return ok;
}

// Several statements in one string, in an order that matters. The first UPDATE has no WHERE: it
// sets the factor of every tax line already in the table, so load this before any store_caso, or
// an exempt line becomes "Tasa". The second then clears D03 and must follow it. The nomina_cfdi
// rows have no column list and depend on the schema's column order. Amounts are tied across
// tables: P01 of 1000 gets payments of 400 and 400, leaving 200, and V01's tax lines of 100 and 60
// make up its 1160 total.
inline constexpr const char* kReportFixture = R"SQL(
INSERT INTO cfdi (uuid,tipo,estatus,version,fecha,fecha_timbrado,rfc_emisor,nombre_emisor,rfc_receptor,nombre_receptor,uso_cfdi,subtotal,descuento,total,moneda,tipo_cambio,metodo_pago,forma_pago,condiciones_pago,lugar_expedicion,serie,folio) VALUES
('V01','Ingreso','Vigente','4.0','2024-01-15T10:00:00','2024-01-15T10:05:00','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',1000,0,1160,'MXN',1,'PUE','03',NULL,'06000','A','1'),
('V02','Egreso','Vigente','4.0','2024-01-20T10:00:00','2024-01-20T10:05:00','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G02',100,0,116,'MXN',1,'PUE','03',NULL,'06000','NC','1'),
('V03','Ingreso','Vigente','4.0','2024-01-10T09:00:00','2024-01-10T09:05:00','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',1000,0,1160,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('V04','Ingreso','Vigente','4.0','2024-02-05T09:00:00','2024-02-05T09:05:00','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'USD',17.25,'PUE','03',NULL,'06000','A','2'),
('V05','Ingreso','Vigente','4.0','2024-02-10T09:00:00','2024-02-10T09:05:00','AAA010101AAA','Taxpayer','AAA010101AAA','Taxpayer','G03',200,0,232,'MXN',1,'PUE','03',NULL,'06000','A','3'),
('V06','Nomina','Vigente','1.2','2024-03-15T09:00:00','2024-03-15T09:05:00','AAA010101AAA','Taxpayer','WWWW800101AB1','Trabajador Uno','CN01',1000,100,900,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('V07','Ingreso','Cancelado','4.0','2024-01-25T09:00:00','2024-01-25T09:05:00','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',5000,0,5800,'MXN',1,'PUE','03',NULL,'06000','A','4'),
('V08','Ingreso','Vigente','4.0','2024-04-01T00:00:00','2024-04-01T00:05:00','AAA010101AAA','Taxpayer','MMM010101MMM','Moral Retenedora','G03',1000,0,953.33,'MXN',1,'PUE','03',NULL,'06000','A','5'),
('V09','Ingreso','Vigente','4.0','2024-04-02T09:00:00','2024-04-02T09:05:00','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',100,0,108,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('V10','Ingreso','Vigente','4.0','2023-12-31T23:59:59','2023-12-31T23:59:59','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',10,0,10,'MXN',1,'PUE','03',NULL,'06000','A','6'),
('V11','Ingreso','Vigente','4.0','2025-01-01T00:00:00','2025-01-01T00:00:00','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',10,0,10,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('V12','Ingreso','Vigente','4.0','','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',10,0,10,'MXN',1,'PUE','03',NULL,'06000','A','7'),
('V13','Ingreso','Vigente','4.0','2024-01-05T09:00:00','2024-01-05T09:05:00','aaa010101aaa','taxpayer lower','CCC010101CCC','Cliente Uno','G03',10,0,10,'MXN',1,'PUE','03',NULL,'06000','A','8'),
('D01','Ingreso','Vigente','4.0','2023-05-02T10:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',1000,0,1160,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D02','Ingreso','Vigente','4.0','2023-05-03T10:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',500,0,540,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D03','Ingreso','Vigente','4.0','2023-05-04T10:00:00','','SSS010101SS2','alfa sc','AAA010101AAA','Taxpayer','G03',300,0,300,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D04','Ingreso','Vigente','4.0','2023-05-05T10:00:00','','SSS010101SS3','Ábaco SA','AAA010101AAA','Taxpayer','G03',250,0,250,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D05','Ingreso','Vigente','4.0','2023-05-06T10:00:00','','SSS010101SS4','Beta SA','AAA010101AAA','Taxpayer','G03',150,0,166,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D06','Ingreso','Vigente','4.0','2023-05-07T10:00:00','','XAXX010101000','PUBLICO EN GENERAL','AAA010101AAA','Taxpayer','G03',100,0,116,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D07','Ingreso','Vigente','4.0','2023-05-08T10:00:00','','','Sin RFC','AAA010101AAA','Taxpayer','G03',10,0,10,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D08','Ingreso','Vigente','4.0','2023-05-09T10:00:00','','xaxx010101000','publico minusculas','AAA010101AAA','Taxpayer','G03',20,0,20,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D09','Ingreso','Vigente','4.0','2023-05-10T10:00:00','','SSS010101SS5','Redondeo SA','AAA010101AAA','Taxpayer','G03',100.40,0,100.40,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D10','Ingreso','Vigente','4.0','2023-05-11T10:00:00','','SSS010101SS5','Redondeo SA','AAA010101AAA','Taxpayer','G03',100.40,0,100.40,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D11','Pago','Vigente','4.0','2023-05-12T10:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','CP01',0,0,0,'XXX',1,NULL,NULL,NULL,'06000',NULL,NULL),
('D12','Nomina','Vigente','4.0','2023-05-13T10:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','CN01',77,0,77,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('D13','Traslado','Vigente','4.0','2023-05-14T10:00:00','','SSS010101SS6','Transporte SA','AAA010101AAA','Taxpayer','S01',0,0,0,'XXX',1,NULL,NULL,NULL,'06000',NULL,NULL),
('D14','Ingreso','Cancelado','4.0','2023-05-15T10:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',999,0,999,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D15','Ingreso','Vigente','4.0','2023-06-01T00:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',999,0,999,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D16','Ingreso','Vigente','4.0','2023-05-16T10:00:00','','SSS010101SS7','Honorarios PF','AAA010101AAA','Taxpayer','G03',100,0,105.33,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D17','Ingreso','Vigente','4.0','2023-05-17T10:00:00','','SSS010101SS8','Medio SA','AAA010101AAA','Taxpayer','G03',0.5,0,0.5,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D18','Egreso','Vigente','4.0','2023-05-18T10:00:00','','SSS010101SS9','Menos SA','AAA010101AAA','Taxpayer','G02',-0.5,0,-0.5,'MXN',1,'PUE','03',NULL,'06000',NULL,NULL),
('D19','Ingreso','Vigente','4.0','2023-05-19T10:00:00','','SSS0101010US','Dolares Inc','AAA010101AAA','Taxpayer','G03',100,0,116,'USD',17.25,'PUE','03',NULL,'06000',NULL,NULL),
('P01','Ingreso','Vigente','4.0','2022-07-01T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',1000,0,1000,'MXN',1,'PPD','99',NULL,'06000','F','1'),
('P02','Ingreso','Vigente','4.0','2022-07-02T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',500,0,500,'MXN',1,'PPD','99',NULL,'06000','F','2'),
('P03','Ingreso','Vigente','4.0','2022-07-03T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',300,0,300,'MXN',1,'PPD','99',NULL,'06000',NULL,NULL),
('P04','Ingreso','Vigente','4.0','2022-07-04T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',0,0,0,'MXN',1,'PPD','99',NULL,'06000','F','4'),
('P05','Ingreso','Vigente','4.0','2022-07-05T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,'PPD','99',NULL,'06000','F','5'),
('P06','Ingreso','Vigente','4.0','2022-07-06T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,'PPD','99',NULL,'06000','F','6'),
('P07','Ingreso','Vigente','4.0','2022-07-07T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,'ppd','99',NULL,'06000','F','7'),
('P08','Ingreso','Vigente','4.0','2022-07-08T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,NULL,'99',NULL,'06000','F','8'),
('P09','Ingreso','Cancelado','4.0','2022-07-09T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,'PPD','99',NULL,'06000','F','9'),
('P10','Ingreso','Vigente','4.0','2022-07-10T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,'PPD','99',NULL,'06000','F','10'),
('P11','Ingreso','Vigente','4.0','2022-07-11T10:00:00','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',100,0,100,'MXN',1,'PPD','99',NULL,'06000','F','11'),
('P12','Ingreso','Vigente','4.0','2022-07-12T10:00:00','','SSS010101SS1','Zeta SA','AAA010101AAA','Taxpayer','G03',200,0,200,'MXN',1,'PPD','99',NULL,'06000',NULL,NULL),
('P13','Ingreso','Vigente','4.0','2022-07-13T10:00:00','','OTR010101OTR','Otro','CCC010101CCC','Cliente Uno','G03',50,0,50,'MXN',1,'PPD','99',NULL,'06000',NULL,NULL),
('PG1','Pago','Vigente','4.0','2022-08-20T10:00:00','','CCC010101CCC','Cliente Uno','AAA010101AAA','Taxpayer','CP01',0,0,0,'XXX',1,NULL,NULL,NULL,'06000',NULL,NULL),
('X01','Ingreso','Cancelado','4.0','2024-03-31T23:59:59','','AAA010101AAA','Taxpayer','CCC010101CCC','Cliente Uno','G03',10,0,11.5,'MXN',1,NULL,'03',NULL,'06000',NULL,NULL),
('X02','Egreso','Cancelado','4.0','2024-04-01T00:00:00','','CCC010101CCC','Cliente Uno','AAA010101AAA','Taxpayer','G02',20,0,23,'MXN',1,'PUE','03',NULL,'06000','B','2'),
('X03','Ingreso','Cancelado','4.0','2024-03-01T08:00:00','','OTR010101OTR','Otro','CCC010101CCC','Cliente Uno','G03',30,0,34.5,'MXN',1,'PUE','03',NULL,'06000','C','3'),
('N01','Nomina','Vigente','4.0','2021-12-20T10:00:00','','AAA010101AAA','Taxpayer','WWWW800101AB1','Trabajador Uno','CN01',1100,120,980,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('N02','Nomina','Vigente','4.0','2021-11-20T10:00:00','','AAA010101AAA','Taxpayer','WWWW800101AB2','Trabajador Dos','CN01',500,0,500,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('N03','Nomina','Vigente','4.0','2021-10-20T10:00:00','','AAA010101AAA','Taxpayer','WWWW800101AB1','Trabajador Uno','CN01',400,0,400,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('N04','Nomina','Vigente','4.0','2021-09-20T10:00:00','','AAA010101AAA','Taxpayer','WWWW800101AB3','Trabajador Tres','CN01',300,0,300,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('N05','Nomina','Vigente','4.0','2021-08-20T10:00:00','','AAA010101AAA','Taxpayer','AAA010101AAA','Taxpayer','CN01',200,0,200,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL),
('N06','Nomina','Cancelado','4.0','2021-07-20T10:00:00','','AAA010101AAA','Taxpayer','WWWW800101AB1','Trabajador Uno','CN01',100,0,100,'MXN',1,'PUE','99',NULL,'06000',NULL,NULL);

INSERT INTO impuesto_cfdi (uuid_cfdi,tipo,traslado_retencion,tasa,importe,base_impuesto) VALUES
('V01','IVA','Traslado',0.16,100,625),('V01','IVA','Traslado',0.16,60,375),
('V02','IVA','Traslado',0.16,16,100),
('V03','IVA','Traslado',0.16,160,1000),
('V05','IVA','Traslado',0.16,32,200),
('V07','IVA','Traslado',0.16,800,5000),
('V08','IVA','Traslado',0.16,160,1000),('V08','IVA','Retencion',0.106667,106.67,1000),('V08','ISR','Retencion',0.1,100,1000),
('V09','IEPS','Traslado',0.08,8,100),
('D01','IVA','Traslado',0.16,160,1000),
('D02','IVA','Traslado',0.08,40,500),
('D03','IVA','Traslado',0,0,300),
('D05','IVA','Traslado',0.16,16,100),('D05','IVA','Traslado',0,0,50),
('D06','IVA','Traslado',0.16,16,100),
('D14','IVA','Traslado',0.16,16,100),
('D15','IVA','Traslado',0.16,16,100),
('D16','IVA','Traslado',0.16,16,100),('D16','IVA','Retencion',0.106667,10.67,100),
('D19','IVA','Traslado',0.16,16,100);
-- Beta's second line is a 0 % one; alfa's rate-0 line was stored before the factor was kept.
UPDATE impuesto_cfdi SET tipo_factor = 'Tasa';
UPDATE impuesto_cfdi SET tipo_factor = NULL WHERE uuid_cfdi = 'D03';

INSERT INTO concepto_cfdi (uuid_cfdi,clave_prod_serv,descripcion,cantidad,clave_unidad,unidad,valor_unitario,importe,descuento) VALUES
('V01','01010101','Linea uno',1,'H87','Pieza',625,625,0),('V01','01010101','Linea dos',1,'H87',NULL,375,375,0),
('V03','81111500','Servicio',1,'E48','Servicio',1000,1000,0),
('N01','84111505','Pago de nomina',1,'ACT',NULL,1100,1100,120);

INSERT INTO nomina_cfdi VALUES
('N01','1.2','O','2022-01-05','2021-12-01','2021-12-15',15,1100,120,0,'','CURP000000HDFXXX01','12345678901','01','01',70,73.5),
('N03','1.2','E','','2021-10-01','2021-10-15',15,400,0,0,'','CURP000000HDFXXX01','12345678901','01','01',70,73.5),
('N05','1.2','O','2021-08-20','2021-08-01','2021-08-15',15,200,0,0,'','CURP000000HDFXXX05','','09','08',10,10.5),
('N06','1.2','O','2021-07-20','2021-07-01','2021-07-15',15,100,0,0,'','CURP000000HDFXXX01','12345678901','01','01',70,73.5);
INSERT INTO nomina_percepcion (uuid_cfdi,tipo_percepcion,concepto,importe_gravado,importe_exento) VALUES
('N01','019','Horas extra',50,50),('N01','001','Sueldo',900,100),('N04','001','Sueldo sin complemento',300,0);
INSERT INTO nomina_deduccion (uuid_cfdi,tipo_deduccion,concepto,importe) VALUES
('N01','002','ISR',100),('N01','001','IMSS',20);

INSERT INTO pago_documento (uuid_cfdi_pago,uuid_doc,num_parcialidad,imp_saldo_ant,imp_pagado,imp_saldo_insoluto,moneda_dr,fecha_pago) VALUES
('PG1','P01',1,1000,400,600,'MXN','2022-08-10T10:00:00'),
('PG1','P01',2,600,400,200,'MXN','2022-09-10T10:00:00'),
('PG1','P02',2,300,300,0,'MXN','2022-08-15T10:00:00'),
('PG1','P02',1,500,200,300,'MXN','2022-08-15T10:00:00'),
('PG1','P05',1,100,99.995,0.005,'MXN','2022-08-16T10:00:00'),
('PG1','P06',1,100,99.98,0.02,'MXN','2022-08-17T10:00:00'),
('PG1','P10',1,100,105,-5,'MXN','2022-08-18T10:00:00'),
('PG1','P11',1,100,50,NULL,'MXN','2022-08-19T10:00:00'),
('PG1','P11',2,50,10,40,'MXN',NULL),
('PG1','P12',1,200,100,100,'MXN','2022-08-20T10:00:00');
)SQL";

}  // namespace dorvex::testing
