// The three reads. The free-form read scans its records once, left to right,
// and keeps every field as views into the current record: nothing is copied,
// and nothing survives the read.
#include "fit/record_read.h"

#include <cstring>

#include "fit/decimal.h"

namespace {

// Exponents beyond this are far outside every quad real, and adding the
// digit count of any record to them still fits an int64_t.
constexpr int64_t exponent_limit = 1000000000000000; // 1e15

// A repeat count beyond the places of any read serves them all the same.
constexpr int64_t repeat_limit = 1000000000000000; // 1e15

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_sign(char c) { return c == '+' || c == '-'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }
bool is_truth_letter(char c) { return c == 'T' || c == 't' || c == 'F' || c == 'f'; }
bool is_exponent_letter(char c)
{
    c = lower(c);
    return c == 'e' || c == 'd' || c == 'q';
}

// Where a truth value ends (what lies between its letter and here is ignored).
bool ends_truth(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/' || c == ')'; }
// Where a number field ends; an asterisk makes what came before a repeat count.
bool ends_number(char c) { return ends_truth(c) || c == '*'; }

bool equals_lower(std::string_view s, std::string_view word)
{
    if (s.size() != word.size()) return false;
    for (size_t i = 0; i < s.size(); ++i)
        if (lower(s[i]) != word[i]) return false;
    return true;
}

struct Field {
    enum Kind { null, truth, number, infinity, nan } kind;
    bool negative; // the sign; for a truth value, T (-1) rather than F (0)
    bool plain;    // number: neither a point nor an exponent
    DecimalText text;
};

// After an optional sign: a word that begins with i or n must spell one of
// the special values. Non-letters make it malformed, other words unconvertible.
int parse_special(std::string_view s, Field* f)
{
    for (char c : s)
        if (!is_letter(c)) return READ_SYNTAX;
    if (equals_lower(s, "inf") || equals_lower(s, "infinity"))
        f->kind = Field::infinity;
    else if (equals_lower(s, "nan"))
        f->kind = Field::nan;
    else
        return READ_CONVERSION;
    return READ_OK;
}

// [sign] digits with at most one point [exponent], the exponent being a letter
// E, D or Q with an optional sign, or a sign alone, then digits. A character
// that cannot belong to a number makes the field malformed (59); a point or a
// sign inside the exponent is accepted by the scan but cannot be converted
// (64). The whole field is scanned before 64 is given, so that a malformed
// character further on still wins.
int parse_number(std::string_view s, Field* f)
{
    const size_t n = s.size();
    size_t i = 0;
    bool negative = false;
    if (i < n && is_sign(s[i])) negative = s[i++] == '-';
    if (i < n && (lower(s[i]) == 'i' || lower(s[i]) == 'n')) {
        f->negative = negative;
        return parse_special(s.substr(i), f);
    }

    size_t begin = i;
    while (i < n && is_digit(s[i])) ++i;
    std::string_view whole = s.substr(begin, i - begin), fraction;
    bool point = false;
    if (i < n && s[i] == '.') {
        point = true;
        begin = ++i;
        while (i < n && is_digit(s[i])) ++i;
        fraction = s.substr(begin, i - begin);
    }
    if (whole.empty() && fraction.empty()) return READ_SYNTAX;

    f->kind = Field::number;
    f->plain = !point;
    f->text = {negative, whole, fraction, 0};
    if (i == n) return READ_OK;

    bool last_sign = false;
    bool exponent_negative = false;
    if (is_exponent_letter(s[i])) {
        ++i;
        if (i < n && is_sign(s[i])) {
            exponent_negative = s[i++] == '-';
            last_sign = true;
        }
    } else if (is_sign(s[i])) {
        exponent_negative = s[i++] == '-';
        last_sign = true;
    } else {
        return READ_SYNTAX;
    }
    f->plain = false;

    bool convertible = true;
    int64_t exponent = 0;
    for (; i < n; ++i) {
        const char c = s[i];
        if (is_digit(c)) {
            exponent = exponent * 10 + (c - '0');
            if (exponent > exponent_limit) exponent = exponent_limit;
            last_sign = false;
        } else if (c == '.') {
            if (point) return READ_SYNTAX;
            point = true;
            convertible = false;
            last_sign = false;
        } else if (is_sign(c)) {
            if (last_sign) return READ_SYNTAX;
            convertible = false;
            last_sign = true;
        } else {
            return READ_SYNTAX;
        }
    }
    if (last_sign) return READ_SYNTAX;
    if (!convertible) return READ_CONVERSION;
    f->text.exponent = exponent_negative ? -exponent : exponent;
    return READ_OK;
}

int store(const Field& f, const Place& place)
{
    if (place.real) {
        switch (f.kind) {
        case Field::null: break;
        case Field::truth: *place.real = f.negative ? -1 : 0; break;
        case Field::infinity: *place.real = f.negative ? -__builtin_infq() : __builtin_infq(); break;
        case Field::nan: *place.real = quiet_nan(); break;
        case Field::number: {
            quad q;
            if (!decimal_to_quad(f.text, &q)) return READ_CONVERSION;
            *place.real = q;
            break;
        }
        }
        return READ_OK;
    }
    switch (f.kind) {
    case Field::null: break;
    case Field::truth: *place.integer = f.negative ? -1 : 0; break;
    case Field::infinity:
    case Field::nan: return READ_CONVERSION;
    case Field::number: {
        int32_t k;
        if (!decimal_to_int32(f.text, f.plain, &k)) return READ_CONVERSION;
        *place.integer = k;
        break;
    }
    }
    return READ_OK;
}

// A slash: the read ends with the remaining places unchanged.
constexpr int read_stop = 1;

struct Scan {
    NextRecord next;
    void* source;
    std::string_view record;
    size_t pos;

