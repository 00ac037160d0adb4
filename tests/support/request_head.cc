/*
 * Splits a request head at its CRLFs: the first line gives method, target and path, the others
 * become headers. The body is left empty.
 */
#include "support/request_head.h"

#include "common/text.h"

namespace quillmark::testing {

std::string RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (equals_ignoring_ascii_case(key, name)) return value;
  }
  return {};
}

std::optional<RecordedRequest> parse_request_head(std::string_view head) {
  RecordedRequest request;
  std::size_t end = head.find("\r\n");
  request.line = std::string(head.substr(0, end));
  const std::size_t first = request.line.find(' ');
  // A missing first space is passed on as npos, which finds nothing and leads to the refusal
  // below.
  const std::size_t second = request.line.find(' ', first == std::string::npos ? first : first + 1);
  if (first == std::string::npos || second == std::string::npos) return std::nullopt;
  request.method = request.line.substr(0, first);
  // "GET /v1/models?x=1 HTTP/1.1" has spaces at 3 and 18, so the target is the 14 characters from
  // 4; the path stops at the '?'.
  request.target = request.line.substr(first + 1, second - first - 1);
  request.path = request.target.substr(0, request.target.find('?'));
  while (end != std::string_view::npos) {
    const std::size_t start = end + 2;
    end = head.find("\r\n", start);
    const std::string_view line = head.substr(start, end == std::string_view::npos ? end : end - start);
    const std::size_t colon = line.find(':');
    // A line without a colon is dropped and the reading goes on.
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return request;
}

}  // namespace quillmark::testing
