/*
 * Checks read_list, read_none and read_text against tables of short records held in memory. Each
 * reader gets its records through next_record, and the Source behind it counts how many were
 * taken, so a case can pin down the values, the return code and how far the input advanced. Places
 * are filled with a marker before a read, which lets a case tell a value that was stored from a
 * place that was left alone. Most cases with real places go through check_reals and read_reals;
 * integer places, mixed places, successive reads and very long records build their own Source.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/record_read.h"
#include "support/quad_hex.h"

namespace {

// Records in memory, handed out one at a time like the files layer does.
struct Source {
    std::vector<std::string> records;
    // Index of the next record to hand out, and so also the number consumed; it persists across
    // reads on the same Source.
    size_t taken = 0;
};

// The callback given to the readers; p is the Source that the caller passed along with it. The
// view points into the strings of that Source, so it holds only while the Source lives and its
// records are not changed. At the end it returns false and leaves both *record and the count as
// they were.
bool next_record(void* p, std::string_view* record)
{
    auto* s = static_cast<Source*>(p);
    if (s->taken == s->records.size()) return false;
    *record = s->records[s->taken++];
    return true;
}

// What every place holds before a read, so that "unchanged" can be seen.
constexpr quad K = 42;
// The same marker for integer places; no integer case reads 4242 from its record.
constexpr int32_t KI = 4242;
const quad inf = __builtin_infq();

// Brackets each record so that blanks and record boundaries show in a failure message: "1" and
// ",2" become "[1][,2]".
std::string join(const std::vector<std::string>& records)
{
    std::string s;
    for (const std::string& r : records) s += "[" + r + "]";
    return s;
}

// Makes one read with a real place for each element of *values. The places hold pointers into the
// vector, so it must not be resized during the call.
int read_reals(Source* source, std::vector<quad>* values)
{
    std::vector<Place> places;
    for (quad& v : *values) places.push_back({&v, nullptr});
    return read_list(next_record, source, places.data(), static_cast<int>(places.size()));
}

struct RealCase {
    std::vector<std::string> records;
    int rc;
    std::vector<quad> want; // also gives the number of places
    int taken;              // records consumed; -1: not checked
};

// Runs each case on a fresh Source, so no state passes from one case to the next.
void check_reals(const std::vector<RealCase>& cases)
{
    for (const RealCase& c : cases) {
        SCOPED_TRACE(join(c.records));
        Source source{c.records};
        std::vector<quad> values(c.want.size(), K);
        EXPECT_EQ(read_reals(&source, &values), c.rc);
        // Compared through quad_hex and not with ==, because an expected NaN would be unequal even
        // to itself. Places behind an error or the end of input are checked too, where the table
        // expects K.
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(quad_hex(values[i]), quad_hex(c.want[i])) << "place " << i;
        if (c.taken >= 0) {
            EXPECT_EQ(source.taken, static_cast<size_t>(c.taken));
        }
    }
}

} // namespace

// The exponent may follow E, D or Q in either case, or just a sign: "1.5+3" is 1500. A comma
// separates fields and is no decimal sign, so "1,5" gives 1. A value too small to represent
// becomes 0 without an error.
TEST(ReadList, OneRealPlace)
{
    check_reals({
        {{"2.5"}, READ_OK, {2.5Q}, 1},
        {{"   2.5   and a remark"}, READ_OK, {2.5Q}, 1},
        {{"", "   ", "3"}, READ_OK, {3}, 3},
        {{"1.5d3"}, READ_OK, {1500}, 1},
        {{"1.5E+3"}, READ_OK, {1500}, 1},
        {{"1.5+3"}, READ_OK, {1500}, 1},
        {{"15q2"}, READ_OK, {1500}, 1},
        {{"1D-2"}, READ_OK, {0.01Q}, 1},
        {{".5"}, READ_OK, {0.5Q}, 1},
        {{"+0.5e0"}, READ_OK, {0.5Q}, 1},
        {{"5."}, READ_OK, {5}, 1},
        {{"1E"}, READ_OK, {1}, 1},
        {{"1,5"}, READ_OK, {1}, 1},
        {{"-0"}, READ_OK, {-0.0Q}, 1},
        {{"1e-5000"}, READ_OK, {0}, 1},
        {{"10384593717069655257060992658440193"}, READ_OK, {10384593717069655257060992658440194.0Q}, 1},
        {{"\t\r 7\t"}, READ_OK, {7}, 1},
    });
}

// The first letter, after an optional point, decides a truth value: true is stored as -1 and false
// as 0, and the rest of the word is ignored up to a separator. So "time" reads as -1 and "Tx,5" as
// -1 and 5.
TEST(ReadList, SpecialValuesAndTruthValues)
{
    const quad nan = quiet_nan();
    check_reals({
        {{"-inf"}, READ_OK, {-inf}, 1},
        {{"Infinity"}, READ_OK, {inf}, 1},
        {{"+INF"}, READ_OK, {inf}, 1},
        {{"-iNfInItY"}, READ_OK, {-inf}, 1},
        {{"nan"}, READ_OK, {nan}, 1},
        {{"-NaN"}, READ_OK, {nan}, 1},
        {{"T"}, READ_OK, {-1}, 1},
        {{".true."}, READ_OK, {-1}, 1},
        {{"time"}, READ_OK, {-1}, 1},
        {{"F"}, READ_OK, {0}, 1},
        {{".F."}, READ_OK, {0}, 1},
        {{"Fehler"}, READ_OK, {0}, 1},
        {{"T*x'(;"}, READ_OK, {-1}, 1},
        {{"Tx,5"}, READ_OK, {-1, 5}, 1},
        {{"t)"}, READ_SYNTAX, {-1, K}, 1},
    });
}

// A carriage return passes as a blank in front of a field, but directly behind a digit, as in
// "5\r", it makes the field malformed. The place keeps its marker and the record counts as
// consumed.
TEST(ReadList, SyntaxErrors)
{
    const char* fields[] = {
        "1.5x", "a0 = 1.5", "#1", "1;2", "1.5e+", "+", "-", ".", "+.", "E5", ".e5", "1..5",
        "1e5e6", "1E+-5", "+-1", "1+", "1E5+", "1E5.5x", "1.5E5.5", "5\r", "5\r\r", "1(",
        "(1", ")", "zwei", "Punkt", "inf5", "nan()", "*5", "2*3*4", "2*)", "2*1.5x",
    };
    for (const char* f : fields) check_reals({{{f}, READ_SYNTAX, {K}, 1}});
}

// These fields report a different code from the malformed ones, and a trailing letter can tip the
// balance: "1E5.5" belongs here, "1E5.5x" among the syntax errors. A repeat count of 0 is refused,
// and so is a value just past the largest binary128, such as 1.2e4932.
TEST(ReadList, ConversionErrors)
{
    const char* fields[] = {
        "'2.5'", "\"2.5\"", "1e5000", "1.2e4932", "-1.2e4932", "infin", "nix", "1E5.5",
        "1E.5", "1E.", "1+2+3", "1e99999999999999999999999", "1.5*2", "a*2", "0*5", "2*'x'",
    };
    for (const char* f : fields) check_reals({{{f}, READ_CONVERSION, {K}, 1}});
}

// Exponent digits must not overflow a counter: leading zeros are harmless, a huge negative
// exponent gives a zero with the sign of the number, and a zero significand stays 0 whatever the
// exponent.
TEST(ReadList, ExponentOfAnyLength)
{
    check_reals({
        {{"1e0000000000000000000000000000001"}, READ_OK, {10}, 1},
        {{"1e-99999999999999999999999"}, READ_OK, {0}, 1},
        {{"0e99999999999999999999999"}, READ_OK, {0}, 1},
        {{"-1q-99999999999999999999999"}, READ_OK, {-0.0Q}, 1},
    });
}

// A read goes on to further records until every place is served, and skips blank ones. On an error
// or at the end of input, places already served keep their new values and the rest stay unchanged.
TEST(ReadList, SeveralPlaces)
{
    check_reals({
        {{"1 0.52 10.0"}, READ_OK, {1, 0.52Q, 10}, 1},
        {{"1,0.52,10.0"}, READ_OK, {1, 0.52Q, 10}, 1},
        {{"1 , 0.52 ,10.0"}, READ_OK, {1, 0.52Q, 10}, 1},
        {{"\r1\t0.52 \r 10.0"}, READ_OK, {1, 0.52Q, 10}, 1},
        {{"1 0.52", "10 run B"}, READ_OK, {1, 0.52Q, 10}, 2},
        {{"1", "", "  0.52", " \t", "10", "11"}, READ_OK, {1, 0.52Q, 10}, 5},
        {{"1 0,52 10,0"}, READ_OK, {1, 0, 52}, 1},
        {{"1 0.52"}, READ_END, {1, 0.52Q, K}, 1},
        {{"1 0.52,", "  "}, READ_END, {1, 0.52Q, K}, 2},
        {{"1 x 3"}, READ_SYNTAX, {1, K, K}, 1},
        {{"1 1e5000 3"}, READ_CONVERSION, {1, K, K}, 1},
        // Extra fields are never looked at, not even when they are malformed.
        {{"1.5 abc"}, READ_OK, {1.5Q}, 1},
        {{"1.5 ) 'x"}, READ_OK, {1.5Q}, 1},
        {{"1 2 3 4 5x"}, READ_OK, {1, 2, 3}, 1},
    });
}

// An empty field between commas leaves its place unchanged but uses it up; a slash ends the read
// with READ_OK and leaves all remaining places unchanged.
TEST(ReadList, NullValuesAndSlash)
{
    check_reals({
        {{",7"}, READ_OK, {K}, 1},
        {{",7"}, READ_OK, {K, 7}, 1},
        {{",,7"}, READ_OK, {K, K, 7}, 1},
        {{" , 7"}, READ_OK, {K, 7}, 1},
        {{"", "  ", " ,7"}, READ_OK, {K, 7}, 3},
        {{","}, READ_OK, {K}, 1},
        {{"1, ,10"}, READ_OK, {1, K, 10}, 1},
        {{"1,,10"}, READ_OK, {1, K, 10}, 1},
        {{"1 ,, 10"}, READ_OK, {1, K, 10}, 1},
        // A comma that opens a record separates when the last field had none.
        {{"1", ",2"}, READ_OK, {1, 2}, 2},
        {{"1 ", "", " , 2"}, READ_OK, {1, 2}, 3},
        {{"1,", ",2"}, READ_OK, {1, K, 2}, 2},
        {{"1 ,", "", ",2"}, READ_OK, {1, K, 2}, 3},
        {{"/7"}, READ_OK, {K}, 1},
        {{"1 0.52 / 99"}, READ_OK, {1, 0.52Q, K}, 1},
        {{"1 0.52", "/", "99"}, READ_OK, {1, 0.52Q, K}, 2},
        {{"1/2"}, READ_OK, {1, K, K}, 1},
        {{"1,/"}, READ_OK, {1, K}, 1},
        {{"/", "99"}, READ_OK, {K}, 1},
    });
}

// A count with nothing behind it stands for that many null values, and the comma after it only
// closes the field: "2*,5" skips two places and stores 5 in the third, while "2*,,5" skips three.
// A count larger than the number of places left is no error.
TEST(ReadList, RepeatCounts)
{
    check_reals({
        {{"2*7.5"}, READ_OK, {7.5Q}, 1},
        {{"3*2.5"}, READ_OK, {2.5Q, 2.5Q, 2.5Q}, 1},
        {{"003*2.5"}, READ_OK, {2.5Q, 2.5Q, 2.5Q}, 1},
        {{"99999999999999999999999*1"}, READ_OK, {1, 1}, 1},
        {{"2*1 3"}, READ_OK, {1, 1, 3}, 1},
        {{"1 2*"}, READ_OK, {1, K, K}, 1},
        {{"2* 5"}, READ_OK, {K, K, 5}, 1},
        {{"2*,5"}, READ_OK, {K, K, 5}, 1},
        {{"2*\t5"}, READ_OK, {K, K, 5}, 1},
        {{"26\t2*\t"}, READ_OK, {26, K, K}, 1},
        {{"2*,,5"}, READ_OK, {K, K, K, 5}, 1},
        {{"2*", "5"}, READ_OK, {K, K, 5}, 2},
        {{"2*T 1"}, READ_OK, {-1, -1, 1}, 1},
        {{"2*-inf"}, READ_OK, {-inf, -inf}, 1},
        {{"2*/ 5"}, READ_OK, {K, K, K}, 1},
        {{"1 2*1e5000"}, READ_CONVERSION, {1, K, K}, 1},
    });
}

