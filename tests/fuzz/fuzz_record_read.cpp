// The record scanner on arbitrary bytes. The first byte picks a sequence of
// reads, the rest is the file. Each record is handed out in a heap block of
// its exact size, freed at the next call, so a read past the record end or a
// use of a record after the next one was taken is caught by the sanitizer.
// Every read is repeated by the reference reader of reference_read.h and the
// two must agree on the status, on every place (bit for bit) and on the
// records consumed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fit/record_read.h"
#include "reference_read.h"

namespace {

struct Source {
    const std::vector<std::string>* records;
    size_t taken = 0;
    char* block = nullptr;
};

bool next(void* p, std::string_view* record)
{
    auto* s = static_cast<Source*>(p);
    delete[] s->block;
    s->block = nullptr;
    if (s->taken == s->records->size()) return false;
    const std::string& r = (*s->records)[s->taken++];
    s->block = new char[r.size() ? r.size() : 1];
    std::memcpy(s->block, r.data(), r.size());
    *record = std::string_view(s->block, r.size());
    return true;
}

[[noreturn]] void fail(const char* what, const std::vector<std::string>& records, size_t read)
{
    std::fprintf(stderr, "record_read mismatch: %s (read %zu)\n", what, read);
    for (size_t i = 0; i < records.size() && i < 20; ++i) {
        std::fprintf(stderr, "  record %zu: [", i + 1);
        for (unsigned char c : records[i]) {
            if (c >= 32 && c < 127)
                std::fputc(c, stderr);
            else
                std::fprintf(stderr, "\\x%02x", c);
        }
        std::fprintf(stderr, "]\n");
    }
    std::abort();
}

// The read kinds that a sequence is made of.
enum Kind { none, text, reals1, int1, reals3, int_real };

constexpr quad sentinel = 4242.25;
constexpr int32_t int_sentinel = 0x5A5A5A5A;

// The kinds of the places of a free-form read.
std::vector<bool> place_types(Kind k)
{
    switch (k) {
    case reals1: return {false};
    case int1: return {true};
    case reals3: return {false, false, false};
    case int_real: return {true, false};
    default: return {};
    }
}

// The reads of the control file for N = 2, as the program makes them.
const Kind control_file[] = {none, text, none, reals1, none, reals1, none, int1,
                             none, reals1, reals1, none, reals1};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0];
    const std::vector<std::string> records = ref::split_records(data + 1, size - 1);
    Source source{&records};
    ref::Records reference{records};

    // The places live across reads, as the program's variables do.
    quad reals[3];
    int32_t ints[1];
    std::vector<ref::Expect> expect_real(3), expect_int(1);
    for (int i = 0; i < 3; ++i) {
        reals[i] = sentinel;
        expect_real[i] = {false, quad_bits(sentinel), quad_bits(sentinel), 0};
    }
    ints[0] = int_sentinel;
    expect_int[0] = {true, 0, 0, int_sentinel};

    const int text_length = (mode >> 3) % 32;
    for (size_t r = 0; r <= records.size() + 1; ++r) {
        Kind kind;
        switch (mode % 8) {
        case 0: kind = none; break;
        case 1: kind = text; break;
        case 2: kind = reals1; break;
        case 3: kind = int1; break;
        case 4: kind = reals3; break;
        case 5:
            if (r >= std::size(control_file)) goto done;
            kind = control_file[r];
            break;
        case 6: kind = static_cast<Kind>(r % 6); break;
        default: kind = int_real; break;
        }

        if (kind == none) {
            const bool there = reference.taken < records.size();
            const int rc = read_none(next, &source);
            if (rc != (there ? READ_OK : READ_EOF_ERROR)) fail("read_none status", records, r);
            if (there) ++reference.taken;
            if (source.taken != reference.taken) fail("read_none consumed", records, r);
            if (!there) break;
            continue;
        }
        if (kind == text) {
            const bool there = reference.taken < records.size();
            char* place = new char[text_length ? text_length : 1];
            const int rc = read_text(next, &source, place, text_length);
            if (rc != (there ? READ_OK : READ_EOF_ERROR)) fail("read_text status", records, r);
            if (there) {
                std::string want = records[reference.taken++].substr(0, text_length);
                want.resize(text_length, ' ');
                if (std::memcmp(place, want.data(), text_length) != 0) fail("read_text text", records, r);
            }
            delete[] place;
            if (source.taken != reference.taken) fail("read_text consumed", records, r);
            if (!there) break;
            continue;
        }

        // A free-form read: the places and their expected contents.
        const std::vector<bool> types = place_types(kind);
        std::vector<Place> places;
        std::vector<ref::Expect> want;
        int next_real = 0;
        for (bool integer : types) {
            if (integer) {
                places.push_back({nullptr, &ints[0]});
                want.push_back(expect_int[0]);
            } else {
                places.push_back({&reals[next_real], nullptr});
                want.push_back(expect_real[next_real]);
                ++next_real;
            }
        }
        const int rc = read_list(next, &source, places.data(), static_cast<int>(places.size()));
        const ref::Status s = ref::read_list(reference, want);
        if (s == ref::open) break;
        if (s == ref::either59or64) {
            if (rc != READ_SYNTAX && rc != READ_CONVERSION) fail("read_list status (59 or 64)", records, r);
            break;
        }
        if (rc != s) {
            char what[64];
            std::snprintf(what, sizeof what, "read_list status %d, reference %d", rc, static_cast<int>(s));
            fail(what, records, r);
        }
        // The places, also those filled before a failure.
        next_real = 0;
        for (size_t i = 0; i < types.size(); ++i) {
            if (types[i]) {
                if (ints[0] != want[i].i) fail("Integer place", records, r);
                expect_int[0] = want[i];
            } else {
                const exact::u128 got = quad_bits(reals[next_real]);
                if (got != want[i].bits && got != want[i].alt) {
                    std::fprintf(stderr, "place %zu: %s, reference %s\n", i, exact::hex(got).c_str(),
                                 exact::hex(want[i].bits).c_str());
                    fail("quad place", records, r);
                }
                want[i].bits = want[i].alt = got;
                expect_real[next_real] = want[i];
                ++next_real;
            }
        }
        if (rc != READ_OK) break;
        if (source.taken != reference.taken) fail("read_list consumed", records, r);
    }
done:
    delete[] source.block;
    return 0;
}
