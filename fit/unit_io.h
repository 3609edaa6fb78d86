// The reads and the layout write on a unit: each failure they return ends the
// run with the report for that unit.
#pragma once
#include <initializer_list>
#include <span>

#include "fit/files.h"
#include "fit/record_read.h"
#include "fit/record_write.h"

// A read of no values on unit 10.
void get_none();

// The fixed-width text read on unit 10.
void get_text(char* text, int length);

// A free-form read on unit 10. With eof_exit, the end of the file before a
// value returns false; without it, it is error 24.
bool get_values(std::span<const Place> places, bool eof_exit);

// A layout write to UNIT_STDOUT or to the file of unit 10.
void put(int unit, std::span<const Item> layout, std::span<const Value> values);
void put(int unit, std::span<const Item> layout, std::initializer_list<Value> values);
