// Every fallible operation yields its value or one user-facing sentence.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace quillmark {

// A value, or the sentence that says why there is none. A class rather than an alias so that it can be
// [[nodiscard]]: a result dropped on the floor is a failure nobody hears of. A call whose outcome truly
// does not matter says so with a `(void)` cast and the reason beside it.
template <typename T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
 public:
  using Base = std::expected<T, std::string>;
  using Base::Base;
  Result() = default;
  Result(const Base& base) : Base(base) {}
  Result(Base&& base) : Base(std::move(base)) {}
};

// A success with no value, or a sentence.
using Status = Result<void>;

inline std::unexpected<std::string> fail(std::string sentence) {
  return std::unexpected<std::string>(std::move(sentence));
}

}  // namespace quillmark
