#include "json.h"
#include "url.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Awkward addresses a page, the clipboard or the address bar may hand the workbench.
const std::vector<std::string> hand_picked_corpus = {
    // Trimming, tabs and newlines, case.
    "HTTP://EXAMPLE.COM/A?B#C",
    "  http://example.com/  ",
    "\t\nhttp://exa\tmple.com/pa\nth\r\n",
    "\x01http://example.com/\x1f",
    "http://example.com/a b?c d#e f",
    "HtTpS://ExAmPlE.CoM",
    "",
    "  ",
    "not a url",
    "//example.com",
    "/path/only",
    "?q",
    "#f",
    "http",
    "http:",
    "1http://x/",
    "a+b-c.d://host/p",
    // Ports.
    "http://a:80/",
    "https://a:443",
    "http://a:443/",
    "ws://a:80/",
    "wss://a:443/x",
    "ftp://a:21/",
    "http://a:65535/",
    "http://a:65536/",
    "http://a:0/",
    "http://a:0080/",
    "http://a:/",
    "http://a:b/",
    "http://a:8080:1/",
    "custom://a:80/",
    "http://[::1]:8080",
    // Slashes.
    "http:example.com",
    "http:/\\example.com",
    "http:\\\\example.com\\a\\b",
    "http:///example.com",
    "https:////example.com",
    "http://",
    "http:///",
    "http://example.com",
    "https://example.com./",
    "http://example.com?x",
    "http://example.com#x",
    // User info.
    "http://user:pass@host/",
    "http://user:pa ss@host/",
    "http://u@s@e@r@host/",
    "http://:pw@host/",
    "http://user:@host/",
    "http://@host/",
    "http://user@/",
    "http://a:b:c@host/",
    "http://ü:ö@host/",
    "http://a%40b@host/",
    "http://user@host:8080/x",
    // Percent-encoding in path, query and fragment.
    "http://example.com/%zz",
    "http://example.com/ä?ä#ä",
    "http://example.com/a\"b<c>d`e{f}g^h|i",
    "http://example.com/?'\"<>`#'\"<>`",
    "custom://host/?'\"",
    "http://example.com/%2F%2e%2E",
    "http://example.com/😀?😀#😀",
    "http://example.com/\xc2\x80\xe2\x80\xa8",
    // Dot segments.
    "http://a/./b/../c",
    "http://a/b/c/../../../../d",
    "http://a/b/%2e/c/%2E%2e/d",
    "http://a/b/..",
    "http://a/b/.",
    "http://a/b/.%2e/",
    "http://a/..?x",
    "custom://h/a/../b",
    "custom:/a/../..//b",
    "web+demo:/.//not-a-host/",
    "http://a/b/...",
    // Hosts: percent-decoding, forbidden code points, IDNA.
    "http://ex%41mple.com/",
    "http://a b/",
    "http://a%20b/",
    "http://a<b/",
    "http://a^b/",
    "http://a|b/",
    "http://a%2Fb/",
    "http://%zz/",
    "http://a%/",
    "http://a\x7f"
    "b/",
    "http://münchen.de/",
    "http://xn--mnchen-3ya.de/",
    "http://MÜNCHEN.DE/",
    "http://faß.de/",
    "http://ｅｘａｍｐｌｅ。ｃｏｍ/",
    "http://例え.テスト/",
    "http://xn--/",
    "http://xn--a.com/",
    "http://xn--zz-zz.com/",
    "http://-a-.com/",
    "http://a..b/",
    "http://.a/",
    "http://a.b-/",
    "http://ab--cd.com/",
    "http://\xe2\x80\x8d.com/",
    "http://\xd7\x90\x31.com/",
    "http://ex%C3%A4mple.com/",
    "http://ex%ffample.com/",
    "http://ex\xef\xbb\xbf"
    "ample.com/",
    "http://ex\xc2\xad"
    "ample.com/",
    // IPv4 forms.
    "http://127.0.0.1/",
    "http://2130706433/",
    "http://0x7f.1/",
    "http://0177.0.0.1/",
    "http://127.1/",
    "http://127.0.1/",
    "http://0.0.0.0/",
    "http://0/",
    "http://0x/",
    "http://0x7f000001/",
    "http://1.2.3.4.5/",
    "http://256.0.0.1/",
    "http://1.2.3.256/",
    "http://1.2.65536/",
    "http://4294967295/",
    "http://4294967296/",
    "http://99999999999999999999999/",
    "http://foo.0x1/",
    "http://foo.1/",
    "http://1.foo/",
    "http://1.2.3.4./",
    "http://1.2.3.4../",
    "http://09.1/",
    "http://08/",
    "http://0x1g/",
    "http://１２７.0.0.1/",
    "custom://127.1/",
    // IPv6.
    "http://[::1]/",
    "http://[::]/",
    "http://[0:0:0:0:0:ffff:7f00:1]/",
    "http://[::ffff:127.0.0.1]/",
    "http://[::ffff:0.0.0.0]/",
    "http://[1:0:0:2:0:0:0:3]/",
    "http://[1:0:0:0:2:0:0:3]/",
    "http://[1:2:3:4:5:6:7:8]/",
    "http://[1:2:3:4:5:6:7:8:9]/",
    "http://[1::2::3]/",
    "http://[::1/",
    "http://[::1]x/",
    "http://[FEDC:BA98::1]/",
    "http://[::127.0.0.01]/",
    "http://[::1.2.3]/",
    "http://[1:2:3:4:5:6:1.2.3.4]/",
    "http://[1:2:3:4:5:6:7:1.2.3.4]/",
    "http://[:1]/",
    "http://[1:]/",
    "http://[0:0::0:1]/",
    "http://[::%31]/",
    "custom://[::1]:5/",
    // Schemes without authority or with opaque hosts.
    "javascript:alert(1)",
    "JavaScript:alert(1)//\n",
    "mailto:x@y",
    "mailto:X@Y?subject=Hi there",
    "tel:+1",
    "about:blank",
    "about:blank#top",
    "data:text/plain,hi",
    "data:text/html,<b>a b</b>",
    "custom://host/path",
    "custom://HoSt/Path",
    "custom://ho%20st/",
    "custom://h st/",
    "custom://h<st/",
    "custom:///path",
    "custom://",
    "custom:",
    "custom:/",
    "custom:?q#f",
    "quillbeam-app://workbench/index.html#/tabs",
    "quillbeam://connect?site=https%3A%2F%2Fa.com&code=x",
    "blob:https://a.com:8443/uuid",
    "blob:custom://a/uuid",
    "sc:\\../",
    "sc: x ",
    "non-spec:/.//p",
    // file: (simplified handling must at least agree on the ordinary forms).
    "file:///etc/passwd",
    "file://localhost/x",
    "file://host/share",
    "file:///C:/x",
    "file://C:/x",
    "file:c:\\x\\..\\..\\y",
    "file:/C|/x",
    "file:",
    "file:///a/../..",
    "FILE://HOST/",
};

