// A second, deliberately plain reading of records: the free-form read written
// from its rules field by field, with numbers converted through exact
// rationals. The record scanner target runs it beside fit/record_read and
// compares every status, every place and every record consumed. Where the
// rules leave the outcome open (an opening parenthesis, a repeat count of 0,
// an Integer beyond 32 bits from a number with a point or an exponent), the
// reference says so and the comparison stops there.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "exact.h"

namespace ref {

using exact::u128;

// Records as the files layer gives them, with a count of those taken.
struct Records {
    std::vector<std::string> all;
    size_t taken = 0;
    bool take(std::string* r)
    {
        if (taken == all.size()) return false;
        *r = all[taken++];
        return true;
    }
};

// Splits bytes into records: a line feed ends one, one carriage return just
// before it is dropped, and a last line without a line feed is a record too.
inline std::vector<std::string> split_records(const uint8_t* data, size_t size)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] != '\n') continue;
        size_t end = i;
        if (end > start && data[end - 1] == '\r') --end;
        out.emplace_back(reinterpret_cast<const char*>(data) + start, end - start);
        start = i + 1;
    }
    if (start < size) out.emplace_back(reinterpret_cast<const char*>(data) + start, size - start);
    return out;
}

// What a place holds. A quad place may accept a second value: either
// neighbour of a tie in a field of more than 36 significant digits.
struct Expect {
    bool integer;
    u128 bits;
    u128 alt;
    int32_t i;
};

// Outcomes of a read. open: the rules leave it to the implementation;
// either59or64: a field that both readings of the rules allow to be either.
enum Status { ok = 0, end = -1, syntax = 59, conversion = 64, open = 1000, either59or64 = 1001 };

