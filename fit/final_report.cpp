/*
 * Writes the same report twice, first to standard output and then to a file, through one shared
 * routine. Only the header and row layouts and the first column's label differ. Each report gives
 * the count, a title, the column heads and one row per simplex vertex.
 */
#include "fit/final_report.h"

#include "fit/unit_io.h"

namespace {

// "FUNKTION" starts at the first digit column of the third value field.
const Item count_layout[] = {slash(), TR(1), A(), I(4)};
const Item title_layout[] = {slash(), TR(1), A()};
const Item screen_header[] = {slash(), TR(3), A(), T(11), A(), T(23), A(), T(40), A(), slash()};
// The index field is I(3) here, not I(5), so the last two heads' shared shift shows only in T(38)
// against T(40).
const Item file_header[] = {slash(), TR(3), A(), T(11), A(), T(23), A(), T(38), A(), slash()};
const Item screen_row[] = {TR(1), I(5), E(15, 6, 10)};
const Item file_row[] = {TR(1), I(3), E(15, 6, 10)};

void report_to(int unit, std::span<const Item> header, std::string_view first_label,
               std::span<const Item> row, int nfunk, const quad* p, const quad* y, int n)
{
    // p is stored by columns with n + 1 rows, so coordinate j of vertex i is p[(j - 1) * mp + (i -
    // 1)].
    const int mp = n + 1;
    put(unit, count_layout, {val(std::string_view("Anzahl der Iterationen: ")), val(nfunk)});
    put(unit, title_layout, {val(std::string_view("Ecken und Funktionswert des Endsimplexes"))});
    put(unit, header,
        {val(first_label), val(std::string_view("P1(I)")),
         val(std::string_view("P2(I)")), val(std::string_view("FUNKTION"))});
    // A row takes n + 2 values (index, n coordinates, function value), so n may be at most 20.
    Value values[22];
    for (int i = 1; i <= n + 1; ++i) {
        int k = 0;
        values[k++] = val(i);
        for (int j = 1; j <= n; ++j) values[k++] = val(p[(j - 1) * mp + (i - 1)]);
        values[k++] = val(y[i - 1]);
        put(unit, row, std::span<const Value>(values, k));
    }
}

} // namespace

void final_report(int nfunk, const quad* p, const quad* y, int n)
{
    report_to(UNIT_STDOUT, screen_header, "ECKE", screen_row, nfunk, p, y, n);
    // Must precede the UNIT_FILE report, whose first record cuts off old contents of a regular
    // file.
    file_open("sim.erg", 7);
    report_to(UNIT_FILE, file_header, "I", file_row, nfunk, p, y, n);
    file_close();
}
