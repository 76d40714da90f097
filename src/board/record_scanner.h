// RecordScanner: the buffered sequential reader of fixed-size records (the USERS file, ballot
// files).  Owns the scanner_at_end flag; the buffer is a DOS memory block held from open to
// close, and the file is read one whole buffer per DOS read.
#pragma once

#include <cstdint>
#include <string_view>

#include "console/pstring.h"

namespace board {

struct RecordScanner {
  console::PString<64> file_name;  // the path given at open, cut to 64 characters
  std::int16_t handle = -1;        // -1 when the open failed
  std::uint16_t records_per_buffer = 0;
  std::uint16_t record_size = 0;  // bytes
  std::uint16_t buffer_size = 0;  // bytes, below 64 KB
  std::uint8_t* buffer = nullptr;
  // Record numbers are 16-bit, as in the DOS original: they wrap after 65535 records, which
  // only scanner_position shows; the reading itself never depends on them.
  std::uint16_t base = 0;   // record number of the first record in the buffer
  std::uint16_t index = 0;  // next record within the buffer
  std::uint16_t count = 0;  // whole records in the buffer
};

struct RecordScannerState {
  bool scanner_at_end = true;
};
RecordScannerState& record_scanner_state();
void reset_record_scanner();

// The buffer holds at most 65024 bytes of whole records.
constexpr std::uint16_t kScannerBufferLimit = 65024;

// Opens path for reading and writing through the DOS layer; on success takes the buffer
// (the memory service ends the door when none is left).  scanner_at_end is true after a
// failed open.
void scanner_open(RecordScanner& scanner, std::string_view path, std::uint16_t records_per_buffer,
                  std::uint16_t record_size);
// Copies the next whole record (record_size bytes) into destination and returns true; at
// the end sets scanner_at_end, leaves destination alone and returns false.  A partial record
// at the end of the file is never delivered.
bool scanner_next(RecordScanner& scanner, void* destination);
// The record number (from 0) that the next scanner_next would deliver.
std::uint16_t scanner_position(const RecordScanner& scanner);
void scanner_close(RecordScanner& scanner);
bool scanner_at_end();

}  // namespace board