TEST(ReadList, EndOfFile)
{
    check_reals({
        {{}, READ_END, {K}, 0},
        {{"", " ", "\t\r", "\r\r"}, READ_END, {K}, 4},
        {{"1 0.52"}, READ_END, {1, 0.52Q, K}, 1},
        {{"2*1"}, READ_END, {1, 1, K}, 1},
    });
}

// The field is read as a number and truncated toward zero, so "-3.9" gives -3. Infinities, NaN and
// values outside the range of int32_t are conversion errors that leave n unchanged.
TEST(ReadList, IntegerPlaces)
{
    struct Case {
        const char* record;
        int rc;
        int32_t want;
    };
    const Case cases[] = {
        {"3", READ_OK, 3},
        {"+3", READ_OK, 3},
        {"3.9", READ_OK, 3},
        {"-3.9", READ_OK, -3},
        {"2e1", READ_OK, 20},
        {"2.0", READ_OK, 2},
        {"2e0", READ_OK, 2},
        {"2.9  N", READ_OK, 2},
        {"2147483647", READ_OK, 2147483647},
        {"-2147483648", READ_OK, INT32_MIN},
        {"T", READ_OK, -1},
        {"f", READ_OK, 0},
        {",", READ_OK, KI},
        {"/", READ_OK, KI},
        {"2147483648", READ_CONVERSION, KI},
        {"-2147483649", READ_CONVERSION, KI},
        {"inf", READ_CONVERSION, KI},
        {"-Infinity", READ_CONVERSION, KI},
        {"NaN", READ_CONVERSION, KI},
        {"zwei", READ_SYNTAX, KI},
        {"2,5", READ_OK, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.record);
        Source source{{c.record}};
        int32_t n = KI;
        const Place place{nullptr, &n};
        EXPECT_EQ(read_list(next_record, &source, &place, 1), c.rc);
        EXPECT_EQ(n, c.want);
    }
}

