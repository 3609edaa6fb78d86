#include "fit/files.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fit/file_name.h"

namespace {

// A record that spans reads, gathered with realloc: a large block grows in
// place by remapping its pages, so a long record costs about its own length.
struct Line {
    char* data = nullptr;
    std::size_t size = 0, capacity = 0;
};

// The one file opened by name. Records that lie whole in the read buffer are
// handed out in place; a record that spans reads is gathered in line.
struct NamedFile {
    int fd = -1;
    bool read_only = false;
    bool cut_pending = false;
    std::string name; // absolute name, also while the open is in progress
    std::size_t pos = 0, end = 0;
    bool at_end = false;
    Line line;
};

struct StandardOutput {
    bool seen = false; // the cut is decided at the first record of the run
    bool cut_pending = false;
};

NamedFile unit10;
StandardOutput unit_stdout;
std::string out; // the record with its line feed, handed over in one write

// Large enough that a read costs little per byte, small enough to be fixed.
constexpr std::size_t read_chunk = 1 << 18;
char read_buffer[read_chunk];

// The arrays live until the process ends; kept here so that a leak checker
// still finds them reachable after the driver has returned.
void* allocations[64];
std::size_t allocation_count = 0;

struct Message {
    int number;
    const char* text;
    bool names_file;
};

const Message catalogue[] = {
    {9, "permission to access file denied", true},
    {24, "end-of-file during read", true},
    {29, "file not found", true},
    {30, "open failure", true},
    {38, "error during write", true},
    {39, "error during read", true},
    {41, "insufficient virtual memory", false},
    {42, "no such device", true},
    {43, "file name specification error", true},
    {47, "write to READONLY file", true},
    {59, "list-directed I/O syntax error", true},
    {61, "format/variable-type mismatch", true},
    {64, "input conversion error", true},
    {179, "Cannot allocate array - overflow on array size calculation.", false},
};

int open_error(int err)
{
    switch (err) {
    case ENOENT: return 29;
    case ENOTDIR:
    case ENAMETOOLONG: return 43;
    case EACCES:
    case EROFS:
    case EPERM: return 9;
    case ENXIO:
    case ENODEV: return 42;
    default: return 30;
    }
}

// The working directory. too_long is set when its name is longer than the
// system can give; when it has no name at all (it was removed), "." keeps the
// open where the system would look.
std::string working_directory(bool* too_long)
{
    std::string dir(PATH_MAX, '\0');
    for (;;) {
        if (getcwd(dir.data(), dir.size())) {
            dir.resize(std::strlen(dir.c_str()));
            return dir;
        }
        if (errno == ERANGE && dir.size() < (1u << 20)) {
            dir.resize(dir.size() * 2);
            continue;
        }
        if (errno == ERANGE || errno == ENAMETOOLONG) *too_long = true;
        return ".";
    }
}

void close_unit10()
{
    if (unit10.fd >= 0) close(unit10.fd);
    unit10.fd = -1;
    unit10.read_only = false;
    unit10.cut_pending = false;
    unit10.pos = unit10.end = 0;
    unit10.at_end = false;
    std::free(unit10.line.data);
    unit10.line = Line{};
}

void append_number(std::string* s, long n)
{
    char digits[24];
    int i = sizeof digits;
    bool negative = n < 0;
    unsigned long u = negative ? 0ul - static_cast<unsigned long>(n) : static_cast<unsigned long>(n);
    do digits[--i] = static_cast<char>('0' + u % 10); while ((u /= 10) != 0);
    if (negative) digits[--i] = '-';
    s->append(digits + i, sizeof digits - i);
}

std::string unit_name(int unit)
{
    if (unit == UNIT_FILE) return unit10.name;
    if (unit == UNIT_STDOUT) {
        if (isatty(1)) {
            if (const char* tty = ttyname(1)) return tty;
        }
        return "stdout";
    }
    return "Unknown";
}

// Hands all of data to fd; false with errno set when the system refuses.
bool write_all(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// Cuts fd right behind the record just written. A file that already ends
// there (opened empty, or for appending) is left alone: the system refuses any
// cut of an append-only file, even one that would remove nothing.
bool cut_here(int fd)
{
    off_t at = lseek(fd, 0, SEEK_CUR);
    if (at < 0) return false;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size == at) return true;
    while (ftruncate(fd, at) != 0) {
        if (errno != EINTR) return false;
    }
    return true;
}

// Fills the read buffer; false at the end of the file.
bool fill()
{
    for (;;) {
        ssize_t n = read(unit10.fd, read_buffer, read_chunk);
        if (n < 0) {
            if (errno == EINTR) continue;
            run_error(39, UNIT_FILE, errno);
        }
        unit10.pos = 0;
        unit10.end = static_cast<std::size_t>(n);
        if (n == 0) unit10.at_end = true;
        return n > 0;
    }
}

} // namespace

