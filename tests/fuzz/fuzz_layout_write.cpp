// The layout write on arbitrary layouts and values. The bytes are read from
// the front: a count of items, each item's kind and parameters, a count of
// values, each value's kind and contents (missing bytes read as zero). A
// reference writer built from the rules, with the field texts from exact
// rationals (exact.h), predicts every record; the target checks that the sink
// received exactly those records (each as long as its record end, each field
// exactly its width), the reuse of the layout, and error 61 only at a value of
// the wrong kind, after the records finished before it and with no record
// after it. Where the rules leave a field open (an infinity or NaN narrower
// than its text, Ew.d with d of 0) its columns may hold anything.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "exact.h"
#include "fit/record_write.h"

namespace {

struct Bytes {
    const uint8_t* p;
    size_t n;
    uint8_t byte()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    std::string text(size_t len)
    {
        std::string s;
        for (size_t i = 0; i < len; ++i) s.push_back(static_cast<char>(byte()));
        return s;
    }
};

// A record of the reference: its characters and the columns that may hold
// anything.
struct Line {
    std::string chars;
    std::vector<bool> open;
};

struct Field {
    std::string chars;
    bool open = false;
};

Field stars(int w) { return {std::string(w, '*'), false}; }

Field right(const std::string& s, int w) { return {std::string(w - s.size(), ' ') + s, false}; }

Field special(quad x, int w)
{
    const exact::u128 b = quad_bits(x);
    const bool nan = (b << 16) != 0;
    std::string s = nan ? " NaN" : (b >> 127) ? " -Infinity" : " Infinity";
    if (static_cast<int>(s.size()) > w) return {std::string(w, '?'), true};
    s.resize(w, ' ');
    return {s, false};
}

Field integer_field(int w, int32_t i)
{
    const std::string s = std::to_string(i);
    return static_cast<int>(s.size()) > w ? stars(w) : right(s, w);
}

Field expo_field(int w, int d, quad x)
{
    if (!exact::is_finite(x)) return special(x, w);
    if (d < 1) return {std::string(w, '?'), true};
    std::string digits(d, '0');
    int q = 0;
    const bool zero = (quad_bits(x) << 1) == 0;
    const bool negative = !zero && (quad_bits(x) >> 127);
    if (!zero) q = exact::significant_digits(x, d, &digits);
    const int a = q < 0 ? -q : q;
    std::string e = a <= 99 ? "E" : "";
    e += q < 0 ? '-' : '+';
    std::string n = std::to_string(a);
    const size_t width = a <= 99 ? 2 : a <= 999 ? 3 : 4;
    e += std::string(width - n.size(), '0') + n;
    const std::string core = "." + digits + e; // without the sign and the 0
    const int need = static_cast<int>(core.size()) + (negative ? 1 : 0);
    if (w < need) return stars(w);
    return right((negative ? "-" : "") + std::string(w > need ? "0" : "") + core, w);
}

Field fixed_field(int w, int d, quad x)
{
    if (!exact::is_finite(x)) return special(x, w);
    std::string digits = exact::fixed_digits(x, d);
    const bool zero = digits == "0";
    const bool negative = !zero && (quad_bits(x) >> 127);
    if (digits.size() <= static_cast<size_t>(d)) digits = std::string(d + 1 - digits.size(), '0') + digits;
    std::string whole = digits.substr(0, digits.size() - d);
    const std::string frac = digits.substr(digits.size() - d);
    const bool lead_zero = whole == "0";
    std::string text = (negative ? "-" : "") + whole + "." + frac;
    const int without = static_cast<int>(text.size()) - (lead_zero ? 1 : 0);
    if (w < without) return stars(w);
    if (w < static_cast<int>(text.size())) text = (negative ? "-" : "") + std::string(".") + frac;
    return right(text, w);
}

struct Reference {
    std::vector<Line> records;
    Line line;
    int column = 1;

    void put(const Field& f)
    {
        if (f.chars.empty()) return; // nothing written: the record end stays
        const size_t first = column - 1, last = first + f.chars.size();
        if (line.chars.size() < last) {
            line.chars.resize(last, ' ');
            line.open.resize(last, false);
        }
        for (size_t i = 0; i < f.chars.size(); ++i) {
            line.chars[first + i] = f.chars[i];
            line.open[first + i] = f.open;
        }
        column = static_cast<int>(last) + 1;
    }

    void write_out()
    {
        records.push_back(line);
        line = Line{};
        column = 1;
    }