// Each copy is converted for the place it lands in: the same 2.5 is stored as 2 in the integer and
// as 2.5 in the reals.
TEST(ReadList, RepeatServesPlacesOfBothKinds)
{
    Source source{{"3*2.5"}};
    int32_t n = KI;
    quad a = K, b = K;
    const Place places[] = {{nullptr, &n}, {&a, nullptr}, {&b, nullptr}};
    EXPECT_EQ(read_list(next_record, &source, places, 3), READ_OK);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(quad_hex(a), quad_hex(2.5Q));
    EXPECT_EQ(quad_hex(b), quad_hex(2.5Q));
}

TEST(ReadList, EachReadStartsAtTheNextRecord)
{
    // Leftover copies of a repeat, a pending comma and the rest of a record
    // never reach the next read.
    Source source{{"3*1", "2, ,", ",5 6", "7"}};
    std::vector<quad> one{K}, two{K, K};
    EXPECT_EQ(read_reals(&source, &one), READ_OK);
    EXPECT_EQ(quad_hex(one[0]), quad_hex(1));
    EXPECT_EQ(read_reals(&source, &one), READ_OK);
    EXPECT_EQ(quad_hex(one[0]), quad_hex(2));
    // The comma opening ",5 6" counts as a null value here, since nothing is carried over from "2,
    // ,". The first place therefore keeps K, the second gets 5, and 6 is dropped.
    EXPECT_EQ(read_reals(&source, &two), READ_OK);
    EXPECT_EQ(quad_hex(two[0]), quad_hex(K));
    EXPECT_EQ(quad_hex(two[1]), quad_hex(5));
    EXPECT_EQ(source.taken, 3u);
    EXPECT_EQ(read_reals(&source, &one), READ_OK);
    EXPECT_EQ(quad_hex(one[0]), quad_hex(7));
    EXPECT_EQ(read_reals(&source, &one), READ_END);
}

