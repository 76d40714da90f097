// PString<N>: the door's length-prefixed text of at most N bytes (N <= 255), CP437.
// Assigning or appending beyond N keeps the first N bytes.  Bytes read through operator[]
// are unsigned, so comparisons such as `s[i] <= ' '` behave for bytes above 127.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace console {

template <std::size_t N>
class PString {
  static_assert(N >= 1 && N <= 255, "a PString holds 1 to 255 characters");

 public:
  constexpr PString() = default;
  PString(std::string_view s) { assign(s); }  // NOLINT: implicit on purpose, like Pascal strings
  PString(const char* s) { assign(std::string_view(s)); }  // NOLINT
  template <std::size_t M>
  PString(const PString<M>& other) {  // NOLINT
    assign(other.view());
  }

  static constexpr std::size_t capacity() { return N; }
  std::size_t size() const { return len_; }
  std::size_t length() const { return len_; }
  bool empty() const { return len_ == 0; }
  bool full() const { return len_ == N; }

  // 0-based access; byte values 0..255.
  std::uint8_t operator[](std::size_t i) const { return static_cast<std::uint8_t>(chars_[i]); }
  void set(std::size_t i, std::uint8_t c) { chars_[i] = static_cast<char>(c); }
  std::uint8_t front() const { return len_ ? (*this)[0] : 0; }
  std::uint8_t back() const { return len_ ? (*this)[len_ - 1] : 0; }

  char* data() { return chars_; }
  const char* data() const { return chars_; }
  // The length never exceeds N; saying so lets the compiler see it where a view is copied.
  std::string_view view() const { return std::string_view(chars_, std::min<std::size_t>(len_, N)); }
  operator std::string_view() const { return view(); }  // NOLINT
  std::string str() const { return std::string(view()); }

  void clear() { len_ = 0; }
  void assign(std::string_view s) {
    len_ = static_cast<std::uint8_t>(std::min(s.size(), N));
    if (len_) std::memmove(chars_, s.data(), len_);
  }
  PString& operator=(std::string_view s) {
    assign(s);
    return *this;
  }
  PString& operator=(const char* s) {
    assign(std::string_view(s));
    return *this;
  }
  template <std::size_t M>
  PString& operator=(const PString<M>& other) {
    assign(other.view());
    return *this;
  }
  // Appends what fits; returns false when something was cut.
  bool append(std::string_view s) {
    std::size_t room = N - len_;
    std::size_t n = std::min(room, s.size());
    if (n) std::memmove(chars_ + len_, s.data(), n);
    len_ = static_cast<std::uint8_t>(len_ + n);
    return n == s.size();
  }
  bool push_back(std::uint8_t c) {
    if (len_ == N) return false;
    chars_[len_++] = static_cast<char>(c);
    return true;
  }
  PString& operator+=(std::string_view s) {
    append(s);
    return *this;
  }
  PString& operator+=(char c) {
    push_back(static_cast<std::uint8_t>(c));
    return *this;
  }
  void pop_back() {
    if (len_) --len_;
  }
  // Keeps the first n bytes (no effect when n >= size()).
  void truncate(std::size_t n) {
    if (n < len_) len_ = static_cast<std::uint8_t>(n);
  }
  // Removes count bytes starting at 0-based position pos.
  void erase(std::size_t pos, std::size_t count = std::string::npos) {
    if (pos >= len_) return;
    count = std::min(count, len_ - pos);
    std::memmove(chars_ + pos, chars_ + pos + count, len_ - pos - count);
    len_ = static_cast<std::uint8_t>(len_ - count);
  }
  // Inserts s at 0-based position pos; what no longer fits at the end is cut.  Done in place
  // (s may be a view of this text): going through std::string here made g++ 12 at -O3 report
  // impossible copy sizes wherever it was inlined.
  void insert(std::size_t pos, std::string_view s) {
    pos = std::min<std::size_t>(pos, len_);
    const std::size_t n = std::min(s.size(), N - pos);           // bytes of s that fit
    const std::size_t kept = std::min(len_ - pos, N - pos - n);  // bytes after pos that still fit
    char copy[N];
    if (n) std::memcpy(copy, s.data(), n);
    if (kept) std::memmove(chars_ + pos + n, chars_ + pos, kept);
    if (n) std::memcpy(chars_ + pos, copy, n);
    len_ = static_cast<std::uint8_t>(pos + n + kept);
  }

  // The stored layout of the door's own files: one length byte, then N bytes, the bytes
  // beyond the length zero.  `out` must have room for N + 1 bytes.
  void store(std::uint8_t* out) const {
    out[0] = len_;
    std::memcpy(out + 1, chars_, len_);
    std::memset(out + 1 + len_, 0, N - len_);
  }
  // Reads the stored layout; a length byte above N is taken as N.
  void load(const std::uint8_t* in) {
    len_ = static_cast<std::uint8_t>(std::min<std::size_t>(in[0], N));
    std::memcpy(chars_, in + 1, len_);
  }

  friend bool operator==(const PString& a, std::string_view b) { return a.view() == b; }
  template <std::size_t M>
  friend bool operator==(const PString& a, const PString<M>& b) {
    return a.view() == b.view();
  }

 private:
  std::uint8_t len_ = 0;
  char chars_[N] = {};
};

using Text = PString<255>;

}  // namespace console
