#include "formats/url/url.h"

#include <gtest/gtest.h>

#include "formats/url/percent_encoding.h"
#include "support/process.h"

namespace quillmark::formats::url {
namespace {

struct Case {
  std::string input;
  const char* expected;  // nullptr: the parse fails
  const char* base = nullptr;
};

void expect_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input + (c.base ? std::string(" against ") + c.base : std::string()));
    std::optional<Url> base;
    if (c.base != nullptr) {
      auto parsed_base = parse_url(c.base);
      ASSERT_TRUE(parsed_base) << parsed_base.error();
      base = *parsed_base;
    }
    auto parsed = parse_url(c.input, base ? &*base : nullptr);
    if (c.expected == nullptr) {
      EXPECT_FALSE(parsed) << serialize_url(*parsed);
      continue;
    }
    ASSERT_TRUE(parsed) << parsed.error();
    const std::string text = serialize_url(*parsed);
    EXPECT_EQ(text, c.expected);
    // The serialisation is a fixed point of the parser.
    auto again = parse_url(text);
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(serialize_url(*again), text);
  }
}

TEST(UrlParser, SpecialSchemesAuthorityAndPort) {
  expect_table({
      {"HTTP://Example.COM", "http://example.com/"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:0080/", "http://example.com/"},
      {"https://example.com:443", "https://example.com/"},
      {"https://example.com:80", "https://example.com:80/"},
      {"http://example.com:443", "http://example.com:443/"},
      {"ws://h:80/", "ws://h/"},
      {"wss://h:443/", "wss://h/"},
      {"ftp://h:21/x", "ftp://h/x"},
      {"http://h:/", "http://h/"},
      {"http://h:65535", "http://h:65535/"},
      {"http://h:0", "http://h:0/"},
      {"http://h:65536", nullptr},
      {"http://h:99999999999999999999", nullptr},
      {"http://h:8a", nullptr},
      {"http://h:-1", nullptr},
      {"http://h: 1", nullptr},
      {"http:example.com", "http://example.com/"},
      {"http:/example.com", "http://example.com/"},
      {"http:\\\\example.com\\a\\b", "http://example.com/a/b"},
      {"http:////example.com///", "http://example.com///"},
      {"https://user:pass@h/", "https://user:pass@h/"},
      {"https://user@h/", "https://user@h/"},
      {"https://:pass@h/", "https://:pass@h/"},
      {"https://:@h/", "https://h/"},
      {"https://@h/", "https://h/"},
      {"https://a b:c d@h/", "https://a%20b:c%20d@h/"},
      {"https://us:er:pa:ss@h/", "https://us:er%3Apa%3Ass@h/"},
      {"https://a@b@h/", "https://a%40b@h/"},
      {"https://a;=[]^|/@h/", nullptr},
      {"https://a;=[]^|@h/", "https://a%3B%3D%5B%5D%5E%7C@h/"},
      {"https://a'!$&()*+,~@h/", "https://a'!$&()*+,~@h/"},
      {"https://\xC3\xA9@h/", "https://%C3%A9@h/"},
      {"http://", nullptr},
      {"http:///", nullptr},
      {"http://user@/p", nullptr},
      {"http://user:pass@", nullptr},
      {"http://:80", nullptr},
      {"http://?x", nullptr},
      {"http://#x", nullptr},
      {"https://h?q#f", "https://h/?q#f"},
  });
}

TEST(UrlParser, InputCleanup) {
  expect_table({
      {"  \x01http://h/\x1F ", "http://h/"},
      {"ht\ttp://h\n.exa\rmple/p\ta\nth", "http://h.example/path"},
      {"http://h/\xC2\xA0", "http://h/%C2%A0"},
      {"http://h/\xFF", "http://h/%EF%BF%BD"},
      {"http://h/#\xE2\x80", "http://h/#%EF%BF%BD"},
      {"http://h/#\xF0\x9F\x98.\xC0\xAF.\xED\xA0\x80",
       "http://h/#%EF%BF%BD.%EF%BF%BD%EF%BF%BD.%EF%BF%BD%EF%BF%BD%EF%BF%BD"},
      {std::string("http://h/a\0b?\0#\0x", 17), "http://h/a%00b?%00#%00x"},
      {std::string("\0http://h/\0", 12), "http://h/"},
      {std::string("sc:\0", 4), "sc:"},
      {std::string("http://a\0b/", 12), nullptr},
      {"", nullptr},
      {" \t ", nullptr},
  });
}

TEST(UrlParser, PathsAndDotSegments) {
  expect_table({
      {"http://h/a/./b/../c", "http://h/a/c"},
      {"http://h/a/b/..", "http://h/a/"},
      {"http://h/a/b/.", "http://h/a/b/"},
      {"http://h/..", "http://h/"},
      {"http://h/../../x", "http://h/x"},
      {"http://h/%2e/%2E%2e/x/.%2E/y/%2e./z", "http://h/z"},
      {"http://h/a/%2e%2", "http://h/a/%2e%2"},
      {"http://h/...", "http://h/..."},
      {"http://h/a\\b/..\\c", "http://h/a/c"},
      {"http://h/a?b/../c", "http://h/a?b/../c"},
      {"http://h/a#b/../c", "http://h/a#b/../c"},
      {"http://h/ \"<>`{}^|#?[]@:;=$&'()*+,%7e~", "http://h/%20%22%3C%3E%60%7B%7D%5E|#?[]@:;=$&'()*+,%7e~"},
      {"http://h/\x01\x7F", "http://h/%01%7F"},
      {"http://h/\xE2\x82\xAC", "http://h/%E2%82%AC"},
      {"http://h/%zz%", "http://h/%zz%"},
      {"http://h/%2F", "http://h/%2F"},
      {"sc://h/a/../b/./c", "sc://h/b/c"},
      {"sc://h/a\\b", "sc://h/a\\b"},
      {"sc:/a/../..//b", "sc:/.//b"},
      {"sc:/.//p", "sc:/.//p"},
      {"sc:/..//p", "sc:/.//p"},
      {"sc://h//p", "sc://h//p"},
      {"sc://h", "sc://h"},
      {"sc://h?x", "sc://h?x"},
      {"sc:///x", "sc:///x"},
      {"sc:////x", "sc:////x"},
      {"sc://", "sc://"},
      {"sc:/", "sc:/"},
  });
}

TEST(UrlParser, QueryAndFragmentEncoding) {
  expect_table({
      {"http://h/?a b\"#c", "http://h/?a%20b%22#c"},
      {"http://h/?'<>`{}^|", "http://h/?%27%3C%3E`{}^|"},
      {"sc://h/?'<>`{}^|", "sc://h/?'%3C%3E`{}^|"},
      {"http://h/?q\xC3\xA9", "http://h/?q%C3%A9"},
      {"http://h/?\x7F", "http://h/?%7F"},
      {"http://h/#a b\"<>`'{}^|#?", "http://h/#a%20b%22%3C%3E%60'{}^|#?"},
      {"http://h/#\xC3\xA9\x01.", "http://h/#%C3%A9%01."},
      {"http://h/?", "http://h/?"},
      {"http://h/#", "http://h/#"},
      {"http://h/?#", "http://h/?#"},
      {"http://h/??##", "http://h/??##"},
      {"file:///x?'", "file:///x?%27"},
  });
}

TEST(UrlParser, OpaquePaths) {
  expect_table({
      {"mailto:Joe@Example.COM", "mailto:Joe@Example.COM"},
      {"MAILTO:x", "mailto:x"},
      {"javascript:alert(1)", "javascript:alert(1)"},
      {"data:text/plain,a b", "data:text/plain,a b"},
      {"data:,a  ?x", "data:,a %20?x"},
      {"sc:a  #x", "sc:a %20#x"},
      {"sc:a b\"<>`{}^|\\", "sc:a b\"<>`{}^|\\"},
      {"sc:\xC3\xA9\x01\x7F", "sc:%C3%A9%01%7F"},
      {"sc:a?b c#d e", "sc:a?b%20c#d%20e"},
      {"sc:", "sc:"},
      {"sc:?", "sc:?"},
      {"urn:isbn:0451450523", "urn:isbn:0451450523"},
      {"a1+-.b:x", "a1+-.b:x"},
      {"1a:x", nullptr},
      {"+a:x", nullptr},
      {"a_b:x", nullptr},
      {":x", nullptr},
  });
}

TEST(UrlParser, OpaqueHosts) {
  expect_table({
      {"sc://Ex.COM/", "sc://Ex.COM/"},
      {"sc://\xC3\xB1.com/", "sc://%C3%B1.com/"},
      {"sc://%/", "sc://%/"},
      {"sc://a%41b/", "sc://a%41b/"},
      {"sc://!$&'()*+,;=~_-.%/", "sc://!$&'()*+,;=~_-.%/"},
      {"sc://\"`{}/", "sc://\"`{}/"},
      {"sc://h:123/", "sc://h:123/"},
      {"sc://h:0123/", "sc://h:123/"},
      {"sc://h:/", "sc://h/"},
      {"sc://[::1]/", "sc://[::1]/"},
      {"sc://[1:2::3]:80/", "sc://[1:2::3]:80/"},
      {"sc://1.2.3.4/", "sc://1.2.3.4/"},
      {"sc://0x7f.1/", "sc://0x7f.1/"},
      {"sc://a b/", nullptr},
      {"sc://a<b/", nullptr},
      {"sc://a>b/", nullptr},
      {"sc://a^b/", nullptr},
      {"sc://a|b/", nullptr},
      {"sc://a[b/", nullptr},
      {"sc://a]b/", nullptr},
      {"sc://a\\b/", nullptr},
      {"sc://a\x01"
       "b/",
       "sc://a%01b/"},
      {"sc://[::1/", nullptr},
      {"sc://@/", nullptr},
      {"sc://u@h/", "sc://u@h/"},
      {"sc://:/", nullptr},
  });
}

TEST(UrlParser, Ipv4Forms) {
  expect_table({
      {"http://192.168.0.1/", "http://192.168.0.1/"},
      {"http://0300.0250.0.1/", "http://192.168.0.1/"},
      {"http://0xc0.0xA8.0x0.0X1/", "http://192.168.0.1/"},
      {"http://192.168.1/", "http://192.168.0.1/"},
      {"http://192.11010049/", "http://192.168.0.1/"},
      {"http://3232235521/", "http://192.168.0.1/"},
      {"http://0xC0A80001/", "http://192.168.0.1/"},
      {"http://030052000001/", "http://192.168.0.1/"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://0/", "http://0.0.0.0/"},
      {"http://0x/", "http://0.0.0.0/"},
      {"http://0x.0x.0/", "http://0.0.0.0/"},
      {"http://00/", "http://0.0.0.0/"},
      {"http://1.2.3.4./", "http://1.2.3.4/"},
      {"http://4294967295/", "http://255.255.255.255/"},
      {"http://0xffffffff/", "http://255.255.255.255/"},
      {"http://1.0xffffff/", "http://1.255.255.255/"},
      {"http://1.2.0xffff/", "http://1.2.255.255/"},
      {"http://0000000000000000000000000000000000012/", "http://0.0.0.10/"},
      {"http://%31%32%37.0.0.1/", "http://127.0.0.1/"},
      {"http://\xEF\xBC\x91\xEF\xBC\x92\xEF\xBC\x97.1/", "http://127.0.0.1/"},
      {"http://4294967296/", nullptr},
      {"http://0x100000000/", nullptr},
      {"http://256.0.0.1/", nullptr},
      {"http://1.2.3.256/", nullptr},
      {"http://1.256.0/", nullptr},
      {"http://1.65536/", "http://1.1.0.0/"},
      {"http://1.0x1000000/", nullptr},
      {"http://1.2.0x10000/", nullptr},
      {"http://1.2.3.4.5/", nullptr},
      {"http://1.2.3.4../", "http://1.2.3.4../"},
      {"http://1.2.3.09/", nullptr},
      {"http://08/", nullptr},
      {"http://0xg/", "http://0xg/"},
      {"http://foo.1/", nullptr},
      {"http://foo.0x10/", nullptr},
      {"http://foo.09/", nullptr},
      {"http://1.foo/", "http://1.foo/"},
      {"http://1.2.3.4x/", "http://1.2.3.4x/"},
      {"http://0x1g/", "http://0x1g/"},
      {"http://.1/", nullptr},
      {"http://1..2/", nullptr},
      {"file://1.2/x", "file://1.0.0.2/x"},
  });
}

TEST(UrlParser, Ipv6) {
  expect_table({
      {"http://[::]/", "http://[::]/"},
      {"http://[::1]/", "http://[::1]/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[1::]/", "http://[1::]/"},
      {"http://[1:0:0:0:0:0:0:0]/", "http://[1::]/"},
      {"http://[2001:DB8:0:0:8:800:200C:417A]/", "http://[2001:db8::8:800:200c:417a]/"},
      {"http://[1:0:0:2:0:0:0:3]/", "http://[1:0:0:2::3]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
      {"http://[1:2:3:4:5:6:7:8]/", "http://[1:2:3:4:5:6:7:8]/"},
      {"http://[1:0:3:4:5:6:7:8]/", "http://[1:0:3:4:5:6:7:8]/"},
      {"http://[0001:00:000:0::]/", "http://[1::]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://[::127.0.0.1]/", "http://[::7f00:1]/"},
      {"http://[1:2:3:4:5:6:1.2.3.4]/", "http://[1:2:3:4:5:6:102:304]/"},
      {"http://[::1]:8080/", "http://[::1]:8080/"},
      {"http://[::1]:/", "http://[::1]/"},
      {"http://[1:2:3:4:5:6:7:8:9]/", nullptr},
      {"http://[1:2:3:4:5:6:7]/", nullptr},
      {"http://[1::2::3]/", nullptr},
      {"http://[:1]/", nullptr},
      {"http://[1:]/", nullptr},
      {"http://[1:::2]/", nullptr},
      {"http://[12345::]/", nullptr},
      {"http://[g::]/", nullptr},
      {"http://[::1.2.3]/", nullptr},
      {"http://[::1.2.3.]/", nullptr},
      {"http://[::1.2.3.4.5]/", nullptr},
      {"http://[::1.2.3.256]/", nullptr},
      {"http://[::01.2.3.4]/", nullptr},
      {"http://[::.1.2.3]/", nullptr},
      {"http://[1:2:3:4:5:6:7:1.2.3.4]/", nullptr},
      {"http://[::1]x/", nullptr},
      {"http://[::1/", nullptr},
      {"http://[]/", nullptr},
      {"http://[%3A%3A1]/", nullptr},
      {"http://::1/", nullptr},
  });
}

TEST(UrlParser, DomainsAndIdna) {
  expect_table({
      {"http://M\xC3\xBCnchen.DE/", "http://xn--mnchen-3ya.de/"},
      {"http://xn--mnchen-3ya.de/", "http://xn--mnchen-3ya.de/"},
      {"http://XN--MNCHEN-3YA.de/", "http://xn--mnchen-3ya.de/"},
      {"http://fa\xC3\x9F.de/", "http://xn--fa-hia.de/"},
      {"http://\xEF\xBC\xA5\xEF\xBD\x98.com/", "http://ex.com/"},
      {"http://%EF%BC%A5x.com/", "http://ex.com/"},
      {"http://a\xE3\x80\x82"
       "b/",
       "http://a.b/"},
      {"http://\xE2\x84\xAA.com/", "http://k.com/"},
      {"http://\xC3\xA9xample.com/", "http://xn--xample-9ua.com/"},
      {"http://\xE4\xBE\x8B\xE5\xAD\x90.\xE6\xB5\x8B\xE8\xAF\x95/", "http://xn--fsqu00a.xn--0zwm56d/"},
      {"http://\xD7\x90\xD7\x91.com/", "http://xn--4dbc.com/"},
      {"http://a\xD7\x90.com/", nullptr},
      {"http://a\xE2\x80\x8D"
       "b.com/",
       nullptr},
      {"http://a\xE0\xA5\x8D\xE2\x80\x8D"
       "b.com/",
       "http://xn--ab-fsf014u.com/"},
      {"http://\xC2\xAD/", nullptr},
      {"http://a\xC2\xAD"
       "b/",
       "http://ab/"},
      {"http://xn--a.com/", nullptr},
      {"http://xn--/", nullptr},
      {"http://a\xE2\x92\x88"
       "com/",
       nullptr},
      {"http://\xEF\xBF\xBF/", nullptr},
      {"http://%ff/", nullptr},
      {"http://-x-.com/", "http://-x-.com/"},
      {"http://ab--c.com/", "http://ab--c.com/"},
      {"http://-\xC3\xB1.com/", "http://xn----rga.com/"},
      {"http://a..b/", "http://a..b/"},
      {"http://./", "http://./"},
      {"http://../", "http://../"},
      {"http://a_b*c!d$e&f'g(h)i+j,k;l=m~n/", "http://a_b*c!d$e&f'g(h)i+j,k;l=m~n/"},
      {"http://example.com./", "http://example.com./"},
      {"http://exa mple/", nullptr},
      {"http://a%20b/", nullptr},
      {"http://a<b/", nullptr},
      {"http://a>b/", nullptr},
      {"http://a^b/", nullptr},
      {"http://a|b/", nullptr},
      {"http://a%b/", nullptr},
      {"http://a%25b/", nullptr},
      {"http://a%00b/", nullptr},
      {"http://a%7Fb/", nullptr},
      {"http://a%3Ab/", nullptr},
      {"http://a%2Fb/", nullptr},
      {"http://a%2eb/", "http://a.b/"},
      {"http://a\x7F"
       "b/",
       nullptr},
      {"http://a\x01"
       "b/",
       nullptr},
      {"http://\xEF\xBC\x85"
       "41.com/",
       nullptr},
      {"http://%41.com/", "http://a.com/"},
  });
}

TEST(UrlParser, FileUrls) {
  expect_table({
      {"file:///etc/hosts", "file:///etc/hosts"},
      {"file:/etc/hosts", "file:///etc/hosts"},
      {"file:etc/hosts", "file:///etc/hosts"},
      {"FILE://localhost/etc", "file:///etc"},
      {"file://LOCALHOST/etc", "file:///etc"},
      {"file://Host.Example/share", "file://host.example/share"},
      {"file://host:80/", nullptr},
      {"file://u@host/", nullptr},
      {"file://[::1]/x", "file://[::1]/x"},
      {"file:\\\\host\\share\\x", "file://host/share/x"},
      {"file:///C|/x", "file:///C:/x"},
      {"file:C|/x", "file:///C:/x"},
      {"file://C|/x", "file:///C:/x"},
      {"file://C:/x", "file:///C:/x"},
      {"file://host/C|/x", "file://host/C:/x"},
      {"file:///C:/../..", "file:///C:/"},
      {"file:///C:/a/../../..", "file:///C:/"},
      {"file:///c:", "file:///c:"},
      {"file:///x/C|", "file:///x/C|"},
      {"file:c:\\x\\..\\..", "file:///c:/"},
      {"file:///ab:/x", "file:///ab:/x"},
      {"file://", "file:///"},
      {"file:", "file:///"},
      {"file:?q", "file:///?q"},
      {"file:#f", "file:///#f"},
      {"file:////x", "file:////x"},
      {"file://%41/", "file://a/"},
      {"file://loCalhost./", "file://localhost./"},
      {"file://1.2.3.256/", nullptr},
  });
}

TEST(UrlParser, RelativeReferences) {
  const char* base = "http://user:pw@h.example:8080/a/b/c?q#f";
  expect_table({
      {"", "http://user:pw@h.example:8080/a/b/c?q", base},
      {"d", "http://user:pw@h.example:8080/a/b/d", base},
      {"./d", "http://user:pw@h.example:8080/a/b/d", base},
      {"../d", "http://user:pw@h.example:8080/a/d", base},
      {"../../../../d", "http://user:pw@h.example:8080/d", base},
      {"/d", "http://user:pw@h.example:8080/d", base},
      {"\\d", "http://user:pw@h.example:8080/d", base},
      {"//other/d", "http://other/d", base},
      {"\\\\other\\d", "http://other/d", base},
      {"?x", "http://user:pw@h.example:8080/a/b/c?x", base},
      {"#g", "http://user:pw@h.example:8080/a/b/c?q#g", base},
      {".", "http://user:pw@h.example:8080/a/b/", base},
      {"..", "http://user:pw@h.example:8080/a/", base},
      {"http:d", "http://user:pw@h.example:8080/a/b/d", base},
      {"http:/d", "http://user:pw@h.example:8080/d", base},
      {"http://x", "http://x/", base},
      {"https:d", "https://d/", base},
      {"sc:d", "sc:d", base},
      {"  d e  ", "http://user:pw@h.example:8080/a/b/d%20e", base},
      {"d", "sc://h/a/d", "sc://h/a/b"},
      {"../d", "sc://h/d", "sc://h/a/b"},
      {"//x/y", "sc://x/y", "sc://h/a/b"},
      {"\\d", "sc://h/a/\\d", "sc://h/a/b"},
      {"d", nullptr, "sc:opaque"},
      {"?x", nullptr, "sc:opaque"},
      {"#x", "sc:opaque#x", "sc:opaque"},
      {"#x", "sc:opaque?q#x", "sc:opaque?q#f"},
      {"d", "file:///a/d", "file:///a/b"},
      {"C|/d", "file:///C:/d", "file:///a/b"},
      {"/d", "file:///C:/d", "file:///C:/a/b"},
      {"/C|/d", "file:///C:/d", "file:///D:/a/b"},
      {"//h2/d", "file://h2/d", "file://h1/a"},
      {"?x", "file://h1/a?x", "file://h1/a"},
      {"..", "file://h1/", "file://h1/a/b"},
      {"file:d", "file:///a/d", "file:///a/b"},
      {"/..//x", "sc:/.//x", "sc:/a"},
  });
}

TEST(UrlParser, ErrorsNameTheFailure) {
  EXPECT_EQ(parse_url("example.com").error(), "missing-scheme-non-relative-URL");
  EXPECT_EQ(parse_url("http://h:99999").error(), "port-out-of-range");
  EXPECT_EQ(parse_url("http://h:x").error(), "port-invalid");
  EXPECT_EQ(parse_url("http://u@").error(), "host-missing");
  EXPECT_EQ(parse_url("http://[::1").error(), "IPv6-unclosed");
  EXPECT_EQ(parse_url("http://a<b").error(), "domain-invalid-code-point");
}

TEST(UrlParser, RecordHoldsTheParts) {
  auto url = parse_url("HTTPS://us%65r:p%40ss@EXAMPLE.com:8443/a/../b/?x=1#frag");
  ASSERT_TRUE(url);
  EXPECT_EQ(url->scheme, "https");
  EXPECT_EQ(url->username, "us%65r");
  EXPECT_EQ(url->password, "p%40ss");
  EXPECT_EQ(url->host, "example.com");
  EXPECT_EQ(url->port, 8443);
  EXPECT_EQ(url->path, "/b/");
  EXPECT_FALSE(url->opaque_path);
  EXPECT_EQ(url->query, "x=1");
  EXPECT_EQ(url->fragment, "frag");
  EXPECT_EQ(serialize_url(*url, true), "https://us%65r:p%40ss@example.com:8443/b/?x=1");

  auto opaque = parse_url("sc:x");
  ASSERT_TRUE(opaque);
  EXPECT_TRUE(opaque->opaque_path);
  EXPECT_FALSE(opaque->host);
  auto empty_host = parse_url("sc:///x");
  ASSERT_TRUE(empty_host);
  EXPECT_EQ(empty_host->host, "");
}

TEST(UrlHost, Ipv6SerialisationCompressesTheFirstLongestZeroRun) {
  expect_table({
      {"http://[0:0:0:0:0:0:0:0]/", "http://[::]/"},
      {"http://[1:0:0:2:0:0:3:4]/", "http://[1::2:0:0:3:4]/"},
      {"http://[1:0:2:0:3:0:4:0]/", "http://[1:0:2:0:3:0:4:0]/"},
      {"http://[0:1:0:0:0:2:0:0]/", "http://[0:1::2:0:0]/"},
      {"http://[ABCD:0F0:0:0:0:0:0:0]/", "http://[abcd:f0::]/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
  });
}

// A host whose last label is a number is an IPv4 address: a domain like these fails as one, a domain
// whose last label is no number stays a domain.
TEST(UrlHost, EndsInANumber) {
  for (const char* host : {"a.1", "a.1.", "a.0x", "a.0xAf", "09"}) {
    auto parsed = parse_url(std::string("http://") + host + "/");
    ASSERT_FALSE(parsed) << host;
    EXPECT_EQ(parsed.error(), "IPv4-non-numeric-part") << host;
  }
  expect_table({
      {"http://a.1x/", "http://a.1x/"},
      {"http://1.a/", "http://1.a/"},
      {"http://./", "http://./"},
      {"http://a../", "http://a../"},
      {"http://a.0xg/", "http://a.0xg/"},
  });
}

TEST(UrlPercentEncoding, SetsNestAsDefined) {
  struct SetCase {
    EncodeSet set;
    const char* encoded;  // the printable ASCII code points the set holds
  };
  const std::vector<SetCase> cases = {
      {EncodeSet::C0Control, ""},
      {EncodeSet::Fragment, " \"<>`"},
      {EncodeSet::Query, " \"#<>"},
      {EncodeSet::SpecialQuery, " \"#'<>"},
      {EncodeSet::Path, " \"#<>?^`{}"},
      {EncodeSet::Userinfo, " \"#/:;<=>?@[\\]^`{|}"},
      {EncodeSet::Component, " \"#$%&+,/:;<=>?@[\\]^`{|}"},
      {EncodeSet::FormUrlencoded, " !\"#$%&'()+,/:;<=>?@[\\]^`{|}~"},
  };
  for (const auto& c : cases) {
    std::string printable;
    for (int b = 0x20; b < 0x7F; ++b) printable.push_back(static_cast<char>(b));
    // Every printable code point stays as it is unless the set holds it.
    std::string expected;
    for (char ch : printable) {
      if (std::string_view(c.encoded).find(ch) == std::string_view::npos) {
        expected.push_back(ch);
      } else {
        constexpr char kHex[] = "0123456789ABCDEF";
        expected += {'%', kHex[(ch >> 4) & 0xF], kHex[ch & 0xF]};
      }
    }
    EXPECT_EQ(percent_encode(printable, c.set), expected) << static_cast<int>(c.set);
    EXPECT_EQ(percent_encode(std::string("\x00\x1F\x7F\x80\xFF", 5), c.set), "%00%1F%7F%80%FF")
        << static_cast<int>(c.set);
  }
  EXPECT_EQ(percent_encode("a b\xC3\xA9%", EncodeSet::Component), "a%20b%C3%A9%25");
  EXPECT_EQ(percent_decode("%41%zz%4%C3%a9%"), "A%zz%4\xC3\xA9%");
}

TEST(UrlParser, QmdevPrintsSerialisationOrFailure) {
  auto ok = testing::run_process({QM_QMDEV_PATH, "url-parse", "HTTP://H/a/../b"});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "http://h/b\n");
  auto relative = testing::run_process({QM_QMDEV_PATH, "url-parse", "../c", "sc://h/a/b"});
  EXPECT_EQ(relative.out, "sc://h/c\n");
  auto bad = testing::run_process({QM_QMDEV_PATH, "url-parse", "http://[::1"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, "failure\n");
}

}  // namespace
}  // namespace quillmark::formats::url
