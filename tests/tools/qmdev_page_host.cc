// qmdev page-host: the embedded page and the six commands on 127.0.0.1, for browser tests.
//
// GET answers exactly as the window's asset scheme does (same table, same resolution, same content type
// and policy header). POST /invoke/NAME with a JSON object of arguments runs the command through the
// real dispatcher on one AppState for the whole run, and answers the bridge's envelope: {"ok": value}
// or {"err": text}. Locations come from the environment, as in the program, so a test points HOME and
// friends at a fixture home. The host stops when standard input closes or after --seconds.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "app/dispatcher.h"
#include "formats/json/json_reader.h"
#include "qmdev.h"
#include "qmdev_app_host.h"
#include "shell/asset_table.h"
#include "shell/page_assets.h"
#include "support/loopback_socket.h"
#include "support/request_head.h"

namespace {

using quillmark::Json;
namespace app = quillmark::app;

constexpr std::size_t kMaxHeadBytes = 64 * 1024;
constexpr std::size_t kMaxBodyBytes = 16 * 1024 * 1024;

struct Request {
  std::string method;
  std::string path;  // without the query
  std::string body;
};

bool send_all(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<Request> read_request(int fd) {
  std::string buffer;
  char chunk[16384];
  std::size_t head_end;
  while ((head_end = buffer.find("\r\n\r\n")) == std::string::npos) {
    if (buffer.size() > kMaxHeadBytes) return std::nullopt;
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
  const auto head = quillmark::testing::parse_request_head(std::string_view(buffer).substr(0, head_end));
  if (!head) return std::nullopt;
  Request request;
  request.method = head->method;
  request.path = head->path;
  const std::size_t length = std::strtoull(head->header("Content-Length").c_str(), nullptr, 10);
  if (length > kMaxBodyBytes) return std::nullopt;
  request.body = buffer.substr(head_end + 4);
  while (request.body.size() < length) {
    const ssize_t n = recv(fd, chunk, sizeof chunk, 0);
    if (n <= 0) return std::nullopt;
    request.body.append(chunk, static_cast<std::size_t>(n));
  }
  request.body.resize(length);
  return request;
}

void respond(int fd, int status, std::string_view content_type, const std::optional<std::string>& policy,
             std::string_view body) {
  std::string head = "HTTP/1.1 " + std::to_string(status) + (status == 200 ? " OK" : " Not Found") + "\r\n";
  head += "Content-Type: " + std::string(content_type) + "\r\n";
  if (policy) head += "Content-Security-Policy: " + *policy + "\r\n";
  head += "Content-Length: " + std::to_string(body.size()) +
          "\r\nCache-Control: no-store\r\nConnection: close\r\n\r\n";
  if (send_all(fd, head)) send_all(fd, body);
}

class Host {
 public:
  explicit Host(std::unique_ptr<qmdev::AppHost> app) : app_(std::move(app)) {}

  void serve(int fd) {
    auto request = read_request(fd);
    if (!request) return;
    static constexpr std::string_view kInvoke = "/invoke/";
    if (request->method == "POST" && request->path.starts_with(kInvoke)) {
      const std::string answer = invoke(request->path.substr(kInvoke.size()), request->body);
      respond(fd, 200, "application/json", std::nullopt, answer);
      return;
    }
    if (request->method != "GET") return respond(fd, 404, "text/plain", std::nullopt, "");
    auto served = quillmark::shell::serve_asset(quillmark::shell::page_assets().assets, request->path);
    if (!served) return respond(fd, 404, "text/plain", std::nullopt, served.error());
    respond(fd, 200, served->content_type, served->content_security_policy, served->body);
  }

 private:
  static std::string envelope(app::CommandAnswer answer) {
    Json out = Json::object();
    if (answer) {
      out["ok"] = std::move(*answer);
    } else {
      out["err"] = std::move(answer.error());
    }
    return out.dump(-1, ' ', false, Json::error_handler_t::replace);
  }

  std::string invoke(const std::string& name, const std::string& body) {
    auto parsed = quillmark::formats::json::parse_json_keeping_repeats(body.empty() ? "{}" : body);
    if (!parsed || !parsed->value.is_object()) {
      return envelope(quillmark::fail("invalid args for command `" + name + "`: expected an object"));
    }
    std::optional<std::future<app::CommandAnswer>> answer;
    {
      // The window runs the synchronous commands one at a time on its main thread; so does the host.
      std::lock_guard lock(dispatch_mutex_);
      answer = app_->dispatch(name, parsed->value);
    }
    if (!answer) return envelope(quillmark::fail(app::command_not_found_text(name)));
    return envelope(answer->get());
  }

  std::unique_ptr<qmdev::AppHost> app_;
  std::mutex dispatch_mutex_;
};

int page_host(const std::vector<std::string>& args) {
  int seconds = 900;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--seconds" && i + 1 < args.size()) {
      seconds = std::stoi(args[++i]);
    } else {
      std::cout << "usage: qmdev page-host [--seconds N]\n";
      return 1;
    }
  }
  auto app_host = qmdev::AppHost::start();
  if (!app_host) return 1;
  // The browser tests load the page's files over many connections at once.
  const auto listening = quillmark::testing::listen_on_loopback(64);
  if (!listening) {
    std::cout << "cannot listen on 127.0.0.1\n";
    return 1;
  }
  const int listener = listening->fd;
  // Lives until the process exits: worker threads may still be answering when the host stops.
  auto* host = new Host(std::move(app_host));
  std::thread([listener, host] {
    for (;;) {
      const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (fd < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      std::thread([fd, host] {
        host->serve(fd);
        close(fd);
      }).detach();
    }
  }).detach();
  std::cout << "http://127.0.0.1:" << listening->port << std::endl;

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = poll(&input, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
    if (ready > 0) {
      char byte;
      if (read(STDIN_FILENO, &byte, 1) <= 0) break;
    }
  }
  std::cout.flush();
  std::_Exit(0);
}

qmdev::Registration register_page_host("page-host", "[--seconds N]", &page_host);

}  // namespace
