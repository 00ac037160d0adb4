/*
 * Parses a URL string, optionally against a base, into a Url record and writes such a record back
 * as text. prepare_input cleans the input, then Parser walks it byte by byte through a state
 * machine whose states share a buffer, a pointer and a few flags; some states move the pointer
 * back to read bytes again. Components are encoded as they are stored, so serialize_url only has
 * to join them. The first error ends the parse, and no partial record is returned.
 */
#include "formats/url/url.h"

#include "common/text.h"
#include "formats/url/host.h"
#include "formats/url/percent_encoding.h"

namespace quillmark::formats::url {

namespace {

enum class State {
  SchemeStart,
  Scheme,
  NoScheme,
  SpecialRelativeOrAuthority,
  PathOrAuthority,
  Relative,
  RelativeSlash,
  SpecialAuthoritySlashes,
  SpecialAuthorityIgnoreSlashes,
  Authority,
  Host,
  Port,
  File,
  FileSlash,
  FileHost,
  PathStart,
  Path,
  OpaquePath,
  Query,
  Fragment,
};

// Lies outside 0 to 255, so it cannot be confused with an input byte, not even a NUL inside the
// text.
constexpr int kEof = -1;

// True for ftp, file, http, https, ws and wss.
bool is_special_scheme(std::string_view scheme) {
  return scheme == "http" || scheme == "https" || scheme == "ws" || scheme == "wss" || scheme == "ftp" ||
         scheme == "file";
}

bool is_special(const Url& url) {
  return is_special_scheme(url.scheme);
}

bool includes_credentials(const Url& url) {
  return !url.username.empty() || !url.password.empty();
}

// The default port of a special scheme, or nullopt (file and every other scheme).
std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool is_ascii_alpha(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(int c) {
  return c >= '0' && c <= '9';
}

bool is_c0_control_or_space(char c) {
  return static_cast<unsigned char>(c) <= 0x20;
}
bool is_tab_or_newline(char c) {
  return c == '\t' || c == '\n' || c == '\r';
}

// A dot may also be spelled "%2e" in either case. The Path state leaves "%" unencoded, so that
// spelling reaches this test intact.
bool is_single_dot_segment(std::string_view s) {
  return s == "." || equals_ignoring_ascii_case(s, "%2e");
}

bool is_double_dot_segment(std::string_view s) {
  return s == ".." || equals_ignoring_ascii_case(s, ".%2e") || equals_ignoring_ascii_case(s, "%2e.") ||
         equals_ignoring_ascii_case(s, "%2e%2e");
}

// An ASCII letter followed by ":" or "|"; normalised when it is followed by ":".
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_ascii_alpha(static_cast<unsigned char>(s[0])) && (s[1] == ':' || s[1] == '|');
}
bool is_normalized_windows_drive_letter(std::string_view s) {
  return is_windows_drive_letter(s) && s[1] == ':';
}

// The pair must end the text or be followed by a delimiter: "C|" and "C:/x" match, "C:x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char third = s[2];
  return third == '/' || third == '\\' || third == '?' || third == '#';
}

// Path helpers on the serialised form ("/" before each segment).
std::string_view first_segment(std::string_view path) {
  // Expects a path that is empty or starts with "/". In "/C:/a" the next slash is at 3, so 2 bytes
  // from position 1 give "C:".
  if (path.empty()) return {};
  const std::size_t next = path.find('/', 1);
  return path.substr(1, next == std::string_view::npos ? std::string_view::npos : next - 1);
}

void shorten_path(Url& url) {
  // A lone drive letter stays; tested on the first bytes only, so that a long path costs nothing more.
  if (url.scheme == "file" && url.path.size() == 3 &&
      is_normalized_windows_drive_letter(first_segment(url.path)))
    return;
  // "/a/b" becomes "/a", and "/a" becomes empty. An empty path stays empty, so ".." cannot climb
  // above the root.
  const std::size_t last = url.path.rfind('/');
  if (last != std::string::npos) url.path.erase(last);
}

// The segment must already be encoded. An empty one leaves the path with a trailing slash.
void append_segment(Url& url, std::string_view segment) {
  url.path.push_back('/');
  url.path.append(segment);
}

// URLs are made of Unicode scalar values. Once the UTF-8 is well formed its bytes can be walked one by
// one: every rule below that is not about an ASCII code point treats each byte of a longer sequence
// alike. Surrounding C0 controls and spaces go, and so do tabs and newlines anywhere.
std::string prepare_input(std::string_view raw) {
  const std::string text = utf8_decode_lossy(raw);
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && is_c0_control_or_space(text[begin])) ++begin;
  while (end > begin && is_c0_control_or_space(text[end - 1])) --end;
  // The bytes on either side of a removed one join up, so "ht\ntp:" is read as "http:".
  std::string out;
  out.reserve(end - begin);
  for (std::size_t i = begin; i < end; ++i)
    if (!is_tab_or_newline(text[i])) out.push_back(text[i]);
  return out;
}