std::vector<std::string> generated_corpus() {
    // Every printable ASCII character, and a few others, in each part of an address: this is
    // where the percent-encode sets and the host code point rules differ.
    std::vector<std::string> characters;
    for (char c = 0x20; c < 0x7F; ++c)
        characters.emplace_back(1, c);
    for (const char* other : {"\x7f", "\xc3\xa4", "\xef\xbf\xbd", "\xe3\x80\x82", "%41", "%2e", "%00"})
        characters.emplace_back(other);
    std::vector<std::string> corpus;
    for (const std::string& c : characters) {
        corpus.push_back("http://h/a" + c + "b?q" + c + "r#f" + c + "g");
        corpus.push_back("custom://h/a" + c + "b?q" + c + "r#f" + c + "g");
        corpus.push_back("sc:a" + c + "b");
        corpus.push_back("http://u" + c + "v:p" + c + "w@h/");
        corpus.push_back("http://a" + c + "b/");
        corpus.push_back("custom://a" + c + "b/");
    }
    return corpus;
}

// What the oracle reports, field by field, for one of our parses.
qb::Json describe(const std::optional<qb::Url>& url) {
    if (!url) return qb::Json{{"ok", false}};
    return qb::Json{
        {"ok", true},
        {"href", qb::url_href(*url)},
        {"origin", qb::url_origin(*url)},
        {"protocol", url->scheme + ":"},
        {"hostname", url->host},
        {"host", qb::url_host_with_port(*url)},
        {"port", url->port ? std::to_string(*url->port) : ""},
        {"pathname", url->path},
        {"search", url->query && !url->query->empty() ? "?" + *url->query : ""},
        {"hash", url->fragment && !url->fragment->empty() ? "#" + *url->fragment : ""},
    };
}

