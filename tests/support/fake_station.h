// A station on 127.0.0.1 for tests: answers each path with scripted replies (any status, body, delay,
// stall or redirect) or with replies made from each request, over HTTP or over HTTPS with a certificate
// authority made for this station alone, and records every request it receives, its body too. It also acts
// as an HTTP CONNECT proxy to itself. Every wait is bounded, and the station stops when the object goes
// away.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "support/request_head.h"

namespace quillmark::testing {

struct StationReply {
  int status = 200;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // added after Content-Length
  std::chrono::milliseconds delay{0};                        // before the head is sent
  bool never_answer = false;                                 // read the request, then send nothing at all
  bool stall_after_head = false;  // send the head announcing the whole body, then only half of it
  bool close_without_answer = false;

  static StationReply json(int status, std::string body);
  static StationReply redirect(int status, std::string location);
};

class FakeStation {
 public:
  enum class Scheme { Http, Https };
  using Responder = std::function<StationReply(const RecordedRequest&)>;
  using Observer = std::function<void(const RecordedRequest&)>;

  explicit FakeStation(Scheme scheme = Scheme::Http);
  ~FakeStation();
  FakeStation(const FakeStation&) = delete;
  FakeStation& operator=(const FakeStation&) = delete;

  // "http://127.0.0.1:<port>" or "https://127.0.0.1:<port>".
  std::string base_url() const;
  std::uint16_t port() const { return port_; }

  // The replies for requests to `path` (query ignored), used in turn; the last one repeats. A path with
  // no replies answers 404 with an empty body.
  void on(const std::string& path, std::vector<StationReply> replies);
  // Every request to `path` is answered by `responder`, which sees the whole request with its body.
  void on(const std::string& path, Responder responder);
  // Called with each request as it is recorded, before it is answered.
  void observe(Observer observer);

  std::vector<RecordedRequest> requests() const;

  // The PEM certificate of this station's own authority (HTTPS only), trusted by nobody else.
  const std::string& authority_pem() const { return authority_pem_; }

  // Longest time any stall or delay lasts before the station gives up on its own.
  static constexpr std::chrono::seconds kMaxWait{60};

 private:
  struct Tls;

  void accept_loop();
  void serve(int fd);
  StationReply next_reply(const RecordedRequest& request);
  bool wait_or_stop(std::chrono::milliseconds how_long);

  Scheme scheme_;
  int listener_ = -1;
  std::uint16_t port_ = 0;
  std::unique_ptr<Tls> tls_;
  std::string authority_pem_;

  mutable std::mutex mutex_;
  std::condition_variable stopped_;
  bool stopping_ = false;
  std::map<std::string, std::pair<std::vector<StationReply>, std::size_t>> replies_;
  std::map<std::string, Responder> responders_;
  Observer observer_;
  std::vector<RecordedRequest> requests_;
  std::vector<std::thread> connections_;
  std::thread acceptor_;
};

}  // namespace quillmark::testing
