// The shipped example fitted in-process: the whole-run case records its
// output files, and this test shows that they follow from the fit.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "fit/data_file.h"
#include "fit/fun.h"
#include "fit/funk.h"
#include "fit/para.h"
#include "fit/record_write.h"
#include "fit/start_simplex.h"
#include "simplex/amob.h"
#include "support/quad_hex.h"

namespace {

std::vector<std::string> lines_of(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void collect(void* sink, std::string_view record)
{
    static_cast<std::vector<std::string>*>(sink)->emplace_back(record);
}

std::string edit(std::span<const Item> layout, std::span<const Value> values)
{
    std::vector<std::string> records;
    EXPECT_EQ(layout_write(layout.data(), static_cast<int>(layout.size()), values.data(),
                           static_cast<int>(values.size()), collect, &records),
              WRITE_OK);
    std::string joined;
    for (auto& r : records) joined += r + "\n";
    return joined;
}

TEST(ExampleFit, RecordedFilesFollowFromTheFit)
{
    // The values of examples/steuer.dat; its echo lines in the recorded
    // output confirm the starting point.
    para::a0 = 10;
    para::l0 = 50;
    const int n = 2;
    quad p[6] = {0.1Q, 0, 0, 5.0Q, 0, 0};
    quad x[2] = {0.1Q, 5.0Q};
    quad y[3];
    const std::vector<std::string> out = lines_of(EXPECTED_DIR "/stdout");
    ASSERT_GE(out.size(), 6u);
    EXPECT_EQ(out[4], "x( 1) =   0.1000000E+00");
    EXPECT_EQ(out[5], "x( 2) =   0.5000000E+01");

    ASSERT_EQ(chdir(EXAMPLES_DIR), 0);
    char cdat[21] = "zugversuch.dat      ";
    DataSet data = read_data_file(cdat);
    ASSERT_EQ(data.m, 25);

    testing::internal::CaptureStdout();
    start_simplex(p, x, y, n, 0.1Q, data);
    testing::internal::GetCapturedStdout();
    int nfunk = -1;
    amoeba(p, y, n + 1, n, n, &nfunk, data.dx, data.dy, data.m);

    // Every value belongs to its vertex, and vertex 1 is the best.
    for (int i = 0; i <= n; ++i) {
        const quad v[2] = {p[i], p[3 + i]};
        EXPECT_EQ(quad_hex(y[i]), quad_hex(funk(v, n, data.dx, data.dy, data.m)));
        EXPECT_FALSE(y[i] < y[0]);
    }

    // The residual sum of squares at the best vertex is Y(1), bit for bit.
    const quad best[2] = {p[0], p[3]};
    quad rss = 0;
    for (int i = 0; i < data.m; ++i) {
        quad r = fun(n, best, data.dx[i]) - data.dy[i];
        rss = rss + r * r;
    }
    EXPECT_EQ(quad_hex(rss), quad_hex(y[0]));

    // sim.erg: the count and the three rows of this fit.
    const std::vector<std::string> sim = lines_of(EXPECTED_DIR "/expect/sim.erg");
    ASSERT_EQ(sim.size(), 10u);
    const Item count[] = {TR(1), A(), I(4)};
    const Value count_values[] = {val(std::string_view("Anzahl der Iterationen: ")), val(nfunk)};
    EXPECT_EQ(sim[1] + "\n", edit(count, count_values));
    const Item row[] = {TR(1), I(3), E(15, 6, 10)};
    for (int i = 0; i <= n; ++i) {
        const Value v[] = {val(i + 1), val(p[i]), val(p[3 + i]), val(y[i])};
        EXPECT_EQ(sim[7 + i] + "\n", edit(row, v));
    }

    // plot.dat: one record per point, the model at the best vertex.
    const std::vector<std::string> plot = lines_of(EXPECTED_DIR "/expect/plot.dat");
    ASSERT_EQ(plot.size(), 25u);
    const Item plot_row[] = {E(15, 7, 3)};
    quad sum = 0;
    for (int i = 0; i < data.m; ++i) {
        const Value v[] = {val(data.dx[i]), val(data.dy[i]), val(fun(n, best, data.dx[i]))};
        EXPECT_EQ(plot[i] + "\n", edit(plot_row, v));
        sum = sum + data.dy[i];
    }

    // The coefficient of determination from the same residuals.
    quad mean = sum / 25;
    quad tss = 0;
    for (int i = 0; i < data.m; ++i) {
        quad d = mean - data.dy[i];
        tss = tss + d * d;
    }
    const Item coefficient[] = {lit("Bestimmtheitsmass = "), F(10, 5)};
    const Value r2[] = {val(1 - rss / tss)};
    EXPECT_EQ(out[out.size() - 2] + "\n", edit(coefficient, r2));
}

} // namespace
