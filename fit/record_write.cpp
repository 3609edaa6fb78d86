// The layout write: each record is built column by column in one line and
// handed to the sink whole; fields are edited straight into that line.
#include "fit/record_write.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "fit/decimal.h"

namespace {

// The record under construction. line holds columns 1 to the record end, so
// its size is the record end; a column passed over and never written is blank.
struct Record {
    std::string& line;
    int column = 1; // where the next character goes

    // The w columns from the current column on, blank, for a field to fill;
    // they replace whatever was there, and the current column moves past them.
    char* field(int w)
    {
        // A field of no columns writes nothing, so the record end stays.
        if (w <= 0) return line.data();
        size_t first = static_cast<size_t>(column - 1);
        size_t last = first + static_cast<size_t>(w);
        if (line.size() < last) line.resize(last, ' ');
        column += w;
        char* f = line.data() + first;
        std::memset(f, ' ', static_cast<size_t>(w));
        return f;
    }

    void write_out(PutRecord put, void* sink)
    {
        put(sink, line);
        line.clear();
        column = 1;
    }
};

void stars(char* f, int w) { std::memset(f, '*', static_cast<size_t>(w)); }

bool is_inf(quad x) { return x == __builtin_infq() || x == -__builtin_infq(); }

// Infinities and NaNs, left-aligned after one blank; a NaN shows no sign.
void edit_special(char* f, int w, quad x)
{
    std::string_view text = x != x ? " NaN" : x < 0 ? " -Infinity" : " Infinity";
    if (static_cast<int>(text.size()) > w) return stars(f, w);
    std::memcpy(f, text.data(), text.size());
}

void edit_integer(char* f, int w, int32_t i)
{
    char buf[11]; // sign and ten digits
    char* p = buf + sizeof buf;
    uint32_t m = i < 0 ? 0u - static_cast<uint32_t>(i) : static_cast<uint32_t>(i);
    do {
        *--p = static_cast<char>('0' + m % 10);
        m /= 10;
    } while (m != 0);
    if (i < 0) *--p = '-';
    int n = static_cast<int>(buf + sizeof buf - p);
    if (n > w) return stars(f, w);
    std::memcpy(f + w - n, p, static_cast<size_t>(n));
}

// [-]0.DDDDDD followed by E+qq, +qqq or +qqqq. The digits are parked at the
// start of the field until the length of the exponent is known, then moved
// right into place; the field is at least d + 5 wide by then, so the exponent
// written at its end never covers them.
void edit_expo(char* f, int w, int d, quad x)
{
    if (x != x || is_inf(x)) return edit_special(f, w, x);
    // The shortest text, ".D+qqq" or ".DE+qq", has d + 5 characters.
    if (d < 1 || w < d + 5) return stars(f, w);
    int q = 0;
    bool negative = false;
    if (x == 0) {
        std::memset(f, '0', static_cast<size_t>(d));
    } else {
        q = quad_significant_digits(x, d, f);
        negative = x < 0;
    }

    char exponent[6];
    int e = 0;
    int a = q < 0 ? -q : q;
    if (a <= 99) exponent[e++] = 'E';
    exponent[e++] = q < 0 ? '-' : '+';
    int n = a <= 99 ? 2 : a <= 999 ? 3 : 4;
    for (int k = e + n - 1; k >= e; --k, a /= 10) exponent[k] = static_cast<char>('0' + a % 10);
    e += n;

    int need = negative + 1 + d + e; // the text without its leading 0
    if (w < need) return stars(f, w);
    int p = w - e;
    std::memcpy(f + p, exponent, static_cast<size_t>(e));
    p -= d;
    std::memmove(f + p, f, static_cast<size_t>(d));
    f[--p] = '.';
    if (w > need) f[--p] = '0';
    if (negative) f[--p] = '-';
    std::memset(f, ' ', static_cast<size_t>(p));
}

void edit_fixed(char* f, int w, int d, quad x)
{
    if (x != x || is_inf(x)) return edit_special(f, w, x);
    if (d < 0) return stars(f, w);
    std::string digits = quad_fixed_digits(x, d);
    int n = static_cast<int>(digits.size());
    bool zero = digits == "0";     // shown unsigned, whatever the sign of x
    bool negative = !zero && x < 0;
    int whole = !zero && n > d ? n - d : 0; // digits before the point

    int need = negative + whole + 1 + d; // the text without a leading 0
    if (w < need) return stars(f, w);
    int p = w - d;
    if (n >= d) {
        std::memcpy(f + p, digits.data() + n - d, static_cast<size_t>(d));
    } else { // below 0.1: zeros between the point and the digits
        std::memset(f + p, '0', static_cast<size_t>(d - n));
        std::memcpy(f + p + d - n, digits.data(), static_cast<size_t>(n));
    }
    f[--p] = '.';
    if (whole > 0) {
        p -= whole;
        std::memcpy(f + p, digits.data(), static_cast<size_t>(whole));
    } else if (w > need) {
        f[--p] = '0';
    }
    if (negative) f[--p] = '-';
}

// Edits v at the value item it; false when v is of the wrong kind.
bool edit(Record& rec, const Item& it, const Value& v)
{
    int w = std::max(it.w, 0);
    switch (it.kind) {
    case ItemKind::integer:
        if (v.kind != ValueKind::integer) return false;
        edit_integer(rec.field(w), w, v.i);
        return true;
    case ItemKind::chars: {
        if (v.kind != ValueKind::text) return false;
        int n = static_cast<int>(v.t.size());
        std::memcpy(rec.field(n), v.t.data(), v.t.size());
        return true;
    }
    case ItemKind::expo:
        if (v.kind != ValueKind::real) return false;
        edit_expo(rec.field(w), w, it.d, v.q);
        return true;
    case ItemKind::fixed:
        if (v.kind != ValueKind::real) return false;
        edit_fixed(rec.field(w), w, it.d, v.q);
        return true;
    default:
        return true;
    }
}

} // namespace

int layout_write(const Item* items, int item_count, const Value* values, int value_count,
                 PutRecord put, void* sink)
{
    // One line for every record of the run (there is one thread): once it has
    // grown to the longest record, writing a record allocates nothing. A sink
    // must not start a layout write of its own.
    static std::string line;
    line.clear();
    Record rec{line};
    int next = 0; // the next value to take

    for (;;) {
        int taken = next;
        for (int k = 0; k < item_count; ++k) {
            const Item& it = items[k];
            switch (it.kind) {
            case ItemKind::text:
                std::memcpy(rec.field(static_cast<int>(it.text.size())), it.text.data(),
                            it.text.size());
                break;
            case ItemKind::column:
                rec.column = std::max(it.w, 1);
                break;
            case ItemKind::right:
                rec.column = std::max(rec.column + it.w, 1);
                break;
            case ItemKind::slash:
                rec.write_out(put, sink);
                break;
            default: // value items, kEw.d taking k values
                for (int j = 0; j < it.count; ++j) {
                    if (next == value_count) {
                        rec.write_out(put, sink);
                        return WRITE_OK;
                    }
                    if (!edit(rec, it, values[next++])) return WRITE_MISMATCH;
                }
            }
        }
        rec.write_out(put, sink);
        // Values left: the layout again on a new record, unless a pass takes
        // none, which would repeat for ever.
        if (next == value_count || next == taken) return WRITE_OK;
    }
}
