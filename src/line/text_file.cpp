// Text files bound to the retrying DOS layer: the open, read, write and close hooks that
// assign_shared_text installs, the buffered character and line readers, and buffered output.
// Each TextFile is its own state; this module keeps none.
#include "line/text_file.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "board/dos_files.h"
#include "platform/files.h"

namespace line {

namespace {

constexpr std::uint8_t kEndOfFile = 26;
constexpr std::size_t kNameLimit = 64;
constexpr int kFileNotOpen = 103;  // the run-time I/O result for a closed file
constexpr int kFileNotAssigned = 102;

int shared_text_read(TextFile& f) {
  int n = board::dos_read(f.handle, f.buffer, f.buffer_size);
  // A read the DOS layer gave up on is the end of the data, never a byte count.
  f.buffer_end = static_cast<std::uint16_t>(n < 0 ? 0 : n);
  f.buffer_pos = 0;
  return 0;
}

int shared_text_write(TextFile& f) {
  board::dos_write(f.handle, f.buffer, f.buffer_pos);
  f.buffer_pos = f.buffer_end = 0;
  return 0;  // the DOS layer reports its own failures
}

int shared_text_close(TextFile& f) {
  board::dos_close(f.handle);
  f.handle = -1;
  f.buffer_pos = f.buffer_end = 0;
  return 0;
}

// Output goes to the file when the buffer fills and at close, never line by line.
int no_flush(TextFile&) { return 0; }

int shared_text_open(TextFile& f) {
  f.close_hook = shared_text_close;
  f.flush_hook = no_flush;
  std::string_view name(f.name, strnlen(f.name, kNameLimit));
  int handle = -1;
  switch (f.open_kind) {
    case 0:
      handle = board::dos_open(name, 0);
      f.inout_hook = shared_text_read;
      break;
    case 1:
      handle = board::dos_create(name);
      f.inout_hook = shared_text_write;
      break;
    default:
      handle = board::dos_open_append(name);
      if (handle >= 0) board::seek_text_end(handle);
      f.mode = TextMode::kOutput;
      f.inout_hook = shared_text_write;
      break;
  }
  f.handle = static_cast<std::int16_t>(handle);
  f.buffer_pos = f.buffer_end = 0;
  if (handle >= 0) return 0;
  int error = board::dos_file_state().last_error;
  return error != 0 ? error : board::kErrFileNotFound;
}

int open_as(TextFile& f, int kind, TextMode mode) {
  if (f.mode != TextMode::kClosed) text_close(f);
  if (!f.open_hook) return kFileNotAssigned;
  f.open_kind = kind;
  f.mode = mode;
  int result = f.open_hook(f);
  if (result != 0) {
    f.mode = TextMode::kClosed;
    f.handle = -1;
  }
  return result;
}

// Makes sure an input file has a byte waiting; false at the end of the data.
bool fill(TextFile& f) {
  if (f.buffer_pos < f.buffer_end) return true;
  if (f.mode != TextMode::kInput || !f.inout_hook) return false;
  f.inout_hook(f);
  return f.buffer_pos < f.buffer_end;
}

// Reads the next buffer of a line read straight from the host, as DOS function 3Fh did;
// only a failure goes the retrying (and reporting) way.
bool refill_direct(TextFile& f) {
  platform::FileResult r = platform::files().read(f.handle, f.buffer, f.buffer_size);
  if (r.ok()) {
    f.buffer_end = static_cast<std::uint16_t>(r.value);
    f.buffer_pos = 0;
  } else if (f.inout_hook) {
    f.inout_hook(f);
  } else {
    f.buffer_pos = f.buffer_end = 0;
  }
  return f.buffer_pos < f.buffer_end;
}

// The first position from i (below end) holding a line feed, a carriage return or the
// end-of-file mark 26; end when there is none.
std::size_t next_special(const std::uint8_t* buf, std::size_t i, std::size_t end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8(10);
  const __m128i cr = _mm_set1_epi8(13);
  const __m128i mark = _mm_set1_epi8(static_cast<char>(kEndOfFile));
  while (i + 16 <= end) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buf + i));
    __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                               _mm_cmpeq_epi8(v, mark));
    unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(hit));
    if (bits) return i + static_cast<std::size_t>(__builtin_ctz(bits));
    i += 16;
  }
#endif
  while (i < end && buf[i] != 10 && buf[i] != 13 && buf[i] != kEndOfFile) ++i;
  return i;
}

}  // namespace

void assign_shared_text(TextFile& f, std::string_view name) {
  f.handle = -1;
  f.mode = TextMode::kClosed;
  f.buffer = f.own_buffer;
  f.buffer_size = sizeof f.own_buffer;
  f.buffer_pos = f.buffer_end = 0;
  f.open_hook = shared_text_open;
  f.inout_hook = nullptr;
  f.flush_hook = nullptr;
  f.close_hook = nullptr;
  f.open_kind = 0;
  std::memset(f.name, 0, sizeof f.name);
  std::size_t n = std::min(name.size(), kNameLimit);
  std::memcpy(f.name, name.data(), n);
}

