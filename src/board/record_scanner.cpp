// RecordScanner: fixed-size records read in whole buffers through the DOS layer, so a large
// USERS file costs one DOS read per buffer rather than one per record.
#include "board/record_scanner.h"

#include <cstring>

#include "board/dos_files.h"
#include "line/dos_memory.h"

namespace board {

// Calls run scanner_open, then scanner_next until it returns false, then scanner_close;
// scanner_next refills the buffer when it runs out and copies out one record. Position and buffer
// belong to each scanner, but the end flag is shared, so it reflects the latest open or read of
// any scanner, and a caller who interleaves two must save and restore it. After a good open it
// turns true only on the call that finds nothing, not with the last record.
RecordScannerState& record_scanner_state() {
  static RecordScannerState state;
  return state;
}

void reset_record_scanner() { record_scanner_state() = RecordScannerState{}; }

bool scanner_at_end() { return record_scanner_state().scanner_at_end; }

void scanner_open(RecordScanner& scanner, std::string_view path, std::uint16_t records_per_buffer,
                  std::uint16_t record_size) {
  scanner = RecordScanner{};
  scanner.file_name = path;
  scanner.record_size = record_size;
  std::uint16_t most = record_size == 0 ? 0 : kScannerBufferLimit / record_size;
  if (records_per_buffer > most) records_per_buffer = most;
  scanner.records_per_buffer = records_per_buffer;
  scanner.buffer_size = static_cast<std::uint16_t>(record_size * records_per_buffer);
  scanner.handle = static_cast<std::int16_t>(dos_open(scanner.file_name.view(), 2));
  // A zero record or buffer size counts as a failed open, so the division in scanner_next never
  // meets a zero.
  if (scanner.handle < 0 || scanner.buffer_size == 0) {
    if (scanner.handle >= 0) dos_close(scanner.handle);
    scanner.handle = -1;
    record_scanner_state().scanner_at_end = true;
    return;
  }
  record_scanner_state().scanner_at_end = false;
  line::dos_get_mem(scanner.buffer, scanner.buffer_size);
}

bool scanner_next(RecordScanner& scanner, void* destination) {
  if (scanner.index >= scanner.count) {
    // The used-up buffer's count moves base on: 25 records at 10 per buffer take it through 10, 20
    // and 25, where it stays, count then being 0.
    scanner.base = static_cast<std::uint16_t>(scanner.base + scanner.count);
    scanner.index = 0;
    scanner.count = 0;
    if (scanner.buffer != nullptr && scanner.handle >= 0) {
      int got = dos_read(scanner.handle, scanner.buffer, scanner.buffer_size);
      if (got > 0) scanner.count = static_cast<std::uint16_t>(got / scanner.record_size);
    }
    if (scanner.count == 0) {
      record_scanner_state().scanner_at_end = true;
      return false;
    }
  }
  std::memcpy(destination, scanner.buffer + std::size_t{scanner.index} * scanner.record_size,
              scanner.record_size);
  ++scanner.index;
  record_scanner_state().scanner_at_end = false;
  return true;
}

std::uint16_t scanner_position(const RecordScanner& scanner) {
  return static_cast<std::uint16_t>(scanner.base + scanner.index);
}

void scanner_close(RecordScanner& scanner) {
  // A failed open took no buffer and has already closed its handle.
  if (scanner.buffer == nullptr) return;
  if (scanner.handle >= 0) dos_close(scanner.handle);
  scanner.handle = -1;
  line::dos_free_mem(scanner.buffer);
}

}  // namespace board
