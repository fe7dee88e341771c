// The e.firma's certificate: reading it, and the fields the SAT messages and the e.firma
// description take from it, read from the certificate's own DER bytes (the serial's content
// bytes and the names as encoded, not a library's normalised forms).
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/crypto/handles.h"
#include "support/result.h"

namespace dorvex {

// Reads a DER certificate; bytes after its element are tolerated. The failure is the reader's
// own description of the problem.
Result<X509Ptr> parse_certificate(std::string_view der);

// One attribute of a distinguished name as encoded: its OID text, ASN.1 tag and content bytes.
struct NameAttribute {
    std::string oid;
    unsigned char tag = 0;
    std::string_view content;
};
using Rdn = std::vector<NameAttribute>;

// The parts of a certificate's DER that the messages need; views into the caller's bytes.
struct CertificateDer {
    std::string_view serial_content;
    std::vector<Rdn> issuer;
    std::vector<Rdn> subject;
};

// Walks Certificate → tbsCertificate → [version] serial, signature, issuer, validity, subject.
// Fails with a short description when the bytes do not have that shape.
Result<CertificateDer> walk_certificate(std::string_view der);

// Walks the content of a Name SEQUENCE into its RDNs in order.
Result<std::vector<Rdn>> walk_name(std::string_view name_content);

// The content bytes of an INTEGER as an unsigned big-endian number in decimal, of any length;
// "0" for zero or empty content.
std::string serial_decimal(std::string_view content);

// The issuer name as the SAT receives it: RDNs joined by ", ", multi-valued RDNs by " + ",
// "SN=value" with CN C L ST O OU DC Email and registry short names (or "OID(x.y.z)"). A string
// value that is not valid UTF-8 (or BMP) turns the whole name into
// "<X509Error: Invalid X.509 name>". Not escaped.
std::string display_name(const std::vector<Rdn>& name);

// notBefore and notAfter as seconds since the epoch (UTC, offsets applied).
struct Validity {
    int64_t not_before = 0;
    int64_t not_after = 0;
};
Result<Validity> certificate_validity(const X509* cert);

// true when not_before <= now <= not_after (whole seconds, both bounds inclusive).
bool vigente_at(const Validity& v, int64_t now);

// notAfter in RFC 2822 form ("Thu, 01 Jan 2099 00:00:00 +0000"); before year 1900, the
// reader's plain text form of the time.
std::string not_after_rfc2822(const X509* cert);

// Formats seconds since the epoch in RFC 2822 form, UTC; nullopt before year 1900.
std::optional<std::string> rfc2822(int64_t seconds);

}  // namespace dorvex
