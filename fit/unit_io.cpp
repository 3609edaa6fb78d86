/*
 * Binds the record routines to a unit: reads pull their records through file_next_record, the
 * layout write hands its records to put_on_unit, and a failure result goes to run_error.
 */
#include "fit/unit_io.h"

namespace {

void check(int result)
{
    if (result != READ_OK) run_error(result, UNIT_FILE, 0);
}

void put_on_unit(void* sink, std::string_view record)
{
    // sink is the address of put's own unit parameter, which outlives the layout_write call that
    // uses it.
    put_record(*static_cast<const int*>(sink), record);
}

} // namespace

void get_none()
{
    check(read_none(file_next_record, nullptr));
}

void get_text(char* text, int length)
{
    check(read_text(file_next_record, nullptr, text, length));
}

bool get_values(std::span<const Place> places, bool eof_exit)
{
    int result = read_list(file_next_record, nullptr, places.data(), static_cast<int>(places.size()));
    if (result == READ_END) {
        if (eof_exit) return false;
        // Without eof_exit the end of the file is a failure, so the signal -1 becomes error 24 for
        // check to report.
        result = READ_EOF_ERROR;
    }
    check(result);
    return true;
}

void put(int unit, std::span<const Item> layout, std::span<const Value> values)
{
    int result = layout_write(layout.data(), static_cast<int>(layout.size()), values.data(),
                              static_cast<int>(values.size()), put_on_unit, &unit);
    if (result != WRITE_OK) run_error(result, unit, 0);
}

void put(int unit, std::span<const Item> layout, std::initializer_list<Value> values)
{
    put(unit, layout, std::span<const Value>(values.begin(), values.size()));
}
