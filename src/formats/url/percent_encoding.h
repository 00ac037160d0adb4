// Percent-encoding and -decoding of URL components, with the encode sets URLs use.
#pragma once

#include <string>
#include <string_view>

namespace quillmark::formats::url {

// The encode sets, each a superset of the one before it (apart from the two query sets).
enum class EncodeSet {
  C0Control,       // C0 controls and everything above "~"
  Fragment,        // + space " < > `
  Query,           // C0 control set + space " # < >
  SpecialQuery,    // query set + '
  Path,            // query set + ? ^ ` { }
  Userinfo,        // path set + / : ; = @ [ \ ] |
  Component,       // userinfo set + $ % & + ,
  FormUrlencoded,  // component set + ! ' ( ) ~
};

// Appends the UTF-8 bytes of `text` to `out`, each byte in `set` as "%XX" with upper-case hex digits. Every
// byte of a sequence longer than one byte is in every set.
void percent_encode_append(std::string& out, std::string_view text, EncodeSet set);

// `text` percent-encoded with `set`.
std::string percent_encode(std::string_view text, EncodeSet set);

// The value of an ASCII hex digit, or -1.
int hex_digit_value(char c);

// Bytes of `text` with every "%" and two hex digits replaced by the byte they name; any other "%" stays.
std::string percent_decode(std::string_view text);

// The bytes as UTF-8 with each maximal subpart of an ill-formed sequence replaced by one U+FFFD, as
// browsers decode UTF-8.
std::string utf8_decode_lossy(std::string_view bytes);

}  // namespace quillmark::formats::url
