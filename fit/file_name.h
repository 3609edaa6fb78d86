// The absolute name of a file opened by name: the pure part of the open, kept
// apart so that it can be checked without touching the file system.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

// Longer absolute names are not handed to the operating system.
constexpr std::size_t max_absolute_name = 4096;

// The name trimmed of leading blanks, then of trailing blanks and NULs, with a
// leading "~/" expanded: home takes the place of the "~" (home is nullptr
// when HOME is not set, and then the "~" is dropped).
std::string expand_home(std::string_view name, const char* home);

// The absolute name of an expanded name: one beginning with "/" stands for
// itself, any other follows cwd and a "/" (no second "/" after the root
// directory). Nothing is resolved.
std::string absolute_name(std::string_view expanded, std::string_view cwd);
