#pragma once
// Error values. A null Error is success. Fixed errors are created once (constinit, before main)
// and recognised by identity, never by message; errors with a run-time message come from New.
// Nothing in dazuzed throws: every fallible operation returns an Error.

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace dazuzed {

struct ErrorInfo {
  std::string_view message;
};

// Where in its input an error was found: 1-based line and column (the column counts bytes, as
// most compilers' do). Zero when unknown.
struct Position {
  int64_t line = 0;
  int64_t col = 0;
};

class [[nodiscard]] Error {
 public:
  constexpr Error() = default;
  constexpr explicit Error(const ErrorInfo* sentinel) : info_(sentinel) {}

  // An error with a message made at run time (a path, a byte, a library's text). Each call makes
  // a distinct identity.
  static Error New(std::string message);

  // The same error (equal to this one, as a fixed error stays equal to itself) found at p.
  Error At(Position p) const;
  // Where it was found; line 0 when it was not said.
  Position Where() const { return pos_ ? *pos_ : Position{}; }

  explicit operator bool() const { return info_ != nullptr; }
  std::string_view Message() const { return info_ ? info_->message : std::string_view(); }
  std::string String() const { return std::string(Message()); }

  friend bool operator==(const Error& a, const Error& b) { return a.info_ == b.info_; }

 private:
  const ErrorInfo* info_ = nullptr;
  const Position* pos_ = nullptr;      // in the record owner_ keeps, when At gave one
  std::shared_ptr<const void> owner_;  // keeps a New() or At() record alive; empty for sentinels
};

inline constexpr ErrorInfo errEOF{"EOF"};
// End of input: returned by readers when nothing is left, and by lexers once all is consumed.
inline constinit const Error ErrEOF{&errEOF};

inline constexpr ErrorInfo errShortBuffer{"short buffer"};
// A writer accepted fewer bytes than it was given, without saying why.
inline constinit const Error ErrShortBuffer{&errShortBuffer};

inline constexpr ErrorInfo errOutOfMemory{"out of memory"};
// Storage could not be had: the shifting lexer's buffer could not grow, or an allocation on the
// minifying path failed (the registry turns std::bad_alloc into this). Fixed, so reporting it
// allocates nothing.
inline constinit const Error ErrOutOfMemory{&errOutOfMemory};

}  // namespace dazuzed
