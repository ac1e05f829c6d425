#pragma once
// Error values. A null Error is success. Fixed errors are created once (constinit, before main)
// and recognised by identity, never by message; errors with a run-time message come from New.
// Nothing in dazuzed throws: every fallible operation returns an Error.

#include <memory>
#include <string>
#include <string_view>

namespace dazuzed {

struct ErrorInfo {
  std::string_view message;
};

class [[nodiscard]] Error {
 public:
  constexpr Error() = default;
  constexpr explicit Error(const ErrorInfo* sentinel) : info_(sentinel) {}

  // An error with a message made at run time (a path, a byte, a library's text). Each call makes
  // a distinct identity.
  static Error New(std::string message);

  explicit operator bool() const { return info_ != nullptr; }
  std::string_view Message() const { return info_ ? info_->message : std::string_view(); }
  std::string String() const { return std::string(Message()); }

  friend bool operator==(const Error& a, const Error& b) { return a.info_ == b.info_; }

 private:
  const ErrorInfo* info_ = nullptr;
  std::shared_ptr<const void> owner_;  // keeps a New() record alive; empty for sentinels
};

inline constexpr ErrorInfo errEOF{"EOF"};
// End of input: returned by readers when nothing is left, and by lexers once all is consumed.
inline constinit const Error ErrEOF{&errEOF};

inline constexpr ErrorInfo errShortBuffer{"short buffer"};
// A writer accepted fewer bytes than it was given, without saying why.
inline constinit const Error ErrShortBuffer{&errShortBuffer};

}  // namespace dazuzed