    // The status of the write.
    int run(const std::vector<Item>& items, const std::vector<Value>& values)
    {
        size_t next = 0;
        for (;;) {
            const size_t taken = next;
            for (const Item& it : items) {
                switch (it.kind) {
                case ItemKind::text: put({std::string(it.text), false}); break;
                case ItemKind::column: column = it.w; break;
                case ItemKind::right: column += it.w; break;
                case ItemKind::slash: write_out(); break;
                default:
                    for (int j = 0; j < it.count; ++j) {
                        if (next == values.size()) {
                            write_out();
                            return WRITE_OK;
                        }
                        const Value& v = values[next++];
                        if (it.kind == ItemKind::integer) {
                            if (v.kind != ValueKind::integer) return WRITE_MISMATCH;
                            put(integer_field(it.w, v.i));
                        } else if (it.kind == ItemKind::chars) {
                            if (v.kind != ValueKind::text) return WRITE_MISMATCH;
                            put({std::string(v.t), false});
                        } else {
                            if (v.kind != ValueKind::real) return WRITE_MISMATCH;
                            put(it.kind == ItemKind::expo ? expo_field(it.w, it.d, v.q)
                                                          : fixed_field(it.w, it.d, v.q));
                        }
                    }
                }
            }
            write_out();
            // A layout without value items would be taken again for ever;
            // the write ends after one pass.
            if (next == values.size() || next == taken) return WRITE_OK;
        }
    }
};

struct Sink {
    std::vector<std::string> records;
};

void put_record(void* sink, std::string_view record)
{
    static_cast<Sink*>(sink)->records.emplace_back(record);
}

std::string show(const std::string& s)
{
    std::string o;
    for (unsigned char c : s) {
        if (c >= 32 && c < 127) {
            o += static_cast<char>(c);
        } else {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            o += b;
        }
    }
    return o;
}

[[noreturn]] void fail(const char* what, const Sink& got, const Reference& want, int rc, int want_rc)
{
    std::fprintf(stderr, "layout_write mismatch: %s; status %d, reference %d\n", what, rc, want_rc);
    for (size_t i = 0; i < got.records.size() || i < want.records.size(); ++i) {
        if (i < got.records.size()) std::fprintf(stderr, "  got  [%s]\n", show(got.records[i]).c_str());
        if (i < want.records.size()) std::fprintf(stderr, "  want [%s]\n", show(want.records[i].chars).c_str());
    }
    std::abort();
}

bool matches(const Sink& got, int rc, const Reference& want, int want_rc)
{
    if (rc != want_rc || got.records.size() != want.records.size()) return false;
    for (size_t i = 0; i < got.records.size(); ++i) {
        const std::string& g = got.records[i];
        const Line& w = want.records[i];
        if (g.size() != w.chars.size()) return false;
        for (size_t c = 0; c < g.size(); ++c)
            if (!w.open[c] && g[c] != w.chars[c]) return false;
    }
    return true;
}

// A quad real from the bytes: random bits, or a short decimal or binary
// value whose digits and ties are of interest.
quad make_real(Bytes& in)
{
    const uint8_t how = in.byte();
    if (how % 4 == 0) {
        exact::u128 b = 0;
        for (int i = 0; i < 16; ++i) b |= static_cast<exact::u128>(in.byte()) << (8 * i);
        return quad_from_bits(b);
    }
    const uint8_t lo = in.byte(), hi = in.byte();
    const int m = static_cast<int16_t>(lo | (hi << 8));
    const int e = static_cast<int8_t>(in.byte());
    if (m == 0) return how & 4 ? -static_cast<quad>(0) : 0;
    exact::Q v, p;
    mpq_set_si(v.v, m < 0 ? -m : m, 1);
    if (how % 4 == 1) {
        exact::pow10(p.v, e % 40);
        mpq_mul(v.v, v.v, p.v);
    } else if (e >= 0) {
        mpq_mul_2exp(v.v, v.v, static_cast<mp_bitcnt_t>(e % 64));
    } else {
        mpq_div_2exp(v.v, v.v, static_cast<mp_bitcnt_t>((-e) % 64));
    }
    exact::u128 bits, other;
    int half;
    exact::nearest_quad(v.v, &bits, &other, &half);
    if (m < 0) bits |= exact::sign_bit;
    return quad_from_bits(bits);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Bytes in{data, size};
    std::deque<std::string> texts; // the texts that items and values point into
    std::vector<Item> items;
    const int item_count = in.byte() % 16;
    for (int k = 0; k < item_count; ++k) {
        switch (in.byte() % 8) {
        case 0:
            texts.push_back(in.text(in.byte() % 24));
            items.push_back(lit(texts.back()));
            break;
        case 1: items.push_back(I(in.byte() % 24)); break;
        case 2: items.push_back(A()); break;
        case 3: {
            const int w = in.byte() % 48, d = in.byte() % 32;
            items.push_back(E(w, d, 1 + in.byte() % 12));
            break;
        }
        case 4: {
            const int w = in.byte() % 48;
            items.push_back(F(w, in.byte() % 32));
            break;
        }
        case 5: items.push_back(T(1 + in.byte() % 160)); break;
        case 6: items.push_back(TR(in.byte() % 64)); break;
        default: items.push_back(slash()); break;
        }
    }
    std::vector<Value> values;
    const int value_count = in.byte() % 32;
    for (int k = 0; k < value_count; ++k) {
        switch (in.byte() % 4) {
        case 0: {
            uint32_t u = 0;
            for (int i = 0; i < 4; ++i) u |= static_cast<uint32_t>(in.byte()) << (8 * i);
            values.push_back(val(static_cast<int32_t>(u)));
            break;
        }
        case 3:
            texts.push_back(in.text(in.byte() % 32));
            values.push_back(val(std::string_view(texts.back())));
            break;
        default: values.push_back(val(make_real(in))); break;
        }
    }

    Sink sink;
    const int rc = layout_write(items.data(), static_cast<int>(items.size()), values.data(),
                                static_cast<int>(values.size()), put_record, &sink);
    Reference want;
    const int want_rc = want.run(items, values);
    if (!matches(sink, rc, want, want_rc)) {
        if (rc != want_rc) fail("status", sink, want, rc, want_rc);
        if (sink.records.size() != want.records.size()) fail("record count", sink, want, rc, want_rc);
        fail("record text or length", sink, want, rc, want_rc);
    }
    return 0;
}
