#include "support/crypto/certificate.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>

#include "support/crypto/key.h"
#include "support/text/text.h"
#include "support/text/utf8_text.h"

namespace dorvex {

namespace {

const char* kInvalidName = "<X509Error: Invalid X.509 name>";

std::optional<std::string> decode_bmp(std::string_view s) {
    if (s.size() % 2) return std::nullopt;
    std::string out;
    for (size_t i = 0; i < s.size(); i += 2) {
        uint32_t u = static_cast<unsigned char>(s[i]) << 8 | static_cast<unsigned char>(s[i + 1]);
        if (u >= 0xD800 && u <= 0xDBFF) {
            if (i + 3 >= s.size()) return std::nullopt;
            uint32_t lo = static_cast<unsigned char>(s[i + 2]) << 8 | static_cast<unsigned char>(s[i + 3]);
            if (lo < 0xDC00 || lo > 0xDFFF) return std::nullopt;
            append_utf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
            i += 2;
        } else if (u >= 0xDC00 && u <= 0xDFFF) {
            return std::nullopt;
        } else {
            append_utf8(out, u);
        }
    }
    return out;
}

bool is_string_tag(unsigned char tag) {
    switch (tag) {
        case 12:
        case 18:
        case 19:
        case 20:
        case 21:
        case 22:
        case 25:
        case 26:
        case 27:
        case 7:
            return true;
        default:
            return false;
    }
}

std::string short_name(const std::string& oid) {
    static const struct {
        const char* oid;
        const char* name;
    } kFixed[] = {
        {"2.5.4.3", "CN"},
        {"2.5.4.6", "C"},
        {"2.5.4.7", "L"},
        {"2.5.4.8", "ST"},
        {"2.5.4.10", "O"},
        {"2.5.4.11", "OU"},
        {"0.9.2342.19200300.100.1.25", "DC"},
        {"1.2.840.113549.1.9.1", "Email"},
        // The registry's long-standing name, where OpenSSL's table says "street".
        {"2.5.4.9", "streetAddress"},
    };
    for (const auto& f : kFixed)
        if (oid == f.oid) return f.name;
    ASN1_OBJECT* obj = OBJ_txt2obj(oid.c_str(), 1);
    int nid = obj ? OBJ_obj2nid(obj) : NID_undef;
    ASN1_OBJECT_free(obj);
    ERR_clear_error();
    if (nid != NID_undef) {
        if (const char* sn = OBJ_nid2sn(nid)) return sn;
    }
    return "OID(" + oid + ")";
}

std::string hex_upper(std::string_view bytes) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += kHex[c >> 4];
        out += kHex[c & 15];
    }
    return out;
}

Result<DerElement> expect(std::string_view data, unsigned char tag, const char* what) {
    auto el = der_tlv(data);
    if (!el) return el.take_error();
    if (el->tag != tag) return fail(std::string("estructura inesperada en ") + what);
    return el;
}

}  // namespace

Result<X509Ptr> parse_certificate(std::string_view der) {
    ERR_clear_error();
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.data());
    X509Ptr cert(d2i_X509(nullptr, &p, static_cast<long>(der.size())));
    if (!cert) return fail(openssl_error_text("no es un certificado X.509 DER"));
    return cert;
}

Result<std::vector<Rdn>> walk_name(std::string_view name_content) {
    std::vector<Rdn> out;
    std::string_view rest = name_content;
    while (!rest.empty()) {
        auto set = expect(rest, 0x31, "RDN");
        if (!set) return set.take_error();
        Rdn rdn;
        std::string_view attrs = set->content;
        while (!attrs.empty()) {
            auto seq = expect(attrs, 0x30, "AttributeTypeAndValue");
            if (!seq) return seq.take_error();
            auto oid = expect(seq->content, 0x06, "AttributeType");
            if (!oid) return oid.take_error();
            auto value = der_tlv(oid->rest);
            if (!value) return value.take_error();
            rdn.push_back(NameAttribute{oid_bytes_to_string(oid->content), value->tag, value->content});
            attrs = seq->rest;
        }
        out.push_back(std::move(rdn));
        rest = set->rest;
    }
    return out;
}

