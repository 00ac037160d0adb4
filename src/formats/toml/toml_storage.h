// The inside of a TOML document, shared by its reader, printer and editor. Nodes are allocated in chunks
// so that an 8 MiB file costs a few hundred allocations, and their addresses never change.
#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "formats/toml/toml_document.h"

namespace quillmark::formats::toml {

template <class T>
class Arena {
 public:
  T* make() { return make_array(1).data(); }

  std::span<T> make_array(std::size_t n) {
    if (n == 0) return {};
    if (chunks_.empty() || used_ + n > size_) {
      size_ = n > kChunk ? n : kChunk;
      chunks_.push_back(std::make_unique<T[]>(size_));
      used_ = 0;
    }
    T* first = chunks_.back().get() + used_;
    used_ += n;
    return {first, n};
  }

 private:
  static constexpr std::size_t kChunk = 256;
  std::vector<std::unique_ptr<T[]>> chunks_;
  std::size_t used_ = 0;
  std::size_t size_ = 0;
};

struct Document::Storage {
  std::string source;     // a copy of the text as read, byte-order mark included, unless it was read in place
  std::string_view text;  // the text as read: `source`, or the caller's when read in place
  std::deque<std::string> texts;  // text written by edits
  std::size_t texts_size = 0;     // their bytes in all
  Arena<KeyValue> lines;
  Arena<KeyPart> key_parts;
  Arena<Table> tables;
  Arena<ArrayOfTables> arrays;
  Arena<ArrayBody> array_bodies;
  Arena<Section> sections;
  std::vector<Section*> order;  // sections in printing order; the root's first
  std::string_view trailing;    // blank and comment lines after the last statement
  std::string_view newline = "\n";

  std::string_view store(std::string text) {
    texts_size += text.size();
    return texts.emplace_back(std::move(text));
  }

  // A key part over `written`: the lead, the key as written (`repr` bytes) and the trail. A name that the
  // written key does not show as it is (a quoted key with escapes) follows a stored copy of `written`,
  // where the part finds it.
  KeyPart key_part(std::string_view written, std::size_t lead, std::size_t repr, std::string_view name) {
    const std::string_view key = written.substr(lead, repr);
    if (KeyPart::names_itself(key, name))
      return KeyPart(written, lead, repr, key == name ? key : key.substr(1, name.size()));
    std::string copy(written);
    copy.append(name);
    const std::string_view stored = store(std::move(copy));
    return KeyPart(stored.substr(0, written.size()), lead, repr, stored.substr(written.size()));
  }
};

}  // namespace quillmark::formats::toml