void file_open(const char* name, int length)
{
    close_unit10();
    bool too_long = false;
    std::string_view given(name, length > 0 ? static_cast<std::size_t>(length) : 0);
    // A HOME that is itself relative leaves a relative name after "~/".
    std::string expanded = expand_home(given, getenv("HOME"));
    std::string cwd = expanded.starts_with('/') ? std::string() : working_directory(&too_long);
    unit10.name = absolute_name(expanded, cwd);
    // A NUL inside the name would make the operating system open another
    // file, the name cut short at it: such a name is refused like one too long.
    if (too_long || unit10.name.size() > max_absolute_name ||
        unit10.name.find('\0') != std::string::npos) {
        unit10.name = "\"Unknown\"";
        run_error(43, UNIT_FILE, 0);
    }

    const int flags = O_CREAT | O_NOCTTY | O_CLOEXEC;
    int fd = open(unit10.name.c_str(), O_RDWR | flags, 0666);
    // EPERM is a lack of permission too: an immutable or append-only file
    // refuses to be opened for writing but may still be read.
    if (fd < 0 && (errno == EACCES || errno == EPERM || errno == EROFS)) {
        fd = open(unit10.name.c_str(), O_RDONLY | flags, 0666);
        unit10.read_only = true;
    }
    if (fd < 0) run_error(open_error(errno), UNIT_FILE, errno);

    // Output to a closed standard output or error must never land in this
    // file; descriptor 0 may stay, since standard input is never read.
    if (fd == 1 || fd == 2) {
        int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
        if (moved < 0) {
            int err = errno;
            close(fd);
            run_error(open_error(err), UNIT_FILE, err);
        }
        close(fd);
        fd = moved;
    }
    unit10.fd = fd;
    struct stat st;
    unit10.cut_pending = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
}

void file_close() { close_unit10(); }

// A record longer than the storage the process can get ends the run like any
// other storage that cannot be had.
static void gather(Line& line, const char* from, std::size_t n)
{
    if (n > line.capacity - line.size) {
        std::size_t want = line.size + n;
        std::size_t grown = line.capacity > want / 2 ? 2 * line.capacity : want;
        char* p = static_cast<char*>(std::realloc(line.data, grown));
        if (!p) run_error(41, UNIT_NONE, 0);
        line.data = p;
        line.capacity = grown;
    }
    std::memcpy(line.data + line.size, from, n);
    line.size += n;
}

bool file_next_record(void*, std::string_view* record)
{
    NamedFile& f = unit10;
    if (f.fd < 0) return false;
    bool gathering = false;
    f.line.size = 0;
    for (;;) {
        if (f.pos == f.end) {
            if (f.at_end || !fill()) break;
        }
        const char* from = read_buffer + f.pos;
        std::size_t avail = f.end - f.pos;
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', avail));
        if (!lf) {
            gather(f.line, from, avail);
            f.pos = f.end;
            gathering = true;
            continue;
        }
        std::size_t n = static_cast<std::size_t>(lf - from);
        f.pos += n + 1;
        if (gathering) {
            gather(f.line, from, n);
            if (f.line.size > 0 && f.line.data[f.line.size - 1] == '\r') --f.line.size;
            *record = std::string_view(f.line.data, f.line.size);
        } else {
            if (n > 0 && from[n - 1] == '\r') --n;
            *record = std::string_view(from, n);
        }
        return true;
    }
    if (!gathering) return false;
    // A last line without a line feed keeps a final carriage return.
    *record = std::string_view(f.line.data, f.line.size);
    return true;
}

void put_record(int unit, std::string_view record)
{
    int fd;
    bool* cut_pending;
    if (unit == UNIT_STDOUT) {
        fd = 1;
        if (!unit_stdout.seen) {
            struct stat st;
            unit_stdout.seen = true;
            unit_stdout.cut_pending = fstat(1, &st) == 0 && S_ISREG(st.st_mode);
        }
        cut_pending = &unit_stdout.cut_pending;
    } else {
        if (unit10.fd < 0) run_error(38, unit, EBADF);
        if (unit10.read_only) run_error(47, UNIT_FILE, 0);
        fd = unit10.fd;
        cut_pending = &unit10.cut_pending;
    }

    out.assign(record);
    out.push_back('\n');
    if (!write_all(fd, out.data(), out.size())) run_error(38, unit, errno);
    if (*cut_pending) {
        if (!cut_here(fd)) run_error(38, unit, errno);
        *cut_pending = false;
    }
}

quad* allocate(int64_t rows, int64_t cols)
{
    unsigned __int128 r = rows > 0 ? static_cast<uint64_t>(rows) : 0;
    unsigned __int128 c = cols > 0 ? static_cast<uint64_t>(cols) : 0;
    unsigned __int128 bytes = r * c * sizeof(quad); // below 2^126: no wrap
    if (bytes >> 32) run_error(179, UNIT_NONE, 0);
    if (bytes == 0) {
        alignas(quad) static quad no_elements[1];
        return no_elements;
    }
    void* p = std::calloc(static_cast<std::size_t>(bytes), 1);
    if (!p) run_error(41, UNIT_NONE, 0);
    if (allocation_count < std::size(allocations)) allocations[allocation_count++] = p;
    return static_cast<quad*>(p);
}

void run_error(int number, int unit, int sys_errno)
{
    std::string report;
    if (sys_errno != 0) {
        report.append("simplex: ");
        report.append(std::strerror(sys_errno));
        report.push_back('\n');
    }
    const Message* m = nullptr;
    for (const Message& c : catalogue)
        if (c.number == number) m = &c;

    report.append("simplex: severe (");
    append_number(&report, number);
    report.append("): ");
    report.append(m ? m->text : "unexpected error");
    if (!m || m->names_file) {
        report.append(", unit ");
        append_number(&report, unit);
        report.append(", file ");
        report.append(unit_name(unit));
    }
    report.push_back('\n');
    write_all(2, report.data(), report.size());

    close_unit10();
    std::exit(number);
}

void silent_stop()
{
    close_unit10();
    std::exit(0);
}