// Reads the same data twice, first with one place per read to count the data records, then with
// three places to fetch the values.
TEST(ReadList, DataFileCountingAndReadingPasses)
{
    const std::vector<std::string> file = {"1  0.52  10.0", "", "2  0.61  20.0  run B", "3,0.70,30.0", "  "};

    Source counting{file};
    std::vector<quad> scratch{K};
    int m = 0;
    while (read_reals(&counting, &scratch) == READ_OK) ++m;
    EXPECT_EQ(m, 3);
    // The last, failing read consumed the blank record at the end while looking for a value.
    EXPECT_EQ(counting.taken, file.size());

    Source reading{file};
    const quad want_y[] = {0.52Q, 0.61Q, 0.70Q}, want_x[] = {10, 20, 30};
    // The blank second record is consumed by the second read, so the count goes from 1 to 3.
    const size_t taken[] = {1, 3, 4};
    for (int i = 0; i < m; ++i) {
        std::vector<quad> v{K, K, K};
        EXPECT_EQ(read_reals(&reading, &v), READ_OK);
        EXPECT_EQ(quad_hex(v[0]), quad_hex(i + 1));
        EXPECT_EQ(quad_hex(v[1]), quad_hex(want_y[i]));
        EXPECT_EQ(quad_hex(v[2]), quad_hex(want_x[i]));
        EXPECT_EQ(reading.taken, taken[i]);
    }
}

