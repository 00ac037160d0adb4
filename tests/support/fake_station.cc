/*
 * Runs a small HTTP/1.1 server on the loopback address inside the test process, plain or with TLS.
 * The constructor prepares the certificates and the listener and then starts accept_loop, which
 * gives a new thread to each connection. There serve reads a request, records it, asks next_reply
 * for the answer and goes on to the next request. mutex_ guards the reply tables, the recorded
 * requests and the stop flag. Waiting for input polls in 50 ms steps and the long waits sleep on
 * stopped_, so the destructor can set the flag and join the threads.
 */
#include "support/fake_station.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <csignal>
#include <functional>
#include <stdexcept>

#include "common/text.h"
#include "support/loopback_socket.h"

namespace quillmark::testing {

namespace {

constexpr std::size_t kMaxHeadBytes = 1 << 20;
constexpr std::size_t kMaxBodyBytes = 64 << 20;

std::string_view reason_phrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 307:
      return "Temporary Redirect";
    case 400:
      return "Bad Request";
    case 401:
      return "Unauthorized";
    case 402:
      return "Payment Required";
    case 403:
      return "Forbidden";
    case 404:
      return "Not Found";
    case 405:
      return "Method Not Allowed";
    case 422:
      return "Unprocessable Entity";
    case 429:
      return "Too Many Requests";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "Status";
  }
}

// Certificates made with the OpenSSL API for this station alone; nothing is written to disk.
EVP_PKEY* make_key() {
  return EVP_EC_gen("P-256");
}

void add_extension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
  // The context names both certificates because values such as hash and keyid:always are worked
  // out from them.
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr) throw std::runtime_error("fake station: bad certificate extension");
  X509_add_ext(cert, extension, -1);
  X509_EXTENSION_free(extension);
}

// Signed by `issuer` with `issuer_key`; self-signed when `issuer` is null.
X509* make_certificate(EVP_PKEY* key, const char* common_name, X509* issuer, EVP_PKEY* issuer_key,
                       bool authority) {
  X509* cert = X509_new();
  // The field counts from zero: 2 means version 3, the one that allows extensions.
  X509_set_version(cert, 2);
  unsigned char serial[16];
  RAND_bytes(serial, sizeof serial);
  // With the top bit clear the serial fits 16 bytes in DER, where a first byte such as 0xFF would
  // need a zero byte in front to stay positive.
  serial[0] &= 0x7F;
  BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
  BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert));
  BN_free(number);
  X509_gmtime_adj(X509_getm_notBefore(cert), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert), 7 * 24 * 3600);
  // The key must be set before the extensions, since the subject key identifier is a hash of it.
  X509_set_pubkey(cert, key);
  X509_NAME* name = X509_get_subject_name(cert);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(common_name),
                             -1, -1, 0);
  X509_set_issuer_name(cert, issuer != nullptr ? X509_get_subject_name(issuer) : name);
  X509* signer = issuer != nullptr ? issuer : cert;
  add_extension(cert, signer, NID_subject_key_identifier, "hash");
  if (authority) {
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(cert, signer, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    // Needs the issuer's subject key identifier, so the authority must be complete before a server
    // certificate is made.
    add_extension(cert, signer, NID_authority_key_identifier, "keyid:always");
    add_extension(cert, signer, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(cert, signer, NID_key_usage, "critical,digitalSignature");
    add_extension(cert, signer, NID_ext_key_usage, "serverAuth");
    add_extension(cert, signer, NID_subject_alt_name, "DNS:localhost,DNS:station.test,IP:127.0.0.1");
  }
  // Signing comes last because the signature covers the fields and extensions set above.
  X509_sign(cert, issuer_key != nullptr ? issuer_key : key, EVP_sha256());
  return cert;
}

std::string pem_of(X509* cert) {
  BIO* bio = BIO_new(BIO_s_mem());
  PEM_write_bio_X509(bio, cert);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio, &data);
  std::string out(data, static_cast<std::size_t>(size));
  BIO_free(bio);
  return out;
}