// Runs Node's URL over the inputs; fails the test when Node cannot be run.
std::optional<qb::Json> node_oracle(const std::vector<std::string>& inputs) {
    if (std::system("command -v node >/dev/null 2>&1") != 0) {
        ADD_FAILURE() << "`node` (Node.js 20) was not found on PATH; the URL oracle test needs it to compare "
                         "the parser with WHATWG URL";
        return std::nullopt;
    }
    const fs::path corpus_file =
        fs::temp_directory_path() / ("qb-url-corpus-" + std::to_string(::getpid()) + ".json");
    {
        std::ofstream out(corpus_file, std::ios::binary);
        out << qb::Json(inputs).dump();
    }
    const std::string script = std::string(QB_SOURCE_DIR) + "/tests/core/url_oracle.mjs";
    const std::string command = "node '" + script + "' '" + corpus_file.string() + "'";
    std::string output;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char chunk[65536];
        std::size_t read = 0;
        while ((read = std::fread(chunk, 1, sizeof chunk, pipe)) > 0)
            output.append(chunk, read);
        const int status = ::pclose(pipe);
        fs::remove(corpus_file);
        if (status != 0) {
            ADD_FAILURE() << "the URL oracle failed (" << command << "), exit status " << status;
            return std::nullopt;
        }
    }
    qb::Json results = qb::Json::parse(output, nullptr, false);
    if (results.is_discarded() || !results.is_array() || results.size() != inputs.size()) {
        ADD_FAILURE() << "the URL oracle printed something unexpected: " << output.substr(0, 200);
        return std::nullopt;
    }
    return results;
}

void expect_agreement_with_node(const std::vector<std::string>& inputs) {
    const auto expected = node_oracle(inputs);
    ASSERT_TRUE(expected.has_value());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const qb::Json ours = describe(qb::parse_url(inputs[i]));
        EXPECT_EQ(ours.dump(), (*expected)[i].dump()) << "input: " << qb::Json(inputs[i]).dump();
    }
}

TEST(UrlParser, AgreesWithNodeOnAwkwardAddresses) {
    expect_agreement_with_node(hand_picked_corpus);
}

TEST(UrlParser, AgreesWithNodeOnEveryCharacterInEveryPart) {
    expect_agreement_with_node(generated_corpus());
}

TEST(UrlParser, ReadsInvalidUtf8AsReplacementCharacters) {
    // Node's URL only ever sees text, so what raw bytes become is checked here: each broken
    // sequence is one U+FFFD, percent-encoded where the part encodes, refused in a domain.
    struct Case {
        std::string input;
        std::optional<std::string> href;
    };
    const std::vector<Case> cases = {
        {"http://example.com/\xff", "http://example.com/%EF%BF%BD"},
        {"http://example.com/a\xe4"
         "b?\xc3#\xf0\x9f",
         "http://example.com/a%EF%BF%BDb?%EF%BF%BD#%EF%BF%BD"},
        {"http://example.com/\xed\xa0\x80", "http://example.com/%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
        {"http://exa\xffmple.com/", std::nullopt},
        {"custom://h\xff/", "custom://h%EF%BF%BD/"},
        {std::string("http://example.com/\0x", 21), "http://example.com/%00x"},
    };
    for (const Case& c : cases) {
        const auto url = qb::parse_url(c.input);
        ASSERT_EQ(url.has_value(), c.href.has_value()) << c.href.value_or("(refused)");
        if (url) EXPECT_EQ(qb::url_href(*url), *c.href);
    }
}

TEST(UrlParser, SurvivesArbitraryBytesAndHugeInputs) {
    // Whatever comes in, the parser answers, and what it answers is a fixed point: the
    // normalized text parses to itself.
    std::vector<std::string> inputs = {
        "http://" + std::string(1'000'000, 'a') + "/",
        "http://" + std::string(200'000, '@') + "h/",
        "http://a/" +
            [] {
                std::string s;
                for (int i = 0; i < 100'000; ++i)
                    s += "../";
                return s;
            }(),
        "http://[" + std::string(100'000, ':') + "]/",
        "http://" + std::string(100'000, '1') + "/",
        "custom://" + std::string(100'000, '%') + "/",
    };
    std::string long_umlauts = "http://";
    for (int i = 0; i < 50'000; ++i)
        long_umlauts += "\xc3\xa4";
    inputs.push_back(long_umlauts + ".de/");
    std::mt19937 random(20240611);
    const std::string alphabet = "htps:/\\@[]%.:?#0x1fF7 \t\xc3\xa4\xff\x80";
    for (int i = 0; i < 20'000; ++i) {
        std::string input = i % 2 ? "http://" : "";
        const int length = static_cast<int>(random() % 40);
        for (int j = 0; j < length; ++j)
            input.push_back(i % 3 ? alphabet[random() % alphabet.size()] : static_cast<char>(random() % 256));
        inputs.push_back(input);
    }
    const auto started = std::chrono::steady_clock::now();
    for (const std::string& input : inputs) {
        const auto url = qb::parse_url(input);
        if (!url) continue;
        const std::string href = qb::url_href(*url);
        const auto again = qb::parse_url(href);
        ASSERT_TRUE(again.has_value()) << href.substr(0, 200);
        EXPECT_EQ(qb::url_href(*again), href);
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

} // namespace
