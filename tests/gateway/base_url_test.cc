#include "gateway/base_url.h"

#include <gtest/gtest.h>

#include "support/process.h"

namespace quillmark::gateway {
namespace {

struct Case {
  const char* input;
  const char* expected;  // the normalised URL, or one of the sentences
};

// The sentences as the user reads them.
const std::string kFormat = "API 地址格式不正确，请填写完整的 https:// 地址。";
const std::string kScheme = "API 地址需要使用 HTTPS；本机调试地址可以使用 HTTP。";
const std::string kParts = "API 地址不能包含账号、密码、查询参数或锚点。";
const std::string kEndpoint = "请填写 API 基础地址，不要包含 /responses 或 /messages 等接口路径。";

void expect_table(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    auto result = normalize_base_url(c.input);
    EXPECT_EQ(result ? *result : result.error(), c.expected);
  }
}

TEST(NormalizeBaseUrl, BringsAcceptedAddressesIntoOneForm) {
  expect_table({
      {"  HTTPS://API.Example.COM:443/v1/ \t\n", "https://api.example.com"},
      {"https://api.example.com", "https://api.example.com"},
      {"https://api.example.com/", "https://api.example.com"},
      {"https://h.example/openai/v1", "https://h.example/openai"},
      {"https://h.example/openai/v1/v1/", "https://h.example/openai/v1"},
      {"https://h.example/openai/V1", "https://h.example/openai/V1"},
      {"https://h.example/v1", "https://h.example"},
      {"https://h.example/v1/", "https://h.example"},
      {"https://h.example/api-v1", "https://h.example/api-v1"},
      {"https://h.example/openai/v1x", "https://h.example/openai/v1x"},
      {"https://h.example//", "https://h.example"},
      {"https://h.example/////", "https://h.example"},
      {"https://h.example/a//v1", "https://h.example/a"},
      {"https://h.example:8443/", "https://h.example:8443"},
      {"https://h.example:8443/v1", "https://h.example:8443"},
      {"https://h.example/v1/models", "https://h.example/v1/models"},
      {"https://h.example/models", "https://h.example/models"},
      {"https://h.example/a/./b/../c/v1", "https://h.example/a/c"},
      {"https://h.example/%7Efoo/b%20c", "https://h.example/%7Efoo/b%20c"},
      {"https://h.example/~foo/b c", "https://h.example/~foo/b%20c"},
      {"https:\\\\h.example\\proxy\\v1\\", "https://h.example/proxy"},
      {"https://:@h.example/", "https://h.example"},
      {"https://M\xC3\xBCnchen.example/", "https://xn--mnchen-3ya.example"},
      {"https://192.168.1.10/", "https://192.168.1.10"},
      {"https://[2001:DB8::1]:443/v1", "https://[2001:db8::1]"},
      // Unicode white space around the text: no-break space, ideographic space, line separator.
      {"\xC2\xA0https://h.example\xE3\x80\x80\xE2\x80\xA8", "https://h.example"},
  });
}

TEST(NormalizeBaseUrl, AcceptsHttpOnlyForThisMachine) {
  expect_table({
      {"http://localhost", "http://localhost"},
      {"http://localhost:3000/", "http://localhost:3000"},
      {"http://localhost:3000/proxy/v1", "http://localhost:3000/proxy"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://127.0.0.1:8080/api", "http://127.0.0.1:8080/api"},
      {"http://[::1]", "http://[::1]"},
      {"http://[::1]:8080/v1/", "http://[::1]:8080"},
      {"http://LOCALHOST:80/", "http://localhost"},
      {"http://LocalHost.", "API 地址需要使用 HTTPS；本机调试地址可以使用 HTTP。"},
      {"http://127.1:9000", "http://127.0.0.1:9000"},
      {"http://0x7f.0.0.1", "http://127.0.0.1"},
      {"http://2130706433/", "http://127.0.0.1"},
      {"http://[0:0:0:0:0:0:0:1]:8080", "http://[::1]:8080"},
      {"http://[0000:0000::0001]", "http://[::1]"},
      {"http://192.168.0.5", kScheme.c_str()},
      {"http://10.0.0.1:8080", kScheme.c_str()},
      {"http://127.0.0.2", kScheme.c_str()},
      {"http://[::2]", kScheme.c_str()},
      {"http://localhost.example.com", kScheme.c_str()},
      {"http://localhost2", kScheme.c_str()},
      {"http://api.example.com", kScheme.c_str()},
      {"ftp://h.example/", kScheme.c_str()},
      {"ws://localhost/", kScheme.c_str()},
      {"file:///etc/passwd", kScheme.c_str()},
      {"mailto:a@b.example", kScheme.c_str()},
      {"localhost:8080", kScheme.c_str()},
  });
}

TEST(NormalizeBaseUrl, RefusesWhatIsNotAnAbsoluteUrl) {
  expect_table({
      {"", kFormat.c_str()},
      {"   ", kFormat.c_str()},
      {"api.example.com", kFormat.c_str()},
      {"/v1", kFormat.c_str()},
      {"https://", kFormat.c_str()},
      {"https://h.example:99999", kFormat.c_str()},
      {"https://h.example:80a", kFormat.c_str()},
      {"https://exa mple.com", kFormat.c_str()},
      {"https://[::1", kFormat.c_str()},
      {"https://1.2.3.256", kFormat.c_str()},
      {"https://u@/", kFormat.c_str()},
  });
}

TEST(NormalizeBaseUrl, RefusesCredentialsQueryAndFragment) {
  expect_table({
      {"https://user@h.example", kParts.c_str()},
      {"https://user:secret@h.example/v1", kParts.c_str()},
      {"https://:secret@h.example", kParts.c_str()},
      {"https://h.example/v1?", kParts.c_str()},
      {"https://h.example/v1?key=1", kParts.c_str()},
      {"https://h.example#", kParts.c_str()},
      {"https://h.example/#top", kParts.c_str()},
      {"http://user@localhost", kParts.c_str()},
      // The scheme rule comes first.
      {"http://user@h.example", kScheme.c_str()},
      {"http://h.example/?q", kScheme.c_str()},
  });
}

TEST(NormalizeBaseUrl, RefusesEndpointPaths) {
  expect_table({
      {"https://h.example/v1/messages", kEndpoint.c_str()},
      {"https://h.example/v1/messages/", kEndpoint.c_str()},
      {"https://h.example/v1/chat/completions///", kEndpoint.c_str()},
      {"https://h.example/responses", kEndpoint.c_str()},
      {"https://h.example/openai/v1/responses", kEndpoint.c_str()},
      {"http://localhost:8080/v1/messages", kEndpoint.c_str()},
      {"https://h.example/chat/completions", kEndpoint.c_str()},
      // Only these exact, case-sensitive endings.
      {"https://h.example/v1/Messages", "https://h.example/v1/Messages"},
      {"https://h.example/v1/completions", "https://h.example/v1/completions"},
      {"https://h.example/xmessages", "https://h.example/xmessages"},
      {"https://h.example/messages/v1", "https://h.example/messages"},
  });
}

TEST(NormalizeBaseUrl, QmdevPrintsTheResultOrTheSentence) {
  auto ok = testing::run_process({QM_QMDEV_PATH, "url-normalize", " https://H.example/v1/ "});
  EXPECT_EQ(ok.exit_code, 0);
  EXPECT_EQ(ok.out, "https://h.example\n");
  auto bad = testing::run_process({QM_QMDEV_PATH, "url-normalize", "https://h.example/?"});
  EXPECT_EQ(bad.exit_code, 1);
  EXPECT_EQ(bad.out, kParts + "\n");
}

}  // namespace
}  // namespace quillmark::gateway
