// The head of an HTTP/1.1 request, as the stand-ins that tests run on loopback read it.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillmark::testing {

struct RecordedRequest {
  std::string line;  // the request line as received, for example "GET /v1/models HTTP/1.1"
  std::string method;
  std::string target;                                        // as in the request line
  std::string path;                                          // the target without its query
  std::vector<std::pair<std::string, std::string>> headers;  // in the order received
  std::string body;                                          // filled by whoever reads past the head

  // The value of the first header with this name (case-insensitive), or "" when there is none.
  std::string header(std::string_view name) const;
};

// Reads the text before the blank line: the request line and the header fields. Nothing when the request
// line lacks a method or a target.
std::optional<RecordedRequest> parse_request_head(std::string_view head);

}  // namespace quillmark::testing