// One accepted connection, plain or TLS. Every read gives up when the station stops.
class Connection {
 public:
  // Takes over fd, which the destructor closes. The station's stopping function locks its mutex,
  // so the reading methods must not be called with that mutex held.
  Connection(int fd, std::function<bool()> stopping) : fd_(fd), stopping_(std::move(stopping)) {}
  ~Connection() {
    if (ssl_ != nullptr) {
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }

  bool start_tls(SSL_CTX* context) {
    ssl_ = SSL_new(context);
    SSL_set_fd(ssl_, fd_);
    // On failure ssl_ stays set and the destructor frees it. The handshake blocks, with its reads
    // and writes bounded by the time limits that accept_loop sets on the socket.
    return SSL_accept(ssl_) == 1;
  }

  bool is_tls() const { return ssl_ != nullptr; }

  // Waits for input; false when the station stops, the peer closed, or nothing came within the limit.
  bool wait_readable() {
    const auto deadline = std::chrono::steady_clock::now() + FakeStation::kMaxWait;
    // Bytes that OpenSSL has already decrypted do not show up in poll, so they are asked for
    // first; otherwise the rest of a record could lie here while poll waits for more.
    while (ssl_ == nullptr || SSL_pending(ssl_) == 0) {
      if (stopping_() || std::chrono::steady_clock::now() > deadline) return false;
      pollfd p{fd_, POLLIN, 0};
      const int ready = poll(&p, 1, 50);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0) break;
    }
    return true;
  }

  // The first byte waiting on the plain socket, without taking it.
  int peek() {
    if (!wait_readable()) return -1;
    unsigned char c = 0;
    // MSG_PEEK leaves the byte in the socket, where SSL_accept needs it as the start of the
    // handshake.
    return recv(fd_, &c, 1, MSG_PEEK) == 1 ? c : -1;
  }

