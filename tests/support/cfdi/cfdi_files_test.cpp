// The folder parse: on several threads it gives exactly the one-thread answer.
#include "support/cfdi/cfdi_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "../../cfdi_samples.h"
#include "../../test_support.h"
#include "support/cfdi/cfdi_json.h"
#include "support/cfdi/cfdi_xml.h"
#include "support/json/json.h"

namespace dorvex {
namespace {

namespace fs = std::filesystem;
using testing::cfdi_xml;
using testing::write_text;

// Every thread count gives the records of one thread, field for field and in the same order.
void expect_same_answer_on_threads(const fs::path& dir, size_t expected) {
    SkippedFiles skipped_one;
    auto one = parse_cfdi_folder(dir.string(), &skipped_one, 1);
    ASSERT_TRUE(one) << one.error();
    EXPECT_EQ(one->size(), expected);
    for (unsigned threads : {0u, 2u, 3u, 8u, 64u}) {
        SkippedFiles skipped;
        auto many = parse_cfdi_folder(dir.string(), &skipped, threads);
        ASSERT_TRUE(many) << many.error();
        ASSERT_EQ(many->size(), one->size()) << threads << " threads";
        for (size_t i = 0; i < one->size(); ++i)
            EXPECT_TRUE((*many)[i] == (*one)[i]) << threads << " threads, record " << i << " " << (*one)[i].uuid;
        // The same files are reported skipped, for the same reasons, in the same order.
        EXPECT_EQ(skipped.count, skipped_one.count) << threads << " threads";
        ASSERT_EQ(skipped.listed.size(), skipped_one.listed.size()) << threads << " threads";
        for (size_t i = 0; i < skipped.listed.size(); ++i) {
            EXPECT_EQ(skipped.listed[i].name, skipped_one.listed[i].name) << threads << " threads, skipped " << i;
            EXPECT_EQ(skipped.listed[i].reason, skipped_one.listed[i].reason) << threads << " threads, skipped " << i;
        }
        // Without a list, the records are the same; written as JSON, so is their text.
        auto unlisted = parse_cfdi_folder(dir.string(), nullptr, threads);
        ASSERT_TRUE(unlisted) << unlisted.error();
        EXPECT_EQ(unlisted->size(), one->size()) << threads << " threads";
        auto text = cfdi_folder_json(dir.string(), threads);
        ASSERT_TRUE(text) << text.error();
        EXPECT_EQ(*text, dump_json(to_json(*one))) << threads << " threads";
    }
}

TEST(CfdiFiles, ThreadedParseMatchesOneThreadOnThePeerFolder) {
    // Stamped and unstamped documents: the folder keeps the ones that parse on their own.
    fs::path dir = testing::fixtures_dir() / "cfdi-peer";
    size_t parse_alone = 0;
    for (const auto& e : fs::directory_iterator(dir)) {
        if (e.path().extension() != ".xml") continue;
        auto text = read_utf8_file(e.path().string());
        parse_alone += text && parsear_xml_string(*text);
    }
    ASSERT_GT(parse_alone, 1u);
    expect_same_answer_on_threads(dir, parse_alone);
}

TEST(CfdiFiles, ThreadedParseMatchesOneThreadWithFailuresMixedIn) {
    testing::TempDir dir;
    const fs::path d = dir.path();
    // What the i-th file is, by i modulo the table's size; `good`: it becomes a record.
    struct Kind {
        const char* extension;
        bool good;
        std::string (*text)(const std::string& uuid, unsigned i);
    };
    const Kind kinds[] = {
        {".xml", true,
         [](const std::string& u, unsigned i) { return cfdi_xml(u, " Folio=\"" + std::to_string(i) + "\""); }},
        {".xml", false, [](const std::string& u, unsigned i) { return cfdi_xml(u).substr(0, 200 + i); }},  // cut short
        {".xml", false,
         [](const std::string&, unsigned) { return std::string("<a Nombre=\"Jos\xE9\"/>"); }},  // Latin-1
        {".xml", false, [](const std::string&, unsigned) { return std::string("<nota>no es un CFDI</nota>"); }},
        {".xml", true, [](const std::string&, unsigned) { return cfdi_xml("00000000-0000-4000-8000-000000000000"); }},
        {".XML", false, [](const std::string& u, unsigned) { return cfdi_xml(u); }},
        {".xml", true,
         [](const std::string& u, unsigned i) {
             return cfdi_xml(u, "", "", "XAXX01010" + std::to_string(i % 10) + "000");
         }},
        {".xml", false, nullptr},  // a folder
    };
    size_t good = 0;
    for (unsigned i = 0; i < 400; ++i) {
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012u", i, i);
        const Kind& k = kinds[i % std::size(kinds)];
        fs::path p = d / ("f" + std::to_string(i) + k.extension);
        if (k.text)
            write_text(p, k.text(uuid, i));
        else
            fs::create_directory(p);
        good += k.good;
    }
    ASSERT_EQ(::mkfifo((d / "p.xml").c_str(), 0600), 0);
    fs::create_symlink(d / "f0.xml", d / "link.xml");
    expect_same_answer_on_threads(d, good + 1);
}

TEST(CfdiFiles, RecordsAreHandedOnInOrderUntilTheTakerRefuses) {
    // More files than the workers may read ahead, so they wait for the taker and go on again.
    testing::TempDir dir;
    for (unsigned i = 0; i < 5000; ++i) {
        char uuid[40];
        std::snprintf(uuid, sizeof uuid, "%08X-0000-4000-8000-%012u", i, i);
        write_text(dir.path() / ("f" + std::to_string(i) + ".xml"), i % 97 == 5 ? "<roto" : cfdi_xml(uuid));
    }
    auto one = parse_cfdi_folder(dir.path().string(), nullptr, 1);
    ASSERT_TRUE(one) << one.error();
    const struct {
        unsigned threads;
        size_t stop_at;  // the record the taker refuses
    } cases[] = {{3, 4500}, {8, 0}, {8, one->size()}, {1, 4500}};
    for (auto [threads, stop_at] : cases) {
        std::vector<std::string> taken;
        Status r = each_cfdi_in_folder(dir.path().string(), nullptr, threads, [&](Cfdi&& c) -> Status {
            if (taken.size() == stop_at) return fail("alto");
            taken.push_back(std::move(c.uuid));
            return ok_status();
        });
        if (stop_at < one->size()) {
            ASSERT_FALSE(r) << threads << " threads";
            EXPECT_EQ(r.error(), "alto");
        } else {
            EXPECT_TRUE(r) << threads << " threads";
        }
        ASSERT_EQ(taken.size(), std::min(stop_at, one->size())) << threads << " threads";
        for (size_t i = 0; i < taken.size(); ++i) ASSERT_EQ(taken[i], (*one)[i].uuid) << threads << " threads, " << i;
    }
}

}  // namespace
}  // namespace dorvex
