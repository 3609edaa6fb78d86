/*
 * Tests name expansion, record input and output, array allocation and the reports that end a run.
 * The calls share one file unit that belongs to the process: file_open sets it, file_next_record
 * and put_record work on whatever it holds, and file_close ends it, so no handle passes through
 * the tests. Calls that must end the process run in a death-test child, whose exit status and
 * whole standard error are compared with a pattern from report. Files live in a TempDir that
 * parent and child both see, which lets the parent check afterwards what the child left on disk.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "fit/file_name.h"
#include "fit/files.h"

namespace {

// A directory of its own under /tmp, which an unprivileged user may enter.
struct TempDir {
    std::string path;
    TempDir()
    {
        // mkdtemp replaces the six X in place, so the name has to be a writable array.
        char name[] = "/tmp/unit_files_XXXXXX";
        if (!mkdtemp(name)) std::abort();
        path = name;
        // mkdtemp creates the directory with mode 0700; without this a child that has dropped root
        // could not reach the files in it.
        chmod(name, 0755);
    }
    // Runs in the parent only: a child that ends by exit does not destroy automatic objects, so
    // the directory outlives it.
    ~TempDir() { std::filesystem::remove_all(path); }
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

void write_file(const std::string& path, const std::string& content)
{
    // The temporary stream is destroyed at the end of the statement, which flushes and closes it
    // before the caller opens the path.
    std::ofstream(path, std::ios::binary) << content;
}

std::string read_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    // An empty file and one that cannot be opened both come back as an empty string.
    s << in.rdbuf();
    return s.str();
}

void open_path(const std::string& path) { file_open(path.data(), static_cast<int>(path.size())); }

std::vector<std::string> read_records(const std::string& path)
{
    open_path(path);
    std::vector<std::string> records;
    // Each view is copied before the next call, so the result does not depend on how long a view
    // stays valid.
    std::string_view r;
    while (file_next_record(nullptr, &r)) records.emplace_back(r);
    file_close();
    return records;
}

// The text as a POSIX extended regular expression that matches only itself.
std::string rx(const std::string& text)
{
    // For example "(39): error" becomes "\(39\): error"; without the escapes the parentheses would
    // form a group and the dots in paths would match any character.
    std::string s;
    for (char c : text) {
        if (std::strchr("\\^$.|?*+()[]{}", c)) s.push_back('\\');
        s.push_back(c);
    }
    return s;
}

// The whole of standard error of a run that ends with the report.
std::string report(const std::string& system_text, const std::string& line)
{
    // EXPECT_EXIT accepts a match anywhere in the output, so the anchors are what make extra text
    // fail. An empty system_text means that the "severe" line must stand alone.
    std::string s = "^";
    if (!system_text.empty()) s += rx("simplex: " + system_text + "\n");
    return s + rx("simplex: severe " + line + "\n") + "$";
}

// Drops root for the rest of a death-test child, so that permissions count.
void become_unprivileged()
{
    if (geteuid() != 0) return;
    // Groups go first, because after setresuid the process may no longer change them. Setting
    // real, effective and saved ids together leaves no way back to root. Status 99 is none that
    // the callers expect, so a failed drop shows as a test failure.
    if (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 || setresuid(65534, 65534, 65534) != 0)
        std::_Exit(99);
}

} // namespace

// Trimming and HOME come first, then the working directory. Blanks and NULs are cut at the end and
// blanks at the start, but tabs stay. Only a leading "~/" takes HOME; unset or empty HOME gives
// "/m.dat", and a relative one such as "relh" is itself placed under the working directory. Blanks
// inside HOME survive, since only the given name is trimmed. Nothing resolves ".." or double
// slashes.
TEST(FileName, Rules)
{
    struct Case { std::string name; const char* cwd; const char* home; std::string want; };
    // Literals with a NUL inside carry an explicit length, as they would otherwise end at the
    // first NUL.
    const Case cases[] = {
        {"messung.dat         ", "/data/fit", "/home/u", "/data/fit/messung.dat"},
        {"  messung.dat       ", "/data/fit", "/home/u", "/data/fit/messung.dat"},
        {std::string("m.dat \0 \0\0", 10), "/data/fit", nullptr, "/data/fit/m.dat"},
        {"my data.dat", "/d", nullptr, "/d/my data.dat"},
        {"\tm.dat\t  ", "/d", nullptr, "/d/\tm.dat\t"},
        {"../x.dat", "/data/fit", nullptr, "/data/fit/../x.dat"},
        {"./a//b.dat", "/data/fit", nullptr, "/data/fit/./a//b.dat"},
        {"steuer.dat", "/", nullptr, "/steuer.dat"},
        {"/abs/m.dat  ", "/data/fit", "/home/u", "/abs/m.dat"},
        {"~/m.dat", "/data/fit", "/home/u", "/home/u/m.dat"},
        {"  ~/m.dat  ", "/data/fit", "/home/u", "/home/u/m.dat"},
        {"~/m.dat", "/data/fit", nullptr, "/m.dat"},
        {"~/m.dat", "/data/fit", "", "/m.dat"},
        {"~/m.dat", "/data/fit", "relh", "/data/fit/relh/m.dat"},
        {"~/m.dat", "/", "relh", "/relh/m.dat"},
        {"~/m.dat", "/data/fit", " h ", "/data/fit/ h /m.dat"},
        {"~/m.dat", "/data/fit", "/", "//m.dat"},
        {"~m.dat", "/data/fit", "/home/u", "/data/fit/~m.dat"},
        {"a/~/m.dat", "/d", "/home/u", "/d/a/~/m.dat"},
        {"                    ", "/data/fit", nullptr, "/data/fit/"},
        {"", "/", nullptr, "/"},
        {std::string("ab\0cd", 5), "/d", nullptr, std::string("/d/ab\0cd", 8)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(absolute_name(expand_home(c.name, c.home), c.cwd), c.want)
            << '"' << c.name << "\" HOME " << (c.home ? c.home : "unset");
}

// A line feed ends a record and takes at most one carriage return before it along: "a\r\r\n" gives
// "a\r". Text after the last line feed is a record of its own, but a final line feed opens no
// empty one. A carriage return without a line feed is data, even at the end of the file.
TEST(FileRecords, LineFeedsAndCarriageReturns)
{
    struct Case { std::string content; std::vector<std::string> want; };
    const Case cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a\nb\n", {"a", "b"}},
        {"a\nb", {"a", "b"}},
        {"a\r\nb\r\n", {"a", "b"}},
        {"a\r\r\n", {"a\r"}},
        {"a\rb\n", {"a\rb"}},
        {"\r\n\r\n\n", {"", "", ""}},
        {"a\r", {"a\r"}},
        {"\ta b\t\n", {"\ta b\t"}},
        {std::string("x\0y\n", 4), {std::string("x\0y", 3)}},
        {"\n\nlast", {"", "", "last"}},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "f", c.content);
        EXPECT_EQ(read_records(dir / "f"), c.want) << c.content;
    }
}

// Records that span reads, with the carriage return on either side of a read
// boundary (the reads are 2^18 bytes long).
TEST(FileRecords, SpanningReads)
{
    TempDir dir;
    const std::size_t chunk = 1 << 18;
    // The first record moves its line end over the boundary. With chunk - 2 both CR and LF close
    // the first read; with chunk - 1 the CR is its last byte and the LF opens the second; with
    // chunk both fall into the second; with chunk + 1 the text itself spills over by one byte.
    for (std::size_t first : {chunk - 2, chunk - 1, chunk, chunk + 1}) {
        std::vector<std::string> want = {std::string(first, 'a'), "b", std::string(3 * chunk + 7, 'c'), "",
                                         std::string(chunk, 'd')};
        std::string content;
        for (const std::string& r : want) content += r + "\r\n";
        content.pop_back(); // the last line ends in a lone CR, which stays
        want.back() += '\r';
        write_file(dir / "f", content);
        EXPECT_EQ(read_records(dir / "f"), want) << first;
    }
}

TEST(FileRecords, HundredMegabyteRecord)
{
    TempDir dir;
    // 100 * 2^20 = 104857600 bytes. The short records on either side show that the reader finds
    // its place again after the long one.
    const std::size_t size = 100u << 20;
    {
        // The inner block frees this string before the reading starts.
        std::string big(size, 'x');
        write_file(dir / "f", "head\n" + big + "\r\ntail");
    }
    open_path(dir / "f");
    std::string_view r;
    ASSERT_TRUE(file_next_record(nullptr, &r));
    EXPECT_EQ(r, "head");
    ASSERT_TRUE(file_next_record(nullptr, &r));
    EXPECT_EQ(r.size(), size);
    // Looks for a foreign character instead of comparing with a second string of the same size.
    EXPECT_EQ(r.find_first_not_of('x'), std::string_view::npos);
    ASSERT_TRUE(file_next_record(nullptr, &r));
    EXPECT_EQ(r, "tail");
    EXPECT_FALSE(file_next_record(nullptr, &r));
    file_close();
}

// Reading the memory file of a process at offset 0 is refused with EIO.
TEST(FileRecords, RefusedReadEndsTheRun)
{
    auto refused_read = [] {
        // 14 is the length of the path. The open succeeds, so it is the first read that has to end
        // the run.
        file_open("/proc/self/mem", 14);
        std::string_view r;
        file_next_record(nullptr, &r);
    };
    EXPECT_EXIT(refused_read(), testing::ExitedWithCode(39),
                report("Input/output error", "(39): error during read, unit 10, file /proc/self/mem"));
}

TEST(FileRecords, EachOpenStartsAtTheFirstRecord)
{
    TempDir dir;
    write_file(dir / "f", "1\n2\n");
    open_path(dir / "f");
    std::string_view r;
    ASSERT_TRUE(file_next_record(nullptr, &r));
    // Opened again with no file_close between, after one record was consumed: the position must go
    // back to the start.
    open_path(dir / "f");
    ASSERT_TRUE(file_next_record(nullptr, &r));
    EXPECT_EQ(r, "1");
    file_close();
    EXPECT_EQ(read_file(dir / "f"), "1\n2\n");
}

TEST(FileOpen, CreatesAMissingFileWithTheCreationMask)
{
    TempDir dir;
    // With this mask a file requested as 0666 comes out as 0664, the value checked below. The mask
    // belongs to the whole process, hence the restore right after the open.
    mode_t old = umask(002);
    open_path(dir / "neu.dat");
    umask(old);
    std::string_view r;
    EXPECT_FALSE(file_next_record(nullptr, &r));
    file_close();
    struct stat st;
    ASSERT_EQ(stat((dir / "neu.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    EXPECT_EQ(st.st_size, 0);
}

TEST(FileOpen, RefusalsGiveTheirErrorNumbers)
{
    TempDir dir;
    write_file(dir / "datei", "x\n");
    mkdir((dir / "verz").c_str(), 0755);
    {
        // Binding creates a socket node in the file system that remains after close; opening such
        // a node as a file fails with ENXIO.
        int s = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        std::strcpy(a.sun_path, (dir / "sock").c_str());
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        close(s);
    }
    // Longer than the 255 bytes Linux file systems commonly allow for one path component.
    const std::string component(300, 'n');
    struct Case { std::string name; int status; const char* system; const char* text; std::string file; };
    // The same errno text can come from different names: "verz" and the bare directory with
    // trailing blanks both end as status 30, and the report shows the name with the blanks already
    // cut.
    const Case cases[] = {
        {dir / "fehlt/m.dat", 29, "No such file or directory", "file not found", dir / "fehlt/m.dat"},
        {dir / "datei/m.dat", 43, "Not a directory", "file name specification error", dir / "datei/m.dat"},
        {dir / component, 43, "File name too long", "file name specification error", dir / component},
        {dir / "verz", 30, "Is a directory", "open failure", dir / "verz"},
        {dir.path + "/   ", 30, "Is a directory", "open failure", dir.path + "/"},
        {dir / "sock", 42, "No such device or address", "no such device", dir / "sock"},
    };
    for (const Case& c : cases) {
        std::string line = "(" + std::to_string(c.status) + "): " + c.text + ", unit 10, file " + c.file;
        EXPECT_EXIT(open_path(c.name), testing::ExitedWithCode(c.status), report(c.system, line)) << c.name;
    }
}

TEST(FileOpen, EmptyNameIsTheWorkingDirectory)
{
    TempDir dir;
    std::string line = "(30): open failure, unit 10, file " + dir.path + "/";
    // The twenty blanks trim to nothing, which leaves the working directory and a slash. The comma
    // expression puts chdir into the child too, so the parent's working directory does not change.
    EXPECT_EXIT((chdir(dir.path.c_str()), file_open("                    ", 20)), testing::ExitedWithCode(30),
                report("Is a directory", line));
}

TEST(FileOpen, RelativeNameFollowsTheWorkingDirectory)
{
    TempDir dir;
    write_file(dir / "steuer.dat", "kommentar\n");
    std::string line = "(24): end-of-file during read, unit 10, file " + dir.path + "/steuer.dat";
    auto run = [&] {
        // Statuses 98 and 97 mark a failed setup and a wrong first record, apart from the expected
        // 24.
        if (chdir(dir.path.c_str()) != 0) std::_Exit(98);
        file_open("steuer.dat", 10);
        std::string_view r;
        if (!file_next_record(nullptr, &r) || r != "kommentar") std::_Exit(97);
        if (!file_next_record(nullptr, &r)) run_error(24, UNIT_FILE, 0);
    };
    EXPECT_EXIT(run(), testing::ExitedWithCode(24), report("", line));
}

TEST(FileOpen, NameWithANulInsideIsNotOpened)
{
    // Handed to the system, "ab\0/x.dat" would create and open "ab".
    TempDir dir;
    // No system line and no file name in the report: the name is refused before any system call
    // sees it.
    const std::string line = "(43): file name specification error, unit 10, file \"Unknown\"";
    const char name[] = "ab\0/x.dat          ";
    EXPECT_EXIT((chdir(dir.path.c_str()), file_open(name, 20)), testing::ExitedWithCode(43), report("", line));
    EXPECT_FALSE(std::filesystem::exists(dir / "ab"));
}

TEST(FileOpen, NameBeyondTheLimitIsNotOpened)
{
    TempDir dir;
    const std::string line = "(43): file name specification error, unit 10, file \"Unknown\"";
    // "~/m.dat" gives HOME and "/m.dat": 4090 + 6 = 4096 characters may be
    // tried (the system then refuses it), 4097 may not.
    for (std::size_t home_length : {4091u, 6000u}) {
        // The length counts the leading slash: 4091 + 6 = 4097 is the first refused length, and
        // 6000 lies well beyond it.
        std::string home = "/" + std::string(home_length - 1, 'h');
        EXPECT_EXIT((setenv("HOME", home.c_str(), 1), file_open("~/m.dat", 7)), testing::ExitedWithCode(43),
                    report("", line))
            << home_length;
    }
    std::string home = "/" + std::string(4089, 'h');
    // At 4096 the name does reach the system, so this report has the system's line and the full
    // name, unlike the two above.
    std::string at_limit = "(43): file name specification error, unit 10, file " + home + "/m.dat";
    EXPECT_EXIT((setenv("HOME", home.c_str(), 1), file_open("~/m.dat", 7)), testing::ExitedWithCode(43),
                report("File name too long", at_limit));
}

// Root passes every permission check, so the children drop it first.
TEST(FileOpen, ReadOnlyFallback)
{
    TempDir dir;
    write_file(dir / "ro.dat", "1 2 3\n4 5 6\n");
    chmod((dir / "ro.dat").c_str(), 0444);
    // Without write permission on the directory no file can be created in it, which the second
    // child relies on.
    mkdir((dir / "zu").c_str(), 0555);

    auto read_then_write = [&] {
        become_unprivileged();
        std::vector<std::string> r = read_records(dir / "ro.dat");
        if (r != std::vector<std::string>{"1 2 3", "4 5 6"}) std::_Exit(97);
        // Opening a read-only file succeeds; the refusal comes only with the first record written.
        open_path(dir / "ro.dat");
        put_record(UNIT_FILE, "neu");
    };
    EXPECT_EXIT(read_then_write(), testing::ExitedWithCode(47),
                report("", "(47): write to READONLY file, unit 10, file " + dir / "ro.dat"));
    EXPECT_EQ(read_file(dir / "ro.dat"), "1 2 3\n4 5 6\n");

    auto create_in_closed_dir = [&] {
        become_unprivileged();
        open_path(dir / "zu/neu.dat");
    };
    EXPECT_EXIT(create_in_closed_dir(), testing::ExitedWithCode(9),
                report("Permission denied",
                       "(9): permission to access file denied, unit 10, file " + dir / "zu/neu.dat"));
}

TEST(FileWrite, RecordsGoOutAtOnceAndTheFirstCutsTheFile)
{
    TempDir dir;
    std::string old;
    // The old content is much longer than the new, so any part of it left uncut would show in the
    // comparison.
    for (int i = 0; i < 100; ++i) old += "alte Zeile " + std::to_string(i) + "\n";
    write_file(dir / "sim.erg", old);

    open_path(dir / "sim.erg");
    put_record(UNIT_FILE, " erste");
    // Read back while the file is still open: each record must have reached the file when
    // put_record returns.
    EXPECT_EQ(read_file(dir / "sim.erg"), " erste\n");
    put_record(UNIT_FILE, "");
    put_record(UNIT_FILE, "dritte");
    EXPECT_EQ(read_file(dir / "sim.erg"), " erste\n\ndritte\n");
    file_close();
    EXPECT_EQ(read_file(dir / "sim.erg"), " erste\n\ndritte\n");
}

// Opening alone must not cut the file, since the same open serves reading and writing; the cut
// waits for the first record.
TEST(FileWrite, OpenAndCloseWithoutRecordKeepsTheFile)
{
    TempDir dir;
    write_file(dir / "plot.dat", "alt\nalt\n");
    open_path(dir / "plot.dat");
    file_close();
    EXPECT_EQ(read_file(dir / "plot.dat"), "alt\nalt\n");
}

TEST(FileWrite, RefusedWrites)
{
    auto full = [] {
        int fd = open("/dev/full", O_WRONLY);
        // Replaces descriptor 1 in the child by a device that refuses every write with ENOSPC.
        if (fd < 0 || dup2(fd, 1) < 0) std::_Exit(98);
        put_record(UNIT_STDOUT, "x");
    };
    // Built without report, because the choice of file names has to stay unescaped.
    EXPECT_EXIT(full(), testing::ExitedWithCode(38),
                "^" + rx("simplex: No space left on device\nsimplex: severe (38): error during write, unit -1, file ") +
                    "(stdout|/dev/.+)\n$");

    // With standard output closed, a file opened meanwhile must not take its
    // place: the record fails rather than landing in the file.
    TempDir dir;
    write_file(dir / "in.dat", "bleibt\n");
    auto closed = [&] {
        // The system hands out the lowest free descriptor, so the next open would otherwise
        // receive number 1.
        close(1);
        open_path(dir / "in.dat");
        put_record(UNIT_STDOUT, "x");
    };
    EXPECT_EXIT(closed(), testing::ExitedWithCode(38),
                report("Bad file descriptor", "(38): error during write, unit -1, file stdout"));
    EXPECT_EQ(read_file(dir / "in.dat"), "bleibt\n");

    auto full_file = [] {
        file_open("/dev/full", 9);
        put_record(UNIT_FILE, "x");
    };
    EXPECT_EXIT(full_file(), testing::ExitedWithCode(38),
                report("No space left on device", "(38): error during write, unit 10, file /dev/full"));
}

TEST(FileAllocate, SizesOf2To32BytesOrMoreAreRefused)
{
    struct Case { int64_t rows, cols; };
    // At 16 bytes an element, 2^28 elements are exactly 2^32 bytes, the first refused size. 2^62 *
    // 4 would wrap to 0 in 64 bits and INT64_MAX squared to 1, so a check made after a wrapping
    // product would let them through.
    const Case cases[] = {
        {int64_t{1} << 28, 1}, {1 << 14, 1 << 14}, {int64_t{1} << 62, 4}, {INT64_MAX, INT64_MAX}, {3, int64_t{1} << 27},
    };
    const std::string line =
        report("", "(179): Cannot allocate array - overflow on array size calculation.");
    for (const Case& c : cases)
        EXPECT_EXIT(allocate(c.rows, c.cols), testing::ExitedWithCode(179), line) << c.rows << " x " << c.cols;
}

TEST(FileAllocate, EmptyAndZeroFilledArrays)
{
    struct Case { int64_t rows, cols; };
    // A zero or negative extent makes the array empty, whatever the other extent is, and still
    // yields a non-null pointer.
    for (const Case& c : {Case{0, 5}, Case{-3, 7}, Case{4, 0}, Case{INT64_MIN, INT64_MAX}})
        EXPECT_NE(allocate(c.rows, c.cols), nullptr) << c.rows << " x " << c.cols;

    quad* p = allocate(3, 2);
    quad* q = allocate(3, 2);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, q);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % alignof(quad), 0u);
    // Negative zero also compares equal to 0, so the sign bit is tested separately.
    for (int i = 0; i < 6; ++i) EXPECT_TRUE(p[i] == 0 && !__builtin_signbit(static_cast<double>(p[i]))) << i;
}

TEST(RunError, ReportLines)
{
    // UNIT_NONE leaves the unit and file part out of the line, while UNIT_FILE below adds the name
    // of the file opened last.
    EXPECT_EXIT(run_error(41, UNIT_NONE, 0), testing::ExitedWithCode(41),
                report("", "(41): insufficient virtual memory"));
    TempDir dir;
    auto after_open = [&] {
        open_path(dir / "messung.dat");
        run_error(59, UNIT_FILE, 0);
    };
    EXPECT_EXIT(after_open(), testing::ExitedWithCode(59),
                report("", "(59): list-directed I/O syntax error, unit 10, file " + dir / "messung.dat"));
    EXPECT_EXIT(run_error(61, UNIT_STDOUT, 0), testing::ExitedWithCode(61),
                "^" + rx("simplex: severe (61): format/variable-type mismatch, unit -1, file ") + "(stdout|/dev/.+)\n$");
}

TEST(SilentStop, WritesNothing)
{
    TempDir dir;
    auto stop = [&] {
        open_path(dir / "f");
        silent_stop();
    };
    // Status 0 and an empty standard error, even with a file still open.
    EXPECT_EXIT(stop(), testing::ExitedWithCode(0), "^$");
}
