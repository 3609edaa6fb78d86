// Files, allocation and the ends of a run. The only place that calls open(2),
// read(2), write(2), ftruncate(2) and exit.
#pragma once
#include <cstdint>
#include <string_view>

#include "fit/precision.h"

enum : int { UNIT_NONE = 0, UNIT_STDOUT = -1, UNIT_FILE = 10 };

// Opens the named file (a fixed-length name, blanks around it dropped) under
// unit 10 for reading and writing, creating it when missing; falls back to
// reading only. Ends the run with the report when the open is refused.
void file_open(const char* name, int length);

// Closes the file of unit 10; the file stays.
void file_close();

// A NextRecord for the file of unit 10 (source is ignored). A refused read
// ends the run with error 39.
bool file_next_record(void* source, std::string_view* record);

// Appends record and a line feed to standard output (UNIT_STDOUT) or to the
// file of unit 10, handed to the operating system at once. The first record
// after the open of a regular file cuts it behind that record. A refused write
// or cut ends the run with error 38, a write to a read-only file with 47.
void put_record(int unit, std::string_view record);

// An array of rows x cols zero-filled quad reals that lives until the run
// ends; an extent below 1 counts as 0. Error 179 when the size in bytes does
// not fit in 32 bits, 41 when there is no storage.
quad* allocate(int64_t rows, int64_t cols);

// The run-time error report: the system error line when sys_errno is not 0,
// the report line naming unit (UNIT_NONE for the allocation errors), every open
// file closed, exit status number.
[[noreturn]] void run_error(int number, int unit, int sys_errno);

// Exit status 0 with nothing written, every open file closed.
[[noreturn]] void silent_stop();