// Holds the state of a single parse: run() moves url_ out and nothing resets the flags, so a
// Parser serves one run. base_ is borrowed, may be null and must outlive the run.
class Parser {
 public:
  Parser(std::string input, const Url* base) : input_(std::move(input)), base_(base) {}

  Result<Url> run();

 private:
  // Answers kEof on either side of the input, so states can treat the end as one more code point.
  // The cast keeps bytes from 0x80 up from turning negative where char is signed.
  int at(std::ptrdiff_t i) const {
    return i >= 0 && static_cast<std::size_t>(i) < input_.size() ? static_cast<unsigned char>(input_[i])
                                                                 : kEof;
  }
  std::string_view remaining() const {
    const auto next = static_cast<std::size_t>(pointer_ + 1);
    return next <= input_.size() ? std::string_view(input_).substr(next) : std::string_view();
  }
  std::string_view from_pointer() const {
    const auto here = static_cast<std::size_t>(pointer_);
    return here <= input_.size() ? std::string_view(input_).substr(here) : std::string_view();
  }
  // Reads url_.scheme, so the answer is meaningful only once a state has set the scheme.
  bool special_backslash(int c) const { return c == '\\' && is_special(url_); }

  // Goes to `next` and hands it the current code point again.
  void reconsume_in(State next) {
    state_ = next;
    // run() adds one after each step, so this lands on the same byte. At the end of input it also
    // keeps the loop going, and the next state sees kEof as well.
    --pointer_;
  }
  // On "?" or "#" starts the query or the fragment; answers whether it did.
  bool begin_query_or_fragment(int c) {
    if (c == '?') {
      // Empty is not the same as unset: an empty query still serialises its "?", and the Query
      // state dereferences this optional.
      url_.query = "";
      state_ = State::Query;
      return true;
    }
    if (c == '#') {
      url_.fragment = "";
      state_ = State::Fragment;
      return true;
    }
    return false;
  }
  void take_authority_of_base() {
    url_.username = base_->username;
    url_.password = base_->password;
    url_.host = base_->host;
    url_.port = base_->port;
  }

  // Each returns an error to stop the parse, or nothing to go on.
  std::optional<std::string> step(int c);

  std::string input_;
  const Url* base_;
  Url url_;
  State state_ = State::SchemeStart;
  // Bytes of the component being read. States empty it when they finish one, except that FileHost
  // leaves a drive letter in it for Path.
  std::string buffer_;
  // Once set, a further "@" shows that the earlier one belonged to the credentials.
  bool at_sign_seen_ = false;
  // True between "[" and "]", so that the colons of an IPv6 address do not start a port.
  bool inside_brackets_ = false;
  // Stays set across later "@" signs, so everything after the first ":" goes to the password.
  bool password_token_seen_ = false;
  // Signed because a rewind can leave it at -1 until run() adds one.
  std::ptrdiff_t pointer_ = 0;
};

Result<Url> Parser::run() {
  for (;; ++pointer_) {
    const int c = at(pointer_);
    if (auto error = step(c)) return fail(*error);
    // Tested after the step, so that the end of input is itself handed to a state, which can then
    // finish its component. A step that moved the pointer back keeps the loop running.
    if (pointer_ >= static_cast<std::ptrdiff_t>(input_.size())) break;
  }
  return std::move(url_);
}