    // Passes over blank characters, and over records that hold nothing else.
    bool skip_blanks()
    {
        for (;;) {
            while (pos < record.size() && is_blank(record[pos])) ++pos;
            if (pos < record.size()) return true;
            if (!next(source, &record)) return false;
            pos = 0;
        }
    }

    // The field that starts at pos (not a blank, not a comma), its kind
    // decided by its first character. A number field that ends at an asterisk
    // is left with pos on the asterisk and *starred set.
    int field(Field* f, bool* starred)
    {
        const size_t n = record.size();
        const char c = record[pos];
        *starred = false;
        if (c == '/') return read_stop;
        if (is_truth_letter(c) || (c == '.' && pos + 1 < n && is_truth_letter(record[pos + 1]))) {
            const char letter = c == '.' ? record[pos + 1] : c;
            while (pos < n && !ends_truth(record[pos])) ++pos;
            f->kind = Field::truth;
            f->negative = letter == 'T' || letter == 't';
            return READ_OK;
        }
        if (c == '\'' || c == '"') return READ_CONVERSION;
        if (c == '(' || c == ')') return READ_SYNTAX;
        const size_t begin = pos;
        while (pos < n && !ends_number(record[pos])) ++pos;
        if (pos < n && record[pos] == '*') {
            *starred = true;
            return READ_OK;
        }
        return parse_number(record.substr(begin, pos - begin), f);
    }

    // A field, or a repeat count r and the field c that it stands for. On
    // READ_OK, *copies is how many places f serves.
    int item(Field* f, int64_t* copies)
    {
        const size_t begin = pos;
        bool starred;
        int e = field(f, &starred);
        *copies = 1;
        if (e != READ_OK || !starred) return e;

        std::string_view r = record.substr(begin, pos - begin);
        if (r.empty()) return READ_SYNTAX;
        int64_t count = 0;
        for (char d : r) {
            if (!is_digit(d)) return READ_CONVERSION;
            count = count * 10 + (d - '0');
            if (count > repeat_limit) count = repeat_limit;
        }
        if (count == 0) return READ_CONVERSION;
        *copies = count;

        ++pos; // the asterisk
        if (pos == record.size() || record[pos] == ' ' || record[pos] == '\t' || record[pos] == ',') {
            f->kind = Field::null;
            return READ_OK;
        }
        e = field(f, &starred);
        if (e == READ_OK && starred) return READ_SYNTAX; // a repeat count of a repeat count
        return e;
    }
};

} // namespace

int read_none(NextRecord next, void* source)
{
    std::string_view record;
    return next(source, &record) ? READ_OK : READ_EOF_ERROR;
}

int read_text(NextRecord next, void* source, char* text, int length)
{
    std::string_view record;
    if (!next(source, &record)) return READ_EOF_ERROR;
    const size_t n = length > 0 ? static_cast<size_t>(length) : 0;
    const size_t k = record.size() < n ? record.size() : n;
    if (k > 0) std::memcpy(text, record.data(), k);
    if (n > k) std::memset(text + k, ' ', n - k);
    return READ_OK;
}

int read_list(NextRecord next, void* source, const Place* places, int count)
{
    Scan scan{next, source, {}, 0};
    if (!next(source, &scan.record)) return READ_END;

    // The start of the read counts as just after a separating comma, so that
    // a comma before the first field is a null value.
    bool after_comma = true;
    Field f{};
    int64_t copies = 0;
    for (int i = 0; i < count; ++i) {
        if (copies == 0) {
            if (!scan.skip_blanks()) return READ_END;
            if (scan.record[scan.pos] == ',' && !after_comma) {
                // The comma that separates this field from the last one.
                ++scan.pos;
                after_comma = true;
                if (!scan.skip_blanks()) return READ_END;
            }
            if (scan.record[scan.pos] == ',') {
                // A comma right after the start or after another comma.
                ++scan.pos;
                f.kind = Field::null;
                copies = 1;
            } else {
                const int e = scan.item(&f, &copies);
                if (e == read_stop) return READ_OK;
                if (e != READ_OK) return e;
                after_comma = false;
            }
        }
        --copies;
        const int e = store(f, places[i]);
        if (e != READ_OK) return e;
    }
    return READ_OK;
}
