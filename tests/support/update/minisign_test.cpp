#include "support/update/minisign.h"

#include <gtest/gtest.h>

#include <fstream>

#include "../../helpers/minisign_tool.h"
#include "../../test_support.h"
#include "support/text/base64.h"

namespace dorvex {
namespace {

using testing::MinisignTool;
using testing::TempDir;

constexpr const char* kBad = "La firma de la actualización no es válida: ";

// Rewrites line `index` (0-based) of a Base64 .minisig file with `edit`.
std::string edit_line(const std::string& minisig_base64, size_t index,
                      const std::function<std::string(std::string)>& edit) {
    std::string text = *base64_decode(minisig_base64);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t nl = text.find('\n', start);
        lines.push_back(text.substr(start, nl - start));
        if (nl == std::string::npos) break;
        start = nl + 1;
    }
    lines.at(index) = edit(lines.at(index));
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    return base64_encode(out);
}

// Changes one byte inside a Base64 line's decoded bytes.
std::string flip_decoded(const std::string& line, size_t at) {
    std::string raw = *base64_decode(line);
    raw.at(at) ^= 0x01;
    return base64_encode(raw);
}

class MinisignTest : public ::testing::Test {
protected:
    TempDir dir;
    MinisignTool tool{dir.path()};
    std::filesystem::path file = dir.path() / "dorvex.gz";
    std::string content = std::string("paquete de prueba\0con bytes\xff\x01", 29);

    void SetUp() override { std::ofstream(file, std::ios::binary) << content; }
    MinisignPublicKey key() const { return *parse_minisign_public_key(tool.public_key()); }
};

TEST_F(MinisignTest, AcceptsLegacyAndPrehashedSignaturesMadeByTheTool) {
    // The tool writes the key id in its comment without leading zeros, so the file's length varies.
    ASSERT_TRUE(parse_minisign_public_key(tool.public_key()));
    for (bool legacy : {true, false}) {
        std::string sig = tool.sign(file, legacy, "timestamp:1 file:dorvex.gz");
        ASSERT_TRUE(tool.tool_verifies(file, sig));
        auto comment = verify_minisign(key(), sig, content);
        ASSERT_TRUE(comment) << (legacy ? "legacy: " : "prehashed: ") << comment.error();
        EXPECT_EQ(*comment, "timestamp:1 file:dorvex.gz");
    }
}

TEST_F(MinisignTest, RefusesEveryTamperedOrForeignSignature) {
    TempDir other_dir;
    MinisignTool other(other_dir.path(), "otra");
    std::string tampered = content;
    tampered[5] ^= 0x20;
    std::filesystem::path tampered_file = dir.path() / "tampered.gz";
    std::ofstream(tampered_file, std::ios::binary) << tampered;

    for (bool legacy : {true, false}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        std::string sig = tool.sign(file, legacy, "comentario");
        struct Case {
            std::string name;
            std::string signature;
            std::string data;
            std::string error;
        } cases[] = {
            {"one flipped byte in the file", sig, tampered, "el archivo no coincide con su firma"},
            {"a file cut short", sig, content.substr(0, content.size() - 1), "el archivo no coincide con su firma"},
            {"another key", other.sign(file, legacy, "comentario"), content, "fue hecha con otra clave"},
            {"a wrong key id", edit_line(sig, 1, [](std::string l) { return flip_decoded(l, 4); }), content,
             "fue hecha con otra clave"},
            {"a flipped signature byte", edit_line(sig, 1, [](std::string l) { return flip_decoded(l, 40); }), content,
             "el archivo no coincide con su firma"},
            {"a changed trusted comment", edit_line(sig, 2, [](std::string) { return "trusted comment: otro"; }),
             content, "el comentario de confianza no coincide"},
            {"a bad global signature", edit_line(sig, 3, [](std::string l) { return flip_decoded(l, 10); }), content,
             "el comentario de confianza no coincide"},
            {"an unknown algorithm",
             edit_line(sig, 1,
                       [](std::string l) {
                           std::string raw = *base64_decode(l);
                           raw[1] = 'x';
                           return base64_encode(raw);
                       }),
             content, "algoritmo no reconocido"},
            {"a signature file cut after two lines",
             base64_encode(base64_decode(sig)->substr(0, base64_decode(sig)->find("trusted"))), content,
             "formato incorrecto"},
            {"a signature line cut short", edit_line(sig, 1, [](std::string l) { return l.substr(0, 40); }), content,
             "formato incorrecto"},
            {"no Base64 at all", "no es base64!", content, "formato incorrecto"},
            {"empty", "", content, "formato incorrecto"},
        };
        for (const auto& c : cases) {
            auto r = verify_minisign(key(), c.signature, c.data);
            ASSERT_FALSE(r) << c.name;
            EXPECT_EQ(r.error(), kBad + c.error) << c.name;
        }
        // The tool agrees on the tampered file.
        EXPECT_FALSE(tool.tool_verifies(tampered_file, sig));
    }
}

TEST(MinisignPublicKey, RefusesWhatIsNotAMinisignPublicKeyFile) {
    const std::string good_line = "RWTnZai7MjH4wNxAourb6fJUlaq5crd9mVcU9mAl0qBbcA0Z6lianSNt";
    auto ok = parse_minisign_public_key(
        base64_encode("untrusted comment: minisign public key C0F83132BBA865E7\n" + good_line + "\n"));
    ASSERT_TRUE(ok);
    EXPECT_EQ(ok->key_id[0], 0xE7);  // the id is stored little-endian: it prints as C0F8…65E7
    for (const std::string& text :
         {std::string(""), std::string("no base64"), base64_encode(good_line),
          base64_encode("untrusted comment: x\n" + good_line.substr(0, 50) + "\n"),
          base64_encode("untrusted comment: x\nRUTnZai7MjH4wNxAourb6fJUlaq5crd9mVcU9mAl0qBbcA0Z6lianSNt\n"),
          base64_encode("comentario\n" + good_line + "\n")}) {
        auto k = parse_minisign_public_key(text);
        ASSERT_FALSE(k) << text;
        EXPECT_EQ(k.error(), "Clave pública de actualización no válida");
    }
}

}  // namespace
}  // namespace dorvex
