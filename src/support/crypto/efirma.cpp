#include "support/crypto/efirma.h"

#include <cstdio>
#include <vector>

#include "support/crypto/key.h"
#include "support/crypto/wipe.h"
#include "support/io/file.h"
#include "support/text/text.h"
#include "support/text/utf8_text.h"

namespace dorvex {

namespace {

// The key file's bytes, moved into wiped storage at once; the read copy is wiped.
Result<SecretBytes> read_key_file(const std::string& key_path) {
    auto file = read_whole_file(key_path, kMaxEfirmaFileBytes);
    if (!file) return file.take_error();
    SecretBytes bytes(*file);
    wipe_text(*file);
    return bytes;
}

// A subject value counts only for the four string types and when it is valid UTF-8.
std::string subject_value(const NameAttribute& a) {
    switch (a.tag) {
        case 12:
        case 18:
        case 19:
        case 22:
            break;
        default:
            return {};
    }
    if (!is_valid_utf8(a.content)) return {};
    return std::string(trim_white_space(a.content));
}

std::vector<std::string> split_trimmed(std::string_view s, char sep) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        size_t at = s.find(sep, start);
        out.emplace_back(
            trim_white_space(s.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start)));
        if (at == std::string_view::npos) break;
        start = at + 1;
    }
    return out;
}

}  // namespace

Result<Efirma> load_efirma(const std::string& cer_path, const std::string& key_path, std::string_view password,
                           EfirmaCheck check) {
    Efirma e;
    auto cer = read_whole_file(cer_path, kMaxEfirmaFileBytes);
    if (!cer) return cer.take_error();
    e.cer_der = std::move(*cer);
    auto key_bytes = read_key_file(key_path);
    if (!key_bytes) return key_bytes.take_error();

    if (check == EfirmaCheck::KeyOnly) {
        auto key = decrypt_private_key(key_bytes->view(), password);
        if (!key) return key.take_error();
        e.key = std::move(*key);
        return e;
    }

    auto cert = parse_certificate(e.cer_der);
    if (!cert) return fail("No se pudo leer el .cer: " + cert.error());
    auto der = walk_certificate(e.cer_der);
    if (!der) return fail("No se pudo leer el .cer: " + der.error());
    auto key = decrypt_private_key(key_bytes->view(), password);
    if (!key) return fail("Contraseña incorrecta o .key inválido: " + key.error());
    // A key from another e.firma would pass here and only fail later, obscurely, at the SAT.
    if (EVP_PKEY_eq(X509_get0_pubkey(cert->get()), key->get()) != 1)
        return fail("La llave privada (.key) no corresponde al certificado (.cer)");
    e.key = std::move(*key);
    e.certificate = std::move(*cert);
    e.der = std::move(*der);
    return e;
}

Result<EfirmaInfo> describe_efirma(const std::string& cer_path, const std::string& key_path, std::string_view password,
                                   int64_t now) {
    auto efirma = load_efirma(cer_path, key_path, password, EfirmaCheck::Pair);
    if (!efirma) return efirma.take_error();
    // Only the certificate is described: the key goes at once.
    efirma->key.reset();

    std::string cn, o, unique, name;
    for (const Rdn& rdn : efirma->der->subject) {
        for (const NameAttribute& a : rdn) {
            if (a.oid == "2.5.4.3")
                cn = subject_value(a);
            else if (a.oid == "2.5.4.10")
                o = subject_value(a);
            else if (a.oid == "2.5.4.45")
                unique = subject_value(a);
            else if ((a.oid == "2.5.4.41" || a.oid == "2.5.4.4") && name.empty())
                name = subject_value(a);
        }
    }
    std::vector<std::string> pieces = split_trimmed(unique, '/');

    EfirmaInfo info;
    if (!o.empty()) {
        info.tipo = "Moral";
        info.nombre = o;
        info.rfc = pieces[0];
        if (pieces.size() > 1 && pieces[1].size() >= 12) info.rfc_representante = pieces[1];
    } else {
        info.tipo = "Física";
        info.rfc =
            !unique.empty() ? pieces[0] : std::string(trim_white_space(std::string_view(cn).substr(0, cn.find('/'))));
        info.nombre = !name.empty() ? name : cn;
    }
    auto validity = certificate_validity(efirma->certificate.get());
    if (!validity) return fail("No se pudo leer el .cer: " + validity.error());
    info.vigente = vigente_at(*validity, now);
    info.fecha_vencimiento = not_after_rfc2822(efirma->certificate.get());
    return info;
}

Result<std::string> key_encryption_oid(const std::string& key_path) {
    auto bytes = read_key_file(key_path);
    if (!bytes) return bytes.take_error();
    auto outer = der_tlv(bytes->view());
    if (!outer) return outer.take_error();
    auto first = der_tlv(outer->content);
    if (!first) return first.take_error();
    char hex[3];
    // The tag is checked before walking into the element: an unencrypted key starts with a
    // one-byte INTEGER, which is named as such rather than reported as too short.
    if (first->tag != 0x30) {
        std::snprintf(hex, sizeof hex, "%02X", first->tag);
        return fail(std::string("Estructura inesperada: tag=0x") + hex);
    }
    auto alg = der_tlv(first->content);
    if (!alg) return alg.take_error();
    if (alg->tag != 0x06) {
        std::snprintf(hex, sizeof hex, "%02X", alg->tag);
        return fail(std::string("Se esperaba OID, encontrado tag=0x") + hex);
    }
    return "OID: " + oid_bytes_to_string(alg->content);
}

Result<SecretBytes> decode_secret(const Args& args, std::string_view key) {
    auto text = args.text(key);
    if (!text) return text.take_error();
    SecretBytes secret(*text);
    wipe_text(*text);
    return secret;
}

Result<EfirmaArgs> decode_efirma_args(const Args& args) {
    auto cer = args.text("cerPath");
    if (!cer) return cer.take_error();
    auto key = args.text("keyPath");
    if (!key) return key.take_error();
    auto password = decode_secret(args, "password");
    if (!password) return password.take_error();
    return EfirmaArgs{std::move(*cer), std::move(*key), std::move(*password)};
}

}  // namespace dorvex
