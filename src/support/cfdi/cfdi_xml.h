// The CFDI XML reader: one forward pass over libxml2's pull reader turns the text of one CFDI
// document (any CFDI version, with payroll or payment complements) into one Cfdi record.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/cfdi/cfdi.h"
#include "support/result.h"

struct _xmlTextReader;

namespace dorvex {

// The attributes of one element: keys lower-cased without their prefix, values decoded.
// When two attributes give the same key, the later one wins.
class XmlAttrs {
public:
    void clear() { m_items.clear(); }
    void add(std::string key, std::string value) { m_items.emplace_back(std::move(key), std::move(value)); }
    // The value under `key`, or nullptr when absent.
    const std::string* find(std::string_view key) const;
    std::string* find(std::string_view key);

private:
    std::vector<std::pair<std::string, std::string>> m_items;
};

// Parses one CFDI document held whole in memory. Fails with "Error parseando XML: {}" (the
// reader's description) when the text is not well-formed XML, and with
// "El XML no contiene un UUID válido (¿es un CFDI?)" when it carries no stamp UUID.
// Shares nothing: safe to call from several threads at once.
Result<Cfdi> parsear_xml_string(std::string_view text);

// Parses many documents one after another with the answers of parsear_xml_string. It keeps one
// libxml2 reader between documents: creating and freeing a reader takes a lock global to
// libxml2, which stalls threads that each parse their own files. One per thread.
class CfdiXmlParser {
public:
    CfdiXmlParser() = default;
    ~CfdiXmlParser();
    CfdiXmlParser(const CfdiXmlParser&) = delete;
    CfdiXmlParser& operator=(const CfdiXmlParser&) = delete;

    Result<Cfdi> parse(std::string_view text);

private:
    _xmlTextReader* m_reader = nullptr;
    unsigned m_uses = 0;  // documents read since the reader was made
};

// Reads a decimal number: optional sign, digits with an optional point and fraction, optional
// exponent; no blanks or separators. Unreadable, NaN and infinite values give 0.0. Independent of
// the process locale.
double parse_number(std::string_view text);
// parse_number of the attribute `key`; 0.0 when absent.
double parse_f64(const XmlAttrs& attrs, std::string_view key);

// "ISR", "IVA" and "IEPS" for the tax codes "001", "002" and "003"; any other text unchanged.
std::string normalize_impuesto(std::string_view code);

}  // namespace dorvex