inline bool blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
inline bool digit(char c) { return c >= '0' && c <= '9'; }
inline bool sign(char c) { return c == '+' || c == '-'; }
inline char low(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool alpha(char c) { return low(c) >= 'a' && low(c) <= 'z'; }
inline bool truth(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }

struct Number {
    bool negative = false;
    bool plain = true;
    std::string digits;     // mantissa digits, the point removed
    long long scale = 0;    // value = digits x 10^scale
    enum { finite, inf, nan } kind = finite;
};

// Checks a number field character by character. Returns ok, syntax,
// conversion or either59or64.
inline Status parse_number(const std::string& s, Number* n)
{
    size_t i = 0;
    if (i < s.size() && sign(s[i])) n->negative = s[i++] == '-';
    if (i < s.size() && (low(s[i]) == 'i' || low(s[i]) == 'n')) {
        std::string w;
        for (size_t j = i; j < s.size(); ++j) {
            if (!alpha(s[j])) return syntax;
            w += low(s[j]);
        }
        if (w == "inf" || w == "infinity") {
            n->kind = Number::inf;
            return ok;
        }
        if (w == "nan") {
            n->kind = Number::nan;
            return ok;
        }
        return conversion;
    }
    int points = 0;
    long long fraction = 0;
    while (i < s.size() && (digit(s[i]) || s[i] == '.')) {
        if (s[i] == '.') {
            if (++points > 1) return syntax;
        } else {
            n->digits += s[i];
            if (points) ++fraction;
        }
        ++i;
    }
    if (n->digits.empty()) return syntax;
    n->scale = -fraction;
    n->plain = points == 0;
    if (i == s.size()) return ok;

    // The exponent: a letter and an optional sign, or a sign alone.
    bool exp_negative = false, after_sign = false;
    if (low(s[i]) == 'e' || low(s[i]) == 'd' || low(s[i]) == 'q') {
        ++i;
        if (i < s.size() && sign(s[i])) {
            exp_negative = s[i++] == '-';
            after_sign = true;
        }
    } else if (sign(s[i])) {
        exp_negative = s[i++] == '-';
        after_sign = true;
    } else {
        return syntax;
    }
    n->plain = false;
    const bool point_after_sign = after_sign && i < s.size() && s[i] == '.';
    long long e = 0;
    while (i < s.size() && digit(s[i])) {
        e = e * 10 + (s[i] - '0');
        if (e > 1000000000000LL) e = 1000000000000LL;
        after_sign = false;
        ++i;
    }
    if (i == s.size()) {
        if (after_sign) return syntax;
        n->scale += exp_negative ? -e : e;
        return ok;
    }
    // Left over: a point or signs inside the exponent can still be read as a
    // malformed number (64) unless some character rules the field out (59).
    for (; i < s.size(); ++i) {
        if (digit(s[i])) {
            after_sign = false;
        } else if (s[i] == '.') {
            if (++points > 1) return syntax;
            after_sign = false;
        } else if (sign(s[i])) {
            if (after_sign) return syntax;
            after_sign = true;
        } else {
            return syntax;
        }
    }
    if (after_sign) return syntax;
    return point_after_sign ? either59or64 : conversion;
}

// Significant digits from the first non-zero one to the last digit.
inline size_t significant(const std::string& digits)
{
    size_t first = digits.find_first_not_of('0');
    return first == std::string::npos ? 0 : digits.size() - first;
}

// The decimal exponent of the leading non-zero digit.
inline long long leading_exponent(const Number& n)
{
    size_t first = n.digits.find_first_not_of('0');
    return n.scale + static_cast<long long>(n.digits.size() - first) - 1;
}

inline void value_of(const Number& n, mpq_t v)
{
    exact::Z z;
    mpz_set_str(z.v, n.digits.c_str(), 10);
    mpq_set_z(v, z.v);
    exact::Q p;
    exact::pow10(p.v, static_cast<long>(n.scale));
    mpq_mul(v, v, p.v);
}

inline Status to_quad(const Number& n, Expect* e)
{
    const u128 s = n.negative ? exact::sign_bit : 0;
    if (n.kind == Number::inf) {
        e->bits = e->alt = exact::quad_inf_bits | s;
        return ok;
    }
    if (n.kind == Number::nan) {
        e->bits = e->alt = exact::quad_nan_bits;
        return ok;
    }
    if (significant(n.digits) == 0) {
        e->bits = e->alt = s;
        return ok;
    }
    const long long p = leading_exponent(n);
    if (p > 4940) return conversion; // beyond 1.19e4932
    if (p < -4980) {                 // below half the least subnormal, 6.5e-4966
        e->bits = e->alt = s;
        return ok;
    }
    exact::Q v;
    value_of(n, v.v);
    u128 bits, other;
    int half;
    if (!exact::nearest_quad(v.v, &bits, &other, &half)) return conversion;
    (void)half;
    e->bits = bits | s;
    e->alt = e->bits;
    if (significant(n.digits) > 36) {
        // Close to a tie: how far from it, in units of 2^-60 of the last place.
        const exact::Bracket b = exact::bracket(v.v, 113, -16494);
        exact::Q t, f;
        mpq_set(t.v, v.v);
        if (b.k >= 0)
            mpq_div_2exp(t.v, t.v, static_cast<mp_bitcnt_t>(b.k));
        else
            mpq_mul_2exp(t.v, t.v, static_cast<mp_bitcnt_t>(-b.k));
        exact::Z lo;
        exact::set_u128(lo.v, b.lo);
        mpq_set_z(f.v, lo.v);
        mpq_sub(t.v, t.v, f.v); // fraction in [0, 1]
        mpq_set_ui(f.v, 1, 2);
        mpq_sub(t.v, t.v, f.v);
        mpq_abs(t.v, t.v);
        mpq_mul_2exp(t.v, t.v, 60);
        mpq_set_ui(f.v, 1, 1);
        if (mpq_cmp(t.v, f.v) < 0 && other != bits) e->alt = other | s;
    }
    return ok;
}

inline Status to_int(const Number& n, Expect* e)
{
    if (n.kind != Number::finite) return conversion;
    if (significant(n.digits) == 0) {
        e->i = 0;
        return ok;
    }
    const long long p = leading_exponent(n);
    if (n.plain) {
        if (p > 9) return conversion;
        exact::Z z;
        mpz_set_str(z.v, n.digits.c_str(), 10);
        if (n.negative) mpz_neg(z.v, z.v);
        if (mpz_cmp_si(z.v, INT32_MIN) < 0 || mpz_cmp_si(z.v, INT32_MAX) > 0) return conversion;
        e->i = static_cast<int32_t>(mpz_get_si(z.v));
        return ok;
    }
    if (p > 308) return conversion; // beyond binary64
    if (p < -5) {
        e->i = 0;
        return ok;
    }
    exact::Q v, d;
    value_of(n, v.v);
    if (!exact::nearest_double(v.v, d.v)) return conversion;
    if (p >= 10) return open; // a binary64 value, but no 32-bit integer
    exact::Z t;
    mpz_tdiv_q(t.v, mpq_numref(d.v), mpq_denref(d.v));
    if (n.negative) mpz_neg(t.v, t.v);
    if (mpz_cmp_si(t.v, INT32_MIN) < 0 || mpz_cmp_si(t.v, INT32_MAX) > 0) return open;
    e->i = static_cast<int32_t>(mpz_get_si(t.v));
    return ok;
}

struct Field {
    enum { null, truth, number } kind = null;
    bool t = false;
    Number n;
};

// One field from pos (not a blank, not a separating comma) by its first
// character; stop: a slash. star: the field ended at an asterisk.
inline Status field(const std::string& r, size_t* pos, Field* f, bool* stop, bool* star)
{
    *stop = *star = false;
    const char c = r[*pos];
    if (c == '/') {
        *stop = true;
        return ok;
    }
    if (truth(c) || (c == '.' && *pos + 1 < r.size() && truth(r[*pos + 1]))) {
        const char letter = c == '.' ? r[*pos + 1] : c;
        f->kind = Field::truth;
        f->t = letter == 'T' || letter == 't';
        while (*pos < r.size() && r[*pos] != ' ' && r[*pos] != '\t' && r[*pos] != ',' &&
               r[*pos] != '/' && r[*pos] != ')')
            ++*pos;
        return ok;
    }
    if (c == '\'' || c == '"') return conversion;
    if (c == ')') return syntax;
    if (c == '(') return open;
    size_t end = *pos;
    while (end < r.size() && r[end] != ' ' && r[end] != '\t' && r[end] != ',' && r[end] != '/' &&
           r[end] != ')' && r[end] != '*')
        ++end;
    const std::string text = r.substr(*pos, end - *pos);
    *pos = end;
    if (end < r.size() && r[end] == '*') {
        *star = true;
        f->n.digits = text; // the repeat count, checked by the caller
        return ok;
    }
    f->kind = Field::number;
    f->n = Number{};
    return parse_number(text, &f->n);
}

inline Status store(const Field& f, Expect* e)
{
    switch (f.kind) {
    case Field::null: return ok;
    case Field::truth:
        if (e->integer)
            e->i = f.t ? -1 : 0;
        else
            e->bits = e->alt = quad_bits(f.t ? static_cast<quad>(-1) : static_cast<quad>(0));
        return ok;
    case Field::number: return e->integer ? to_int(f.n, e) : to_quad(f.n, e);
    }
    return ok;
}

// Passes over blank characters and records that hold nothing else.
inline bool skip(Records& R, std::string& r, size_t& pos)
{
    for (;;) {
        while (pos < r.size() && blank(r[pos])) ++pos;
        if (pos < r.size()) return true;
        if (!R.take(&r)) return false;
        pos = 0;
    }
}

// The free-form read into the places described by e (updated in place).
inline Status read_list(Records& R, std::vector<Expect>& e)
{
    std::string r;
    if (!R.take(&r)) return end;
    size_t pos = 0;
    bool comma_before = true; // the start of a read counts as after a comma
    Field f;
    long long copies = 0;
    for (Expect& place : e) {
        if (copies == 0) {
            if (!skip(R, r, pos)) return end;
            if (r[pos] == ',' && !comma_before) {
                ++pos;
                comma_before = true;
                if (!skip(R, r, pos)) return end;
            }
            if (r[pos] == ',') {
                ++pos;
                f = Field{};
                copies = 1;
            } else {
                const size_t start = pos;
                bool stop, star;
                Status s = field(r, &pos, &f, &stop, &star);
                if (s != ok) return s;
                if (stop) return ok;
                copies = 1;
                if (star) {
                    const std::string count = r.substr(start, pos - start);
                    if (count.empty()) return syntax;
                    long long k = 0;
                    for (char c : count) {
                        if (!digit(c)) {
                            size_t j = sign(count[0]) ? 1 : 0;
                            bool word = j < count.size() && (low(count[j]) == 'i' || low(count[j]) == 'n');
                            return word ? either59or64 : conversion;
                        }
                        k = k * 10 + (c - '0');
                        if (k > 1000000) k = 1000000;
                    }
                    if (k == 0) return open;
                    copies = k;
                    ++pos; // the asterisk
                    if (pos == r.size() || r[pos] == ' ' || r[pos] == '\t' || r[pos] == ',') {
                        f = Field{};
                    } else {
                        s = field(r, &pos, &f, &stop, &star);
                        if (s != ok) return s;
                        if (stop) return ok;
                        if (star) return either59or64;
                    }
                }
                comma_before = false;
            }
        }
        --copies;
        const Status s = store(f, &place);
        if (s != ok) return s;
    }
    return ok;
}

} // namespace ref
