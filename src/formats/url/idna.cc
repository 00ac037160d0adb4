#include "formats/url/idna.h"

#include <unicode/uidna.h>

#include <memory>

#include "common/text.h"

namespace quillmark::formats::url {

namespace {

struct IdnaCloser {
  void operator()(UIDNA* idna) const { uidna_close(idna); }
};

// One shared, immutable converter: ICU documents a UIDNA object as safe to use from several threads.
const UIDNA* converter() {
  static const std::unique_ptr<UIDNA, IdnaCloser> idna = [] {
    UErrorCode status = U_ZERO_ERROR;
    UIDNA* made = uidna_openUTS46(UIDNA_CHECK_BIDI | UIDNA_CHECK_CONTEXTJ | UIDNA_NONTRANSITIONAL_TO_ASCII |
                                      UIDNA_NONTRANSITIONAL_TO_UNICODE,
                                  &status);
    return std::unique_ptr<UIDNA, IdnaCloser>(U_SUCCESS(status) ? made : nullptr);
  }();
  return idna.get();
}

// ICU always reports hyphen placement and DNS length problems; URLs do not check either, so these
// errors alone do not make a domain invalid.
constexpr std::uint32_t kIgnoredErrors = UIDNA_ERROR_EMPTY_LABEL | UIDNA_ERROR_LABEL_TOO_LONG |
                                         UIDNA_ERROR_DOMAIN_NAME_TOO_LONG | UIDNA_ERROR_LEADING_HYPHEN |
                                         UIDNA_ERROR_TRAILING_HYPHEN | UIDNA_ERROR_HYPHEN_3_4;

// An ASCII domain none of whose labels starts with "xn--" maps to its lower-case self: every ASCII code
// point is valid or an upper-case letter under these options, and no bidi or joiner rule can apply.
bool takes_ascii_path(std::string_view domain) {
  std::size_t label_start = 0;
  for (std::size_t i = 0; i <= domain.size(); ++i) {
    if (i < domain.size() && static_cast<unsigned char>(domain[i]) >= 0x80) return false;
    if (i == domain.size() || domain[i] == '.') {
      const std::string_view label = domain.substr(label_start, i - label_start);
      if (label.size() >= 4 && (label[0] | 0x20) == 'x' && (label[1] | 0x20) == 'n' && label[2] == '-' &&
          label[3] == '-')
        return false;
      label_start = i + 1;
    }
  }
  return true;
}

Result<std::string> map_with_icu(std::string_view domain) {
  const UIDNA* idna = converter();
  if (idna == nullptr) return fail("domain-to-ASCII");
  std::string out(domain.size() * 2 + 16, '\0');
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode status = U_ZERO_ERROR;
    UIDNAInfo info = UIDNA_INFO_INITIALIZER;
    const int32_t length =
        uidna_nameToASCII_UTF8(idna, domain.data(), static_cast<int32_t>(domain.size()), out.data(),
                               static_cast<int32_t>(out.size()), &info, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR && attempt == 0) {
      out.assign(static_cast<std::size_t>(length) + 1, '\0');
      continue;
    }
    if (U_FAILURE(status)) return fail("domain-to-ASCII");
    if ((info.errors & ~kIgnoredErrors) != 0) return fail("domain-to-ASCII");
    out.resize(static_cast<std::size_t>(length));
    return out;
  }
  return fail("domain-to-ASCII");
}

}  // namespace

bool is_forbidden_host_code_point(unsigned char c) {
  switch (c) {
    case 0x00:
    case 0x09:
    case 0x0A:
    case 0x0D:
    case ' ':
    case '#':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
      return true;
    default:
      return false;
  }
}

namespace {

// The forbidden host code points plus C0 controls, "%" and DEL.
bool is_forbidden_domain_code_point(unsigned char c) {
  return is_forbidden_host_code_point(c) || c < 0x20 || c == '%' || c == 0x7F;
}

}  // namespace

Result<std::string> domain_to_ascii(std::string_view domain) {
  std::string result;
  if (takes_ascii_path(domain)) {
    result = ascii_lowercase(domain);
  } else {
    auto mapped = map_with_icu(domain);
    if (!mapped) return mapped;
    result = std::move(*mapped);
  }
  if (result.empty()) return fail("domain-to-ASCII");
  for (char c : result)
    if (is_forbidden_domain_code_point(static_cast<unsigned char>(c)))
      return fail("domain-invalid-code-point");
  return result;
}

}  // namespace quillmark::formats::url