TEST(ReadList, LongRecords)
{
    // Blanks and digits of any number are scanned in place.
    const std::string blanks(10'000'000, ' ');
    // A million zeros after the point put 25 at 25e-1000002; the exponent 1000001 brings it back
    // to 2.5. Neither the digits nor the exponent may be cut short.
    const std::string digits = "0." + std::string(1'000'000, '0') + "25e1000001";
    struct Case {
        std::vector<std::string> records;
        int rc;
        std::vector<quad> want;
    };
    const Case cases[] = {
        {{blanks + "2.5" + blanks + "x"}, READ_OK, {2.5Q}},
        {{blanks, blanks, digits}, READ_OK, {2.5Q}},
        {{blanks + "1" + blanks + "x"}, READ_SYNTAX, {1, K}},
    };
    for (size_t k = 0; k < std::size(cases); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(k); // the records themselves are too long to show
        Source source{c.records};
        std::vector<quad> values(c.want.size(), K);
        EXPECT_EQ(read_reals(&source, &values), c.rc);
        for (size_t i = 0; i < c.want.size(); ++i) EXPECT_EQ(quad_hex(values[i]), quad_hex(c.want[i]));
        EXPECT_EQ(source.taken, c.records.size());
    }
}

// Blank records count like any other here, whereas read_list skips them.
TEST(ReadNone, ConsumesExactlyOneRecord)
{
    Source source{{"", "1 2 3", "  "}};
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read_none(next_record, &source), READ_OK);
    EXPECT_EQ(source.taken, 3u);
    EXPECT_EQ(read_none(next_record, &source), READ_EOF_ERROR);
}

// Takes exactly one record, even an empty one, which yields 20 blanks. Tabs and carriage returns
// are copied as they are, longer text is cut, and at the end of input the buffer stays untouched.
TEST(ReadText, FirstTwentyCharactersPaddedWithBlanks)
{
    struct Case {
        std::vector<std::string> records;
        int rc;
        std::string want;
    };
    const Case cases[] = {
        {{"data.txt"}, READ_OK, "data.txt            "},
        {{"", "x"}, READ_OK, std::string(20, ' ')},
        {{"abcdefghijklmnopqrstuvwxy"}, READ_OK, "abcdefghijklmnopqrst"},
        {{"  a\tb\r "}, READ_OK, "  a\tb\r              "},
        {{}, READ_EOF_ERROR, "####################"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(join(c.records));
        Source source{c.records};
        // The 21st character is the terminator of the literal; only the first 20 are passed to
        // read_text and compared.
        char text[21] = "####################";
        EXPECT_EQ(read_text(next_record, &source, text, 20), c.rc);
        EXPECT_EQ(std::string(text, 20), c.want);
        EXPECT_EQ(source.taken, c.records.empty() ? 0u : 1u);
    }
}