Result<CertificateDer> walk_certificate(std::string_view der) {
    auto cert = expect(der, 0x30, "Certificate");
    if (!cert) return cert.take_error();
    auto tbs = expect(cert->content, 0x30, "tbsCertificate");
    if (!tbs) return tbs.take_error();
    std::string_view rest = tbs->content;
    auto first = der_tlv(rest);
    if (!first) return first.take_error();
    if (first->tag == 0xA0) rest = first->rest;  // explicit version
    auto serial = expect(rest, 0x02, "serialNumber");
    if (!serial) return serial.take_error();
    auto sig = expect(serial->rest, 0x30, "signature");
    if (!sig) return sig.take_error();
    auto issuer = expect(sig->rest, 0x30, "issuer");
    if (!issuer) return issuer.take_error();
    auto validity = expect(issuer->rest, 0x30, "validity");
    if (!validity) return validity.take_error();
    auto subject = expect(validity->rest, 0x30, "subject");
    if (!subject) return subject.take_error();
    CertificateDer out;
    out.serial_content = serial->content;
    auto in = walk_name(issuer->content);
    if (!in) return in.take_error();
    out.issuer = std::move(*in);
    auto sn = walk_name(subject->content);
    if (!sn) return sn.take_error();
    out.subject = std::move(*sn);
    return out;
}

std::string serial_decimal(std::string_view content) {
    std::vector<unsigned char> num(content.begin(), content.end());
    std::string digits;
    auto strip = [&] {
        size_t z = 0;
        while (z < num.size() && num[z] == 0) ++z;
        num.erase(num.begin(), num.begin() + static_cast<long>(z));
    };
    strip();
    while (!num.empty()) {
        unsigned rem = 0;
        for (auto& b : num) {
            unsigned cur = rem * 256 + b;
            b = static_cast<unsigned char>(cur / 10);
            rem = cur % 10;
        }
        digits.insert(digits.begin(), static_cast<char>('0' + rem));
        strip();
    }
    return digits.empty() ? "0" : digits;
}

std::string display_name(const std::vector<Rdn>& name) {
    std::string out;
    for (size_t r = 0; r < name.size(); ++r) {
        if (r) out += ", ";
        for (size_t a = 0; a < name[r].size(); ++a) {
            const NameAttribute& attr = name[r][a];
            if (a) out += " + ";
            out += short_name(attr.oid);
            out += '=';
            if (is_string_tag(attr.tag)) {
                if (!is_valid_utf8(attr.content)) return kInvalidName;
                out += attr.content;
            } else if (attr.tag == 30) {
                auto text = decode_bmp(attr.content);
                if (!text) return kInvalidName;
                out += *text;
            } else {
                out += hex_upper(attr.content);
            }
        }
    }
    return out;
}

namespace {
Result<int64_t> to_seconds(const ASN1_TIME* t) {
    struct tm tm {};
    if (!t || ASN1_TIME_to_tm(t, &tm) != 1) {
        ERR_clear_error();
        return fail("fecha inválida en el certificado");
    }
    return static_cast<int64_t>(timegm(&tm));
}
}  // namespace

Result<Validity> certificate_validity(const X509* cert) {
    auto nb = to_seconds(X509_get0_notBefore(cert));
    if (!nb) return nb.take_error();
    auto na = to_seconds(X509_get0_notAfter(cert));
    if (!na) return na.take_error();
    return Validity{*nb, *na};
}

bool vigente_at(const Validity& v, int64_t now) { return v.not_before <= now && now <= v.not_after; }

std::optional<std::string> rfc2822(int64_t seconds) {
    static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    time_t t = static_cast<time_t>(seconds);
    struct tm tm {};
    if (!gmtime_r(&t, &tm) || tm.tm_year < 0) return std::nullopt;
    char buf[64];
    snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d +0000", kDays[tm.tm_wday], tm.tm_mday,
             kMonths[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
    return std::string(buf);
}

std::string not_after_rfc2822(const X509* cert) {
    const ASN1_TIME* t = X509_get0_notAfter(cert);
    if (auto secs = to_seconds(t)) {
        if (auto text = rfc2822(*secs)) return *text;
    }
    BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || ASN1_TIME_print(bio.get(), t) != 1) {
        ERR_clear_error();
        return {};
    }
    char* data = nullptr;
    long n = BIO_get_mem_data(bio.get(), &data);
    return std::string(data, static_cast<size_t>(n));
}

}  // namespace dorvex