  bool read_some(std::string& into) {
    if (!wait_readable()) return false;
    char buffer[16384];
    const long n =
        ssl_ != nullptr ? SSL_read(ssl_, buffer, sizeof buffer) : recv(fd_, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    into.append(buffer, static_cast<std::size_t>(n));
    return true;
  }

  bool write_all(std::string_view data) {
    while (!data.empty()) {
      // One call may send only a part, so the loop goes on with the rest. SSL_write takes no
      // MSG_NOSIGNAL, so the TLS path relies on the constructor ignoring SIGPIPE.
      const long n = ssl_ != nullptr ? SSL_write(ssl_, data.data(), static_cast<int>(data.size()))
                                     : send(fd_, data.data(), data.size(), MSG_NOSIGNAL);
      if (n <= 0) return false;
      data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  std::function<bool()> stopping_;
};

// Moves the request's body from `buffer` into `request`: a Content-Length body or a chunked one, whose
// trailer is skipped. False when the connection ends first or the framing is broken.
bool read_body(Connection& connection, std::string& buffer, RecordedRequest& request) {
  // Fills buffer to at least count bytes but removes none; the caller erases what it used.
  const auto take = [&](std::size_t count) {
    while (buffer.size() < count) {
      if (buffer.size() > kMaxBodyBytes || !connection.read_some(buffer)) return false;
    }
    return true;
  };
  const auto take_line = [&](std::string& line) {
    std::size_t end;
    while ((end = buffer.find("\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes || !connection.read_some(buffer)) return false;
    }
    line = buffer.substr(0, end);
    buffer.erase(0, end + 2);
    return true;
  };
  if (equals_ignoring_ascii_case(request.header("Transfer-Encoding"), "chunked")) {
    for (std::string line;;) {
      if (!take_line(line)) return false;
      std::size_t size = 0;
      // The size is hexadecimal and parsing ends at the first other character: 1a;name=x gives 26
      // and the extension is ignored.
      const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), size, 16);
      if (error != std::errc() || end == line.data() || size > kMaxBodyBytes) return false;
      if (size == 0) break;
      // The two extra bytes are the CR LF after the chunk. For the chunk hello of size 5, seven
      // bytes are awaited, five go to the body and seven are erased.
      if (!take(size + 2)) return false;
      request.body.append(buffer, 0, size);
      buffer.erase(0, size + 2);
    }
    for (std::string trailer;;) {
      if (!take_line(trailer)) return false;
      if (trailer.empty()) return true;
    }
  }
  if (const std::string length = request.header("Content-Length"); !length.empty()) {
    const std::size_t wanted = std::stoul(length);
    if (!take(wanted)) return false;
    request.body = buffer.substr(0, wanted);
    // Bytes beyond the body belong to the next request and stay in buffer.
    buffer.erase(0, wanted);
  }
  return true;
}

}  // namespace

struct FakeStation::Tls {
  SSL_CTX* context = nullptr;
  ~Tls() { SSL_CTX_free(context); }
};

StationReply StationReply::json(int status, std::string body) {
  StationReply reply;
  reply.status = status;
  reply.body = std::move(body);
  reply.headers.emplace_back("Content-Type", "application/json");
  return reply;
}

StationReply StationReply::redirect(int status, std::string location) {
  StationReply reply;
  reply.status = status;
  reply.headers.emplace_back("Location", std::move(location));
  return reply;
}

FakeStation::FakeStation(Scheme scheme) : scheme_(scheme) {
  // A client that hangs up mid-answer must not end the test process.
  std::signal(SIGPIPE, SIG_IGN);
  if (scheme_ == Scheme::Https) {
    EVP_PKEY* authority_key = make_key();
    X509* authority = make_certificate(authority_key, "quillmark test authority", nullptr, nullptr, true);
    EVP_PKEY* server_key = make_key();
    X509* server = make_certificate(server_key, "localhost", authority, authority_key, false);
    authority_pem_ = pem_of(authority);
    tls_ = std::make_unique<Tls>();
    tls_->context = SSL_CTX_new(TLS_server_method());
    const bool ready = tls_->context != nullptr && SSL_CTX_use_certificate(tls_->context, server) == 1 &&
                       SSL_CTX_use_PrivateKey(tls_->context, server_key) == 1;
    // The context holds its own references, so these can go, and they go before the throw so that
    // a failed set-up does not leak them.
    X509_free(server);
    X509_free(authority);
    EVP_PKEY_free(server_key);
    EVP_PKEY_free(authority_key);
    if (!ready) throw std::runtime_error("fake station: TLS set-up failed");
  }

  const auto listening = listen_on_loopback();
  if (!listening) throw std::runtime_error("fake station: cannot listen on 127.0.0.1");
  listener_ = listening->fd;
  port_ = listening->port;
  // The thread starts last, since it uses the listener at once and its connections use tls_.
  acceptor_ = std::thread([this] { accept_loop(); });
}

FakeStation::~FakeStation() {
  {
    std::lock_guard lock(mutex_);
    // Set under the lock, so wait_or_stop cannot test the flag, miss the notification and then
    // sleep on.
    stopping_ = true;
  }
  stopped_.notify_all();
  // The lock is released before joining because the threads take it to see the flag.
  acceptor_.join();
  // No new connection thread can start now.
  for (auto& thread : connections_) thread.join();
  close(listener_);
}

std::string FakeStation::base_url() const {
  return (scheme_ == Scheme::Https ? "https://127.0.0.1:" : "http://127.0.0.1:") + std::to_string(port_);
}

void FakeStation::on(const std::string& path, std::vector<StationReply> replies) {
  std::lock_guard lock(mutex_);
  // Setting a path again starts its new list from the first reply.
  replies_[path] = {std::move(replies), 0};
}

void FakeStation::on(const std::string& path, Responder responder) {
  std::lock_guard lock(mutex_);
  responders_[path] = std::move(responder);
}

void FakeStation::observe(Observer observer) {
  std::lock_guard lock(mutex_);
  observer_ = std::move(observer);
}

std::vector<RecordedRequest> FakeStation::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

StationReply FakeStation::next_reply(const RecordedRequest& request) {
  std::unique_lock lock(mutex_);
  if (auto responder = responders_.find(request.path); responder != responders_.end()) {
    // Copied so that the lock can be released before the call; the responder may then call back
    // into the station or take its time.
    const Responder answer = responder->second;
    lock.unlock();
    return answer(request);
  }
  auto found = replies_.find(request.path);
  if (found == replies_.end() || found->second.first.empty()) return StationReply::json(404, "");
  auto& [list, next] = found->second;
  // The last reply repeats: with two replies the index runs 0, 1, 1. The reply is copied out while
  // the lock is still held.
  const StationReply& reply = list[std::min(next, list.size() - 1)];
  ++next;
  return reply;
}

bool FakeStation::wait_or_stop(std::chrono::milliseconds how_long) {
  std::unique_lock lock(mutex_);
  // True when the time ran out, false when the station stops; a wait longer than kMaxWait is cut
  // to it.
  return !stopped_.wait_for(lock, std::min<std::chrono::milliseconds>(how_long, kMaxWait),
                            [this] { return stopping_; });
}

void FakeStation::accept_loop() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return;
    }
    pollfd p{listener_, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) continue;
    // Without SOCK_CLOEXEC a child process started by a test could inherit the socket and keep the
    // connection open after it is closed here.
    const int fd = accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    timeval limit{5, 0};  // bounds a TLS handshake or record that stops half-way
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

void FakeStation::serve(int fd) {
  Connection connection(fd, [this] {
    std::lock_guard lock(mutex_);
    return stopping_;
  });
  // A TLS record starts with 0x16; anything else on an HTTPS station must be a CONNECT in plain text.
  if (scheme_ == Scheme::Https && connection.peek() == 0x16 && !connection.start_tls(tls_->context)) return;
  std::string buffer;
  for (;;) {
    std::size_t end;
    // buffer lives across requests, so it may already hold the next head or part of it.
    while ((end = buffer.find("\r\n\r\n")) == std::string::npos) {
      if (buffer.size() > kMaxHeadBytes || !connection.read_some(buffer)) return;
    }
    auto request = parse_request_head(std::string_view(buffer).substr(0, end));
    buffer.erase(0, end + 4);
    if (!request) return;
    if (!read_body(connection, buffer, *request)) return;
    {
      std::lock_guard lock(mutex_);
      // Recorded before the answer goes out, so a client that has its answer finds the request in
      // requests(). The observer runs with mutex_ held and must not call methods that lock it.
      requests_.push_back(*request);
      if (observer_) observer_(*request);
    }
    if (request->method == "CONNECT") {
      // Tunnel to ourselves, whatever host was asked for.
      if (!connection.write_all("HTTP/1.1 200 Connection established\r\n\r\n")) return;
      // Once the tunnel is open, the loop reads the next request from the same connection, through
      // TLS on an HTTPS station.
      if (scheme_ == Scheme::Https && !connection.is_tls() && !connection.start_tls(tls_->context)) return;
      continue;
    }
    const StationReply reply = next_reply(*request);
    if (reply.delay.count() > 0 && !wait_or_stop(reply.delay)) return;
    if (reply.close_without_answer) return;
    if (reply.never_answer) {
      wait_or_stop(kMaxWait);
      return;
    }
    std::string head =
        "HTTP/1.1 " + std::to_string(reply.status) + " " + std::string(reason_phrase(reply.status)) + "\r\n";
    // The full size is announced even when the reply stalls: of a 10-byte body the client is sent
    // 5 bytes and waits for the rest.
    head += "Content-Length: " + std::to_string(reply.body.size()) + "\r\n";
    for (const auto& [name, value] : reply.headers) head += name + ": " + value + "\r\n";
    head += "\r\n";
    if (reply.stall_after_head) {
      connection.write_all(head + reply.body.substr(0, reply.body.size() / 2));
      wait_or_stop(kMaxWait);
      return;
    }
    if (!connection.write_all(head) || !connection.write_all(reply.body)) return;
  }
}

}  // namespace quillmark::testing
