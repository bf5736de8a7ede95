// Errors are values: every fallible operation answers a Result whose error is the
// Simplified Chinese sentence the page shows unchanged.
#pragma once

#include <string>
#include <utility>

#include <tl/expected.hpp>

namespace kovra {

template <class T>
class [[nodiscard]] Result : public tl::expected<T, std::string> {
 public:
  using tl::expected<T, std::string>::expected;
  Result(tl::expected<T, std::string> other) : tl::expected<T, std::string>(std::move(other)) {}
};

inline tl::unexpected<std::string> fail(std::string message) {
  return tl::unexpected<std::string>(std::move(message));
}

namespace detail {
template <class T>
T take_value(tl::expected<T, std::string>&& result) {
  return std::move(*result);
}
inline void take_value(tl::expected<void, std::string>&&) {}
}  // namespace detail

}  // namespace kovra

// Evaluates a Result; on error returns that error from the enclosing function, otherwise
// yields the value (or nothing for Result<void>).
#define TRY(expr)                                                                       \
  ({                                                                                    \
    auto kovra_try_result_ = (expr);                                                    \
    if (!kovra_try_result_) return ::kovra::fail(std::move(kovra_try_result_).error()); \
    ::kovra::detail::take_value(std::move(kovra_try_result_));                          \
  })