int text_reset(TextFile& f) { return open_as(f, 0, TextMode::kInput); }
int text_rewrite(TextFile& f) { return open_as(f, 1, TextMode::kOutput); }
int text_append(TextFile& f) { return open_as(f, 2, TextMode::kOutput); }

int text_close(TextFile& f) {
  if (f.mode == TextMode::kClosed) return kFileNotOpen;
  if (f.mode == TextMode::kOutput) {
    if (f.inout_hook) f.inout_hook(f);
    // An appended file ends where its new text ends: whatever followed the end-of-file
    // mark that the text overwrote is cut off (DOS's zero-byte write).
    if (f.open_kind == 2 && f.handle >= 0) board::dos_write(f.handle, f.buffer, 0);
  }
  if (f.close_hook) f.close_hook(f);
  f.mode = TextMode::kClosed;
  f.handle = -1;
  return 0;
}

void set_text_buffer(TextFile& f, std::uint8_t* buffer, std::uint16_t size) {
  f.buffer = buffer;
  f.buffer_size = size;
  f.buffer_pos = f.buffer_end = 0;
}

void text_write(TextFile& f, std::string_view text) {
  if (f.mode != TextMode::kOutput) return;
  while (!text.empty()) {
    std::size_t room = f.buffer_size - f.buffer_pos;
    std::size_t n = std::min(room, text.size());
    std::memcpy(f.buffer + f.buffer_pos, text.data(), n);
    f.buffer_pos = static_cast<std::uint16_t>(f.buffer_pos + n);
    text.remove_prefix(n);
    if (f.buffer_pos == f.buffer_size && f.inout_hook) f.inout_hook(f);
  }
}

void text_flush(TextFile& f) {
  if (f.mode == TextMode::kOutput && f.buffer_pos > 0 && f.inout_hook) f.inout_hook(f);
}

void text_write_line(TextFile& f, std::string_view text) {
  text_write(f, text);
  text_write(f, "\r\n");
}

bool text_eof(TextFile& f) {
  if (f.mode != TextMode::kInput) return true;
  return !fill(f) || f.buffer[f.buffer_pos] == kEndOfFile;
}

std::uint8_t text_read_char(TextFile& f) {
  if (f.mode != TextMode::kInput || !fill(f)) return kEndOfFile;
  std::uint8_t c = f.buffer[f.buffer_pos];
  if (c != kEndOfFile) ++f.buffer_pos;
  return c;
}

std::uint8_t text_peek_char(TextFile& f) {
  if (f.mode != TextMode::kInput || !fill(f)) return kEndOfFile;
  return f.buffer[f.buffer_pos];
}

// Works on the buffer directly: the bytes that matter (line feed, carriage return, the mark
// 26) are found 16 at a time, and the text between them is copied in runs, so a line costs
// neither a call per character nor more than one refill per buffer.  The line is built in
// place in dest.
void fast_read_line(TextFile& f, console::PString<255>& dest, std::uint16_t room) {
  char* line = dest.data();
  std::size_t len = 0;
  const std::size_t keep = room == 0 ? 0 : std::min<std::size_t>(room - 1u, dest.capacity());
  bool got_any = false;  // a byte other than CR was taken in this call
  bool end_of_data = f.mode != TextMode::kInput;
  bool line_done = false;

  while (!end_of_data && !line_done) {
    if (f.buffer_pos >= f.buffer_end && !refill_direct(f)) {
      end_of_data = true;
      break;
    }
    const std::uint8_t* buf = f.buffer;
    std::size_t i = f.buffer_pos;
    const std::size_t end = f.buffer_end;
    while (i < end) {
      std::size_t j = next_special(buf, i, end);
      if (j > i) {
        got_any = true;
        // A line longer than the room keeps its first room - 1 characters; the rest of it
        // is skipped, so the next call starts with the next line.
        std::size_t take = std::min(j - i, keep - len);
        std::memcpy(line + len, buf + i, take);
        len += take;
      }
      if (j == end) {
        i = end;
        break;
      }
      if (buf[j] == 10) {
        i = j + 1;
        line_done = true;
        break;
      }
      if (buf[j] == kEndOfFile) {
        // The mark stays in place: the data ends there for every later read too.
        i = j;
        end_of_data = true;
        break;
      }
      i = j + 1;                      // a carriage return is dropped
      if (i < end && buf[i] == 10) {  // and CR LF is the usual line end
        ++i;
        line_done = true;
        break;
      }
    }
    f.buffer_pos = static_cast<std::uint16_t>(i);
  }

  if (end_of_data && !got_any) {
    dest = "\x1A";
    return;
  }
  dest.assign(std::string_view(line, len));  // the characters are in place: sets the length
}

}  // namespace line
