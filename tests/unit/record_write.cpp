/*
 * Runs layout_write on small layouts and compares the return code and the delivered records,
 * character by character, with the expected ones. Every test goes through write, which passes
 * collect as the callback and gets the records back in a vector. Tests of one item use field,
 * which needs exactly one record; tests of whole layouts use check, which compares the full list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fit/record_write.h"
#include "support/quad_hex.h"

namespace {

const quad inf = __builtin_infq();
const quad nan = quiet_nan();

struct Written {
    int result;
    std::vector<std::string> records;
};

// sink is the address that write passes on as the last argument. The view is copied into a string
// of its own, so the list does not depend on the writer's storage after the callback returns.
void collect(void* sink, std::string_view record)
{
    static_cast<std::vector<std::string>*>(sink)->emplace_back(record);
}

Written write(const std::vector<Item>& layout, const std::vector<Value>& values)
{
    Written out{-1, {}};
    out.result = layout_write(layout.data(), static_cast<int>(layout.size()), values.data(),
                              static_cast<int>(values.size()), collect, &out.records);
    return out;
}

std::string times(int n, const std::string& s)
{
    std::string out;
    for (int k = 0; k < n; ++k) out += s;
    return out;
}

// A single field: the record it makes on its own.
std::string field(Item item, Value v)
{
    Written out = write({item}, {v});
    EXPECT_EQ(out.result, WRITE_OK);
    // Any other count gives a text such as "<0 records>", so the caller's comparison fails with
    // the count in view and an empty list is not indexed.
    return out.records.size() == 1 ? out.records[0] : "<" + std::to_string(out.records.size()) + " records>";
}

TEST(WriteInteger, FieldsAndAsterisks)
{
    // The sign counts towards the width: -999 fills I4, while -1000 needs five places and becomes
    // asterisks. INT32_MIN has ten digits and a sign, so 11 is its smallest width; INT32_MAX fits
    // in 10.
    struct Case { int w; int32_t v; const char* want; };
    const Case cases[] = {
        {4, 123, " 123"},  {4, 9999, "9999"},  {4, 10000, "****"}, {4, -999, "-999"},
        {4, -1000, "****"}, {4, 0, "   0"},    {5, 1, "    1"},    {3, 21, " 21"},
        {2, 7, " 7"},      {2, 123, "**"},
        {11, INT32_MIN, "-2147483648"}, {10, INT32_MIN, "**********"}, {10, INT32_MAX, "2147483647"},
    };
    for (const Case& c : cases) EXPECT_EQ(field(I(c.w), val(c.v)), c.want) << "I" << c.w << " " << c.v;
}

TEST(WriteExpo, Fields)
{
    // The ties are exact in binary: 0x1p-9 is 0.001953125, whose digits 1953125 end halfway and
    // stay at 195312. The mantissa is below 1, so 1e99 already has exponent 100; three digits take
    // the place of the E, and four make the number one longer. When room is short the leading 0
    // goes first, then the field turns to asterisks. Infinity and NaN stand at the left after one
    // blank.
    struct Case { int w, d; quad v; const char* want; };
    const Case cases[] = {
        {15, 6, 1.5Q, "   0.150000E+01"},
        {15, 7, 1.5Q, "  0.1500000E+01"},
        {15, 7, -0.000123Q, " -0.1230000E-03"},
        {15, 6, 12.345678Q, "   0.123457E+02"},
        {15, 6, 0x1p-9Q, "   0.195312E-02"},   // halfway: to the even digit
        {15, 6, 1234575.0Q, "   0.123458E+07"},  // halfway: to the even digit
        {15, 7, 12345645.0Q, "  0.1234564E+08"}, // halfway: to the even digit
        {15, 6, 9.9999996Q, "   0.100000E+02"}, // the carry moves the exponent
        {15, 6, 0.0Q, "   0.000000E+00"},
        {15, 6, -0.0Q, "   0.000000E+00"},
        {15, 6, 1e99Q, "   0.100000+100"},
        {15, 6, -1e100Q, "  -0.100000+101"},
        {15, 6, 1e-100Q, "   0.100000E-99"},
        {15, 6, 1e999Q, "  0.100000+1000"},
        {15, 7, -1e1000Q, "-0.1000000+1001"},
        {15, 6, inf, " Infinity      "},
        {15, 6, -inf, " -Infinity     "},
        {15, 6, nan, " NaN           "},
        {15, 6, -nan, " NaN           "},
        // Exponent forms at their edges.
        {15, 6, 1e98Q, "   0.100000E+99"},
        {15, 6, 1e-101Q, "   0.100000-100"},
        {15, 6, 1e-1000Q, "   0.100000-999"},
        {15, 6, 1e-1001Q, "  0.100000-1000"},
        {15, 7, 10, "  0.1000000E+02"},
        {15, 7, 0.52Q, "  0.5200000E+00"},
        // The width test: the 0 goes exactly at the need, asterisks below it.
        {12, 6, 1.5Q, "0.150000E+01"},
        {11, 6, 1.5Q, ".150000E+01"},
        {10, 6, 1.5Q, "**********"},
        {12, 6, -1.5Q, "-.150000E+01"},
        {11, 6, -1.5Q, "***********"},
        {11, 6, 0.0Q, ".000000E+00"},
        {11, 6, 1e99Q, ".100000+100"},
        {14, 7, -1e1000Q, "-.1000000+1001"},
        {13, 7, -1e1000Q, "*************"},
        // Infinity or NaN wider than the field: asterisks.
        {9, 2, inf, " Infinity"},
        {9, 2, -inf, "*********"},
        {3, 1, nan, "***"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(field(E(c.w, c.d), val(c.v)), c.want) << "E" << c.w << "." << c.d << " " << quad_hex(c.v);
}

TEST(WriteFixed, Fields)
{
    // The sign is chosen after rounding: -0.000001 loses it, -0.0000051 becomes -0.00001. -1234.5
    // needs a sign, four digits, the point and five decimals, 11 places in all, so F10.5 gives
    // asterisks. A leading 0 may be dropped but no other digit: 0.5 fits F6.5 as .50000, while 1
    // does not fit.
    struct Case { int w, d; quad v; const char* want; };
    const Case cases[] = {
        {10, 5, 0.987654321Q, "   0.98765"},
        {10, 5, -0.25Q, "  -0.25000"},
        {10, 5, 1, "   1.00000"},
        {10, 5, 12.345678Q, "  12.34568"},
        {10, 5, 1234.5678Q, "1234.56780"},
        {10, 5, -999.99999Q, "-999.99999"},
        {10, 5, 12345.678Q, "**********"},
        {10, 5, -1234.5Q, "**********"},
        {10, 5, 0.015625Q, "   0.01562"}, // halfway: to the even digit
        {10, 5, 0.046875Q, "   0.04688"}, // halfway: to the even digit
        {10, 5, 0.99999999Q, "   1.00000"},
        {10, 5, -0.000001Q, "   0.00000"}, // rounds to zero: no sign
        {10, 5, -0.0000051Q, "  -0.00001"},
        {10, 5, inf, " Infinity "},
        {10, 5, -inf, " -Infinity"},
        {10, 5, nan, " NaN      "},
        {10, 5, -0.0Q, "   0.00000"},
        {10, 5, 1e-30Q, "   0.00000"},
        {10, 5, 1e40Q, "**********"},
        // The leading 0 goes when it no longer fits.
        {6, 5, 0.5Q, ".50000"},
        {7, 5, -0.25Q, "-.25000"},
        {6, 5, -0.25Q, "******"},
        {6, 5, 0.0Q, ".00000"},
        {5, 5, 0.0Q, "*****"},
        {6, 5, 1, "******"},
        {4, 0, 2.5Q, "  2."},
        {9, 5, -inf, "*********"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(field(F(c.w, c.d), val(c.v)), c.want) << "F" << c.w << "." << c.d << " " << quad_hex(c.v);
}

// A() has no width, so the trailing blank survives. An empty text still yields one record, of
// length 0.
TEST(WriteChars, TextAsItStands)
{
    EXPECT_EQ(field(A(), val("ab ")), "ab ");
    EXPECT_EQ(field(A(), val("")), "");
}

struct Drive {
    const char* name;
    std::vector<Item> layout;
    std::vector<Value> values;
    int result;
    std::vector<std::string> records;
};

void check(const Drive& c)
{
    Written out = write(c.layout, c.values);
    EXPECT_EQ(out.result, c.result) << c.name;
    EXPECT_EQ(out.records, c.records) << c.name;
}

// Columns count from 1, and writing replaces what stands there. A move by T or TR does not
// lengthen the record until something is written further on: ab, TR(3) ends as ab, but a c after
// it is preceded by three blanks. A slash ends the current record, even an empty one, and the end
// of the layout ends the last, so a lone slash gives two.
TEST(WriteLayout, RecordsAndColumns)
{
    // The first record of a row of N = 10: 1 + 5 + 10 x 15 = 156 characters.
    const std::string row10 = "     1" + times(10, "   0.150000E+01");
    // When the layout is used up and values remain, it starts again in a new record. Output stops
    // at the first value item that finds no value, so literals after it are missing. A layout
    // without a value item runs once, since no pass could use a value up. A mismatch drops the
    // record under construction and keeps earlier ones: in the N = 10 row, 11 values fill the
    // first record and the 12th, a real, meets I(5).
    const Drive cases[] = {
        {"count line", {slash(), TR(1), A(), I(4)}, {val("Anzahl der Iterationen: "), val(123)}, WRITE_OK,
         {"", " Anzahl der Iterationen:  123"}},
        {"Tc to the left overwrites", {T(5), lit("ab"), T(5), lit("X")}, {}, WRITE_OK, {"    Xb"}},
        {"field blanks replace", {lit("XXXXXXXX"), T(1), I(4)}, {val(7)}, WRITE_OK, {"   7XXXX"}},
        {"row with items left over", {TR(1), I(5), E(15, 6, 10)}, {val(1), val(1.5Q), val(2.5Q), val(3.5Q)}, WRITE_OK,
         {"     1   0.150000E+01   0.250000E+01   0.350000E+01"}},
        {"echo line", {lit("x("), I(2), lit(") = "), E(15, 7)}, {val(1), val(1.5Q)}, WRITE_OK,
         {"x( 1) =   0.1500000E+01"}},
        {"plot record", {E(15, 7, 3)}, {val(10.0Q), val(0.52Q), val(0.5213Q)}, WRITE_OK,
         {"  0.1000000E+02  0.5200000E+00  0.5213000E+00"}},
        {"ends with /", {lit("abc"), slash()}, {}, WRITE_OK, {"abc", ""}},
        {"begins with /", {slash(), lit("abc")}, {}, WRITE_OK, {"", "abc"}},
        {"only /", {slash()}, {}, WRITE_OK, {"", ""}},
        {"empty layout", {}, {}, WRITE_OK, {""}},
        {"no value for the first item", {I(4), lit("x")}, {}, WRITE_OK, {""}},
        {"passed-over columns are not written", {lit("ab"), TR(3)}, {}, WRITE_OK, {"ab"}},
        {"T beyond the end", {lit("ab"), T(10)}, {}, WRITE_OK, {"ab"}},
        {"empty texts write nothing", {T(5), lit(""), A()}, {val("")}, WRITE_OK, {""}},
        {"gap filled with blanks", {lit("ab"), TR(3), lit("c"), T(9), lit("d")}, {}, WRITE_OK, {"ab   c  d"}},
        {"controls after the last value", {lit("x="), I(2), lit("!"), TR(2), lit("?")}, {val(1)}, WRITE_OK,
         {"x= 1!  ?"}},
        {"items after a missing value", {I(2), lit("!"), I(2), lit("?")}, {val(1)}, WRITE_OK, {" 1!"}},
        {"reuse", {lit("x="), I(2), lit(";")}, {val(1), val(2), val(3)}, WRITE_OK, {"x= 1;", "x= 2;", "x= 3;"}},
        {"reuse stops mid-layout", {E(15, 7, 3)}, {val(1.0Q), val(2.0Q), val(3.0Q), val(0.5Q)}, WRITE_OK,
         {"  0.1000000E+01  0.2000000E+01  0.3000000E+01", "  0.5000000E+00"}},
        {"reuse with /", {I(2), slash()}, {val(1), val(2)}, WRITE_OK, {" 1", "", " 2", ""}},
        {"values but no value item", {lit("ab")}, {val(1)}, WRITE_OK, {"ab"}},
        {"row of N = 10: 61 at the reuse", {TR(1), I(5), E(15, 6, 10)},
         {val(1), val(1.5Q), val(1.5Q), val(1.5Q), val(1.5Q), val(1.5Q), val(1.5Q), val(1.5Q), val(1.5Q),
          val(1.5Q), val(1.5Q), val(1.5Q)},
         WRITE_MISMATCH, {row10}},
        {"61 keeps the records before", {lit("abc"), slash(), I(4)}, {val(1.5Q)}, WRITE_MISMATCH, {"abc"}},
        {"real at I", {I(4)}, {val(1.5Q)}, WRITE_MISMATCH, {}},
        {"text at I", {I(4)}, {val("1")}, WRITE_MISMATCH, {}},
        {"integer at E", {E(15, 6)}, {val(1)}, WRITE_MISMATCH, {}},
        {"text at E", {E(15, 6)}, {val("1")}, WRITE_MISMATCH, {}},
        {"integer at F", {F(10, 5)}, {val(1)}, WRITE_MISMATCH, {}},
        {"text at F", {F(10, 5)}, {val("1")}, WRITE_MISMATCH, {}},
        {"integer at A", {A()}, {val(1)}, WRITE_MISMATCH, {}},
        {"real at A", {A()}, {val(1.5Q)}, WRITE_MISMATCH, {}},
    };
    for (const Drive& c : cases) check(c);
}

TEST(WriteLayout, CoefficientLines)
{
    // -999.99999 fills F10.5 exactly. -999.999996 rounds to -1000.00000, which is 11 characters,
    // so it turns to asterisks like -1000 itself.
    struct Case { quad v; const char* line; };
    const Case cases[] = {
        {0.99966296Q, "Bestimmtheitsmass =    0.99966"},
        {-0.25Q, "Bestimmtheitsmass =   -0.25000"},
        {1, "Bestimmtheitsmass =    1.00000"},
        {0, "Bestimmtheitsmass =    0.00000"},
        {-999.99999Q, "Bestimmtheitsmass = -999.99999"},
        {-999.999996Q, "Bestimmtheitsmass = **********"},
        {-1000, "Bestimmtheitsmass = **********"},
        {-inf, "Bestimmtheitsmass =  -Infinity"},
        {nan, "Bestimmtheitsmass =  NaN      "},
    };
    for (const Case& c : cases)
        check({"coefficient", {slash(), lit("Bestimmtheitsmass = "), F(10, 5), slash()}, {val(c.v)}, WRITE_OK,
               {"", c.line, ""}});
}

// Nothing of one layout write carries over to the next, even from a longer
// record or one cut short by a mismatch.
TEST(WriteLayout, EachWriteStartsEmpty)
{
    // The order matters: 40 characters first, then a record dropped halfway, then a shorter one.
    // Leftovers from either would show up behind ab.
    check({"long", {T(40), lit("x")}, {}, WRITE_OK, {std::string(39, ' ') + "x"}});
    check({"cut", {lit("abcdef"), I(2)}, {val(1.5Q)}, WRITE_MISMATCH, {}});
    check({"short", {lit("ab")}, {}, WRITE_OK, {"ab"}});
    // The field must fill columns 1 and 2; a column kept from an earlier write would shift it.
    check({"column", {I(2)}, {val(3)}, WRITE_OK, {" 3"}});
}

} // namespace
