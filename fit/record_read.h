// The three reads of text records. They know records and fields, not files:
// records come from a source one at a time, and every failure is returned as
// the error number that the caller turns into the report.
#pragma once
#include <cstdint>
#include <string_view>

#include "fit/precision.h"

// Gives the next record (its line feed, and a carriage return just before it,
// removed) or false when the file has ended. The record stays valid until the
// next call.
using NextRecord = bool (*)(void* source, std::string_view* record);

// One receiver of a free-form read: exactly one of the two is set.
struct Place {
    quad* real;
    int32_t* integer;
};

enum : int {
    READ_OK = 0,
    READ_END = -1,       // the file ended while the read looked for a field
    READ_EOF_ERROR = 24, // a read that needs a record found none
    READ_SYNTAX = 59,    // list-directed I/O syntax error
    READ_CONVERSION = 64 // input conversion error
};

// Consumes exactly one record: READ_OK or READ_EOF_ERROR.
int read_none(NextRecord next, void* source);

// Consumes exactly one record and sets text to its first length characters,
// padded with blanks: READ_OK or READ_EOF_ERROR.
int read_text(NextRecord next, void* source, char* text, int length);

// The free-form read into count places: READ_OK, READ_END, READ_SYNTAX or
// READ_CONVERSION. Places filled before a failure keep their new values.
int read_list(NextRecord next, void* source, const Place* places, int count);