std::optional<std::string> Parser::step(int c) {
  switch (state_) {
    case State::SchemeStart:
      if (is_ascii_alpha(c)) {
        buffer_.push_back(ascii_lower(static_cast<char>(c)));
        state_ = State::Scheme;
      } else {
        reconsume_in(State::NoScheme);
      }
      return std::nullopt;

    case State::Scheme:
      if (is_ascii_alpha(c) || is_ascii_digit(c) || c == '+' || c == '-' || c == '.') {
        buffer_.push_back(ascii_lower(static_cast<char>(c)));
      } else if (c == ':') {
        url_.scheme = std::move(buffer_);
        // A moved-from string has unspecified contents, so it is cleared before another state
        // appends to it.
        buffer_.clear();
        if (url_.scheme == "file") {
          state_ = State::File;
        } else if (is_special(url_) && base_ != nullptr && base_->scheme == url_.scheme) {
          state_ = State::SpecialRelativeOrAuthority;
        } else if (is_special(url_)) {
          state_ = State::SpecialAuthoritySlashes;
        } else if (remaining().starts_with('/')) {
          state_ = State::PathOrAuthority;
          // Skips the slash seen ahead, so PathOrAuthority starts on the byte after it.
          ++pointer_;
        } else {
          // With neither a special scheme nor a slash, as in "mailto:x", the rest is one string
          // without segments.
          url_.opaque_path = true;
          state_ = State::OpaquePath;
        }
      } else {
        // Not a scheme after all: start over from the first code point.
        buffer_.clear();
        state_ = State::NoScheme;
        // The loop's increment brings this to 0. "foo/bar" gets here at its slash and is then read
        // as a relative reference.
        pointer_ = -1;
      }
      return std::nullopt;

    case State::NoScheme:
      // Against a base with an opaque path only a reference that starts with "#" can be resolved;
      // there are no segments to replace.
      if (base_ == nullptr || (base_->opaque_path && c != '#')) return "missing-scheme-non-relative-URL";
      if (base_->opaque_path) {
        url_.scheme = base_->scheme;
        url_.path = base_->path;
        url_.opaque_path = true;
        url_.query = base_->query;
        url_.fragment = "";
        state_ = State::Fragment;
      } else {
        reconsume_in(base_->scheme == "file" ? State::File : State::Relative);
      }
      return std::nullopt;

    case State::SpecialRelativeOrAuthority:
    case State::SpecialAuthoritySlashes:
      // The two states differ only when the slashes are missing: "http:x" is relative to a base of
      // the same scheme, but has the host "x" otherwise.
      if (c == '/' && remaining().starts_with('/')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
        ++pointer_;
      } else {
        reconsume_in(state_ == State::SpecialRelativeOrAuthority ? State::Relative
                                                                 : State::SpecialAuthorityIgnoreSlashes);
      }
      return std::nullopt;

    case State::PathOrAuthority:
      if (c == '/')
        state_ = State::Authority;
      else
        reconsume_in(State::Path);
      return std::nullopt;

    case State::Relative:
      // Set before the test below, because special_backslash looks at the scheme.
      url_.scheme = base_->scheme;
      if (c == '/' || special_backslash(c)) {
        state_ = State::RelativeSlash;
        return std::nullopt;
      }
      take_authority_of_base();
      url_.path = base_->path;
      url_.query = base_->query;
      // An empty reference or a lone fragment keeps the query of the base, "?" replaces it, and
      // anything else drops it with the last segment: "c" against "/a/b?q" gives "/a/c".
      if (!begin_query_or_fragment(c) && c != kEof) {
        url_.query.reset();
        shorten_path(url_);
        reconsume_in(State::Path);
      }
      return std::nullopt;

    case State::RelativeSlash:
      if (is_special(url_) && (c == '/' || c == '\\')) {
        state_ = State::SpecialAuthorityIgnoreSlashes;
      } else if (c == '/') {
        state_ = State::Authority;
      } else {
        // After a single slash the authority of the base stays, but its path is not copied, so
        // "/x" replaces the whole path.
        take_authority_of_base();
        reconsume_in(State::Path);
      }
      return std::nullopt;

    case State::SpecialAuthorityIgnoreSlashes:
      if (c != '/' && c != '\\') reconsume_in(State::Authority);
      return std::nullopt;

    case State::Authority:
      if (c == '@') {
        // The earlier "@" was not the end of the credentials, so it is put back in escaped form:
        // "a@b@h" gives the user name "a%40b". The Userinfo set leaves "%" alone, so it is not
        // escaped twice.
        if (at_sign_seen_) buffer_.insert(0, "%40");
        at_sign_seen_ = true;
        for (std::size_t i = 0; i < buffer_.size(); ++i) {
          // Only the first ":" separates; later ones are stored in the password as "%3A".
          if (buffer_[i] == ':' && !password_token_seen_) {
            password_token_seen_ = true;
            continue;
          }
          std::string& target = password_token_seen_ ? url_.password : url_.username;
          percent_encode_append(target, std::string_view(buffer_).substr(i, 1), EncodeSet::Userinfo);
        }
        buffer_.clear();
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
        if (at_sign_seen_ && buffer_.empty()) return "host-missing";
        // The host is read again from where the buffer began.
        pointer_ -= static_cast<std::ptrdiff_t>(buffer_.size()) + 1;
        buffer_.clear();
        state_ = State::Host;
      } else {
        buffer_.push_back(static_cast<char>(c));
      }
      return std::nullopt;

    case State::Host: {
      const bool port_follows = c == ':' && !inside_brackets_;
      if (port_follows || c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
        if (buffer_.empty() && (port_follows || is_special(url_))) return "host-missing";
        auto host = parse_host(buffer_, !is_special(url_));
        if (!host) return host.error();
        url_.host = std::move(*host);
        buffer_.clear();
        if (port_follows)
          state_ = State::Port;
        else
          reconsume_in(State::PathStart);
      } else {
        if (c == '[') inside_brackets_ = true;
        if (c == ']') inside_brackets_ = false;
        buffer_.push_back(static_cast<char>(c));
      }
      return std::nullopt;
    }

    case State::Port:
      if (is_ascii_digit(c)) {
        buffer_.push_back(static_cast<char>(c));
      } else if (c == kEof || c == '/' || c == '?' || c == '#' || special_backslash(c)) {
        if (!buffer_.empty()) {
          std::uint32_t port = 0;
          for (char d : buffer_) {
            port = port * 10 + static_cast<std::uint32_t>(d - '0');
            // Checked after each digit so that a long run cannot overflow: from at most 65535, one
            // more digit reaches at most 655359.
            if (port > 65535) return "port-out-of-range";
          }
          const auto fallback = default_port(url_.scheme);
          if (fallback && *fallback == port)
            url_.port.reset();
          else
            url_.port = static_cast<std::uint16_t>(port);
          buffer_.clear();
        }
        reconsume_in(State::PathStart);
      } else {
        return "port-invalid";
      }
      return std::nullopt;

    case State::File:
      url_.scheme = "file";
      // Empty rather than unset, so that the URL serialises with "//" before its path.
      url_.host = "";
      if (c == '/' || c == '\\') {
        state_ = State::FileSlash;
      } else if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        url_.path = base_->path;
        url_.query = base_->query;
        if (!begin_query_or_fragment(c) && c != kEof) {
          url_.query.reset();
          if (starts_with_windows_drive_letter(from_pointer()))
            url_.path.clear();
          else
            shorten_path(url_);
          reconsume_in(State::Path);
        }
      } else {
        reconsume_in(State::Path);
      }
      return std::nullopt;

    case State::FileSlash:
      if (c == '/' || c == '\\') {
        state_ = State::FileHost;
        return std::nullopt;
      }
      if (base_ != nullptr && base_->scheme == "file") {
        url_.host = base_->host;
        if (!starts_with_windows_drive_letter(from_pointer()) &&
            is_normalized_windows_drive_letter(first_segment(base_->path)))
          append_segment(url_, first_segment(base_->path));
      }
      reconsume_in(State::Path);
      return std::nullopt;

    case State::FileHost:
      if (c != kEof && c != '/' && c != '\\' && c != '?' && c != '#') {
        buffer_.push_back(static_cast<char>(c));
      } else if (is_windows_drive_letter(buffer_)) {
        // Not a host: the drive letter stays in the buffer and becomes the first path segment.
        reconsume_in(State::Path);
      } else {
        if (!buffer_.empty()) {
          auto host = parse_host(buffer_, false);
          if (!host) return host.error();
          url_.host = *host == "localhost" ? std::string() : std::move(*host);
        } else {
          url_.host = "";
        }
        buffer_.clear();
        reconsume_in(State::PathStart);
      }
      return std::nullopt;

    case State::PathStart:
      if (is_special(url_)) {
        state_ = State::Path;
        if (c != '/' && c != '\\') --pointer_;
      } else if (!begin_query_or_fragment(c) && c != kEof) {
        state_ = State::Path;
        if (c != '/') --pointer_;
      }
      return std::nullopt;

    case State::Path: {
      const bool slash = c == '/' || special_backslash(c);
      if (c != kEof && !slash && c != '?' && c != '#') {
        percent_encode_append(buffer_, std::string_view(input_).substr(pointer_, 1), EncodeSet::Path);
        return std::nullopt;
      }
      // When no slash follows, a dot segment still leaves a trailing slash: "/a/b/.." gives "/a/".
      // With a slash, the next segment brings its own.
      if (is_double_dot_segment(buffer_)) {
        shorten_path(url_);
        if (!slash) append_segment(url_, "");
      } else if (is_single_dot_segment(buffer_)) {
        if (!slash) append_segment(url_, "");
      } else {
        // Only the first segment can be a drive. Storing it with ":" lets shorten_path recognise
        // it later.
        if (url_.scheme == "file" && url_.path.empty() && is_windows_drive_letter(buffer_)) buffer_[1] = ':';
        append_segment(url_, buffer_);
      }
      buffer_.clear();
      // Does nothing on a slash or at the end, so the state stays Path and the next segment can
      // begin.
      begin_query_or_fragment(c);
      return std::nullopt;
    }

    case State::OpaquePath:
      if (begin_query_or_fragment(c)) return std::nullopt;
      if (c == ' ') {
        // A space right before the query or fragment is encoded so that the path never ends in one.
        const std::string_view rest = remaining();
        url_.path.append(rest.starts_with('?') || rest.starts_with('#') ? "%20" : " ");
      } else if (c != kEof) {
        percent_encode_append(url_.path, std::string_view(input_).substr(pointer_, 1), EncodeSet::C0Control);
      }
      return std::nullopt;

    case State::Query:
      if (c != '#' && c != kEof) {
        buffer_.push_back(static_cast<char>(c));
        return std::nullopt;
      }
      // The optional is set, since this state is entered only through begin_query_or_fragment.
      // Special schemes also escape the apostrophe.
      percent_encode_append(*url_.query, buffer_,
                            is_special(url_) ? EncodeSet::SpecialQuery : EncodeSet::Query);
      buffer_.clear();
      begin_query_or_fragment(c);
      return std::nullopt;

    case State::Fragment:
      // Only the end of input ends a fragment. A further "#" is part of it and stays unencoded, as
      // it is not in the Fragment set.
      if (c != kEof)
        percent_encode_append(*url_.fragment, std::string_view(input_).substr(pointer_, 1),
                              EncodeSet::Fragment);
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace

// base may be null, in which case a relative reference fails; it is read only during the call.
Result<Url> parse_url(std::string_view input, const Url* base) {
  return Parser(prepare_input(input), base).run();
}

std::string serialize_url(const Url& url, bool exclude_fragment) {
  std::string out;
  out.reserve(url.scheme.size() + (url.host ? url.host->size() : 0) + url.path.size() + 16);
  out.append(url.scheme).push_back(':');
  if (url.host) {
    out.append("//");
    // A password without a user name is written as ":p@", and an empty password leaves out its
    // colon.
    if (includes_credentials(url)) {
      out.append(url.username);
      if (!url.password.empty()) out.append(":").append(url.password);
      out.push_back('@');
    }
    out.append(*url.host);
    if (url.port) out.append(":").append(std::to_string(*url.port));
  }
  // A path that starts with an empty segment would read as an authority without this marker.
  if (!url.host && !url.opaque_path && url.path.size() > 1 && url.path[0] == '/' && url.path[1] == '/')
    out.append("/.");
  out.append(url.path);
  // Tests whether a query is set, not whether it has text, so a bare "?" survives a round trip.
  if (url.query) out.append("?").append(*url.query);
  if (!exclude_fragment && url.fragment) out.append("#").append(*url.fragment);
  return out;
}

}  // namespace quillmark::formats::url
