#include "fit/data_file.h"

#include <cstdint>

#include "fit/unit_io.h"

DataSet read_data_file(const char* cdat)
{
    quad scratch = 0;

    // Counting pass: every read that finds a value consumes one non-blank record.
    file_open(cdat, 20);
    const Place first[] = {{&scratch, nullptr}};
    int64_t count = 0;
    while (get_values(first, true)) ++count;
    file_close();

    // Allocated once at the final length, before any value is stored; a count
    // too large for the arrays ends the run here, before m is narrowed.
    DataSet d;
    d.dx = allocate(count, 1);
    d.dy = allocate(count, 1);
    d.res = allocate(count, 1);
    d.m = static_cast<int>(count);

    // Reading pass: the first value of each point is read and discarded.
    file_open(cdat, 20);
    for (int i = 0; i < d.m; ++i) {
        const Place point[] = {{&scratch, nullptr}, {&d.dy[i], nullptr}, {&d.dx[i], nullptr}};
        get_values(point, false);
    }
    file_close();
    return d;
}
