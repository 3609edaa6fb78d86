// The layout write: record layouts of literal text and edited fields, driven
// over a list of values. It knows records and fields, not files: each finished
// record goes to a sink, and a value of the wrong kind is returned as error 61.
#pragma once
#include <cstdint>
#include <string_view>

#include "fit/precision.h"

enum class ItemKind : uint8_t {
    text,    // "text"
    integer, // Iw
    chars,   // A
    expo,    // Ew.d (count > 1: kEw.d)
    fixed,   // Fw.d
    column,  // Tc
    right,   // TRn
    slash    // /
};

struct Item {
    ItemKind kind;
    int w;     // field width; the column for Tc; the shift for TRn
    int d;     // significant digits (Ew.d) or decimals (Fw.d)
    int count; // k of kEw.d, 1 otherwise
    std::string_view text;
};

constexpr Item lit(std::string_view s) { return {ItemKind::text, 0, 0, 1, s}; }
constexpr Item I(int w) { return {ItemKind::integer, w, 0, 1, {}}; }
constexpr Item A() { return {ItemKind::chars, 0, 0, 1, {}}; }
constexpr Item E(int w, int d, int k = 1) { return {ItemKind::expo, w, d, k, {}}; }
constexpr Item F(int w, int d) { return {ItemKind::fixed, w, d, 1, {}}; }
constexpr Item T(int c) { return {ItemKind::column, c, 0, 1, {}}; }
constexpr Item TR(int n) { return {ItemKind::right, n, 0, 1, {}}; }
constexpr Item slash() { return {ItemKind::slash, 0, 0, 1, {}}; }

enum class ValueKind : uint8_t { integer, real, text };

struct Value {
    ValueKind kind;
    int32_t i;
    quad q;
    std::string_view t;
};

inline Value val(int32_t i) { return {ValueKind::integer, i, 0, {}}; }
inline Value val(quad q) { return {ValueKind::real, 0, q, {}}; }
inline Value val(std::string_view t) { return {ValueKind::text, 0, 0, t}; }

// Takes one finished record, without its line feed.
using PutRecord = void (*)(void* sink, std::string_view record);

enum : int { WRITE_OK = 0, WRITE_MISMATCH = 61 };

// Writes the records of one layout write to put: WRITE_OK, or WRITE_MISMATCH
// after every record finished before the mismatch has gone to put.
int layout_write(const Item* items, int item_count, const Value* values,
                 int value_count, PutRecord put, void* sink);
