/*
 * Builds an absolute path by string work alone: expand_home trims and expands the name, and
 * absolute_name then takes that result.
 */
#include "fit/file_name.h"

static std::string_view trim_name(std::string_view name)
{
    std::size_t first = 0;
    while (first < name.size() && name[first] == ' ') ++first;
    std::size_t last = name.size();
    while (last > first && (name[last - 1] == ' ' || name[last - 1] == '\0')) --last;
    return name.substr(first, last - first);
}

std::string expand_home(std::string_view name, const char* home)
{
    std::string_view n = trim_name(name);
    if (!n.starts_with("~/")) return std::string(n);
    std::string s = home ? home : "";
    // The slash stays: "~/a" with home "/u" gives "/u/a", and without home "/a".
    s.append(n.substr(1));
    return s;
}

std::string absolute_name(std::string_view expanded, std::string_view cwd)
{
    if (expanded.starts_with('/')) return std::string(expanded);
    std::string s(cwd);
    if (s != "/") s.push_back('/');
    s.append(expanded);
    return s;
}
