// The SOAP text helpers: escaping and the plain substring searches over SAT answers.
#include "support/text/xml_text.h"

#include <gtest/gtest.h>

namespace dorvex {
namespace {

TEST(XmlText, EscapesTheFourCharactersOnly) {
    struct Case {
        const char* in;
        const char* out;
    } cases[] = {
        {"a<b&c>d", "a&lt;b&amp;c&gt;d"}, {"say \"hi\"", "say &quot;hi&quot;"}, {"l'apostrophe", "l'apostrophe"},
        {"&amp;", "&amp;amp;"},           {"ÑAÑ010101AB1", "ÑAÑ010101AB1"},     {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.in;
}

TEST(XmlText, ExtractsTheFirstPlainTag) {
    using Opt = std::optional<std::string>;
    struct Case {
        const char* text;
        const char* tag;
        Opt want;
    } cases[] = {
        {"<r><Paquete></Paquete></r>", "Paquete", Opt("")},
        {"<r><Paquete/></r>", "Paquete", std::nullopt},
        {"<r><ns:Paquete>x</ns:Paquete></r>", "Paquete", std::nullopt},
        {"<r><Paquete a=\"1\">x</Paquete></r>", "Paquete", std::nullopt},
        {"<Paquete> a &amp; b </Paquete><Paquete>second</Paquete>", "Paquete", Opt(" a &amp; b ")},
        {"<Paquete>never closed", "Paquete", std::nullopt},
        {"</Paquete><Paquete>x</Paquete>", "Paquete", Opt("x")},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_xml_tag(c.text, c.tag), c.want) << c.text;
}

TEST(XmlText, ExtractsTheFirstAttributeWhereANameStarts) {
    using Opt = std::optional<std::string>;
    struct Case {
        const char* text;
        const char* name;
        Opt want;
    } cases[] = {
        {"<a CodEstatus=\"5000\" Mensaje=\"Solicitud &amp; Aceptada\"/>", "Mensaje", Opt("Solicitud &amp; Aceptada")},
        {"<a OtroMensaje=\"first\" Mensaje=\"second\"/>", "Mensaje", Opt("second")},
        {"<a CodigoEstadoSolicitud=\"5000\"\tEstadoSolicitud=\"3\"/>", "EstadoSolicitud", Opt("3")},
        {"<a CodigoEstadoSolicitud=\"5000\"/>", "EstadoSolicitud", std::nullopt},
        {"<h Mensaje=\"header\"/><b Mensaje=\"body\"/>", "Mensaje", Opt("header")},
        {"<a Mensaje=\"\"/>", "Mensaje", Opt("")},
        {"<a Mensaje='single'/>", "Mensaje", std::nullopt},
        {"<a Mensaje=\"unterminated", "Mensaje", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(extract_xml_attr(c.text, c.name), c.want) << c.text;
}

TEST(XmlText, ExtractTagStripsUnicodeWhiteSpace) {
    EXPECT_EQ(extract_tag("<AutenticaResult>\n   TOKEN==  \r\n</AutenticaResult>", "AutenticaResult"), "TOKEN==");
    EXPECT_EQ(extract_tag("<T>\u00A0\u2003x y\u3000</T>", "T"), "x y");
    EXPECT_EQ(extract_tag("<T>  </T>", "T"), "");
    EXPECT_EQ(extract_tag("<T/>", "T"), std::nullopt);
}

}  // namespace
}  // namespace dorvex
