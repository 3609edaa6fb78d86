// The program's entry: one fit from the control file to the plot file, in
// seven phases.
#include "fit/data_file.h"
#include "fit/final_report.h"
#include "fit/goodness_of_fit.h"
#include "fit/para.h"
#include "fit/start_simplex.h"
#include "fit/unit_io.h"
#include "simplex/amob.h"

namespace {

// What the control file gives the later phases.
struct Control {
    char cdat[20];
    int n;
    quad step;
    quad* p; // n + 1 vertices by n coordinates, stored by columns
    quad* x;
    quad* y;
};

void banner()
{
    static const Item title[] = {slash(), lit("*** nichtlinearer Optimierungsalgorythmus SIMPLEX ****")};
    static const Item version[] = {lit("                Version 1.1"), slash()};
    put(UNIT_STDOUT, title, {});
    put(UNIT_STDOUT, version, {});
}

quad read_real(quad* place)
{
    const Place places[] = {{place, nullptr}};
    get_values(places, false);
    return *place;
}

Control control_file()
{
    Control c{};
    file_open("steuer.dat", 10);
    get_none();
    get_text(c.cdat, 20);
    get_none();
    read_real(&para::a0);
    get_none();
    read_real(&para::l0);
    get_none();
    const Place count[] = {{nullptr, &c.n}};
    get_values(count, false);
    // The model reads p1 and p2 and the minimiser holds 20 coordinates: any
    // other N is a value its place cannot take.
    if (c.n < 2 || c.n > 20) run_error(READ_CONVERSION, UNIT_FILE, 0);
    c.p = allocate(c.n + 1, c.n);
    c.x = allocate(c.n, 1);
    c.y = allocate(c.n + 1, 1);
    get_none();
    static const Item echo[] = {lit("x("), I(2), lit(") = "), E(15, 7)};
    for (int i = 1; i <= c.n; ++i) {
        c.x[i - 1] = read_real(&c.p[(i - 1) * (c.n + 1)]);
        put(UNIT_STDOUT, echo, {val(i), val(c.x[i - 1])});
    }
    get_none();
    read_real(&c.step);
    file_close();
    return c;
}

} // namespace

int main()
{
    banner();
    Control c = control_file();
    DataSet data = read_data_file(c.cdat);
    start_simplex(c.p, c.x, c.y, c.n, c.step, data);
    int nfunk = 0;
    amoeba(c.p, c.y, c.n + 1, c.n, c.n, &nfunk, data.dx, data.dy, data.m);
    final_report(nfunk, c.p, c.y, c.n);
    goodness_of_fit(c.x, c.p, c.n, data);
    return 0;
}
