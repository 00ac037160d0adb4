// qmdev url-parse, qmdev url-normalize.
#include <iostream>

#include "formats/url/url.h"
#include "gateway/base_url.h"
#include "qmdev.h"

namespace {

namespace url = quillmark::formats::url;

// Exit status is 0 only when a URL was printed. A bad BASE and a bad INPUT both print the same
// word "failure", so the output does not tell which one was refused.
int url_parse(const std::vector<std::string>& args) {
  if (args.empty() || args.size() > 2) {
    std::cout << "usage: qmdev url-parse INPUT [BASE]\n";
    return 1;
  }
  std::optional<url::Url> base;
  if (args.size() == 2) {
    auto parsed_base = url::parse_url(args[1]);
    if (!parsed_base) {
      std::cout << "failure\n";
      return 1;
    }
    base = std::move(*parsed_base);
  }
  // The pointer refers to the local optional, so base has to stay alive through this call; without
  // a BASE argument the parser gets null.
  auto parsed = url::parse_url(args[0], base ? &*base : nullptr);
  if (!parsed) {
    std::cout << "failure\n";
    return 1;
  }
  std::cout << url::serialize_url(*parsed) << "\n";
  return 0;
}

int url_normalize(const std::vector<std::string>& args) {
  if (args.size() != 1) {
    std::cout << "usage: qmdev url-normalize INPUT\n";
    return 1;
  }
  auto normalized = quillmark::gateway::normalize_base_url(args[0]);
  // The result and the error text both go to standard output, so a script must use the exit status
  // to tell them apart.
  std::cout << (normalized ? *normalized : normalized.error()) << "\n";
  return normalized ? 0 : 1;
}

qmdev::Registration register_url_parse("url-parse", "INPUT [BASE]", &url_parse);
qmdev::Registration register_url_normalize("url-normalize", "INPUT", &url_normalize);

}  // namespace
