// The whole program on mutated control and data files. Each run gets a fresh
// directory under a scratch root with a mutated "steuer.dat" and data file,
// runs the given simplex there (standard input from /dev/null, HOME set to the
// directory) and checks what any input must leave:
//   - the exit status is 0 or one of the program's error numbers;
//   - standard error is empty after status 0, else exactly the report: an
//     optional system error line "simplex: <text>" (present for the errors
//     that carry one, absent for those that do not), then
//     "simplex: severe (<status>): <text>";
//   - standard output begins with the banner and ends with a whole record;
//   - no file is touched but "sim.erg" and "plot.dat"; the inputs keep their
//     bytes, and the only file that may appear besides is an empty data file;
//   - a run ends within the timeout (far beyond the few milliseconds most
//     runs take).
// Runs are seeded: run i of seed s always gets the same inputs. Failing runs
// are kept as case folders (in/, stdout, stderr, status) under --keep.
//
//   program_fuzz --program PATH [--runs N] [--seed S] [--seconds T]
//                [--timeout T] [--jobs J] [--keep DIR] [--scratch DIR]
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------- seeds

struct Seed {
    const char* control;
    // When this is empty, prepare() writes no data file. A name that starts with "sub/" makes
    // prepare() create that directory first.
    const char* data_name; // the data file the seed provides
    const char* data;
};

const char* const treloar =
    "  1     0.0000     0.00\n  2     0.2550     1.00\n  3     1.3435     6.25\n"
    "  4     2.2555    12.00\n  5     3.1675    19.50\n  6     4.0796    29.25\n"
    "  7     5.0014    45.00\n  8     5.8840    59.00\n  9     6.7666    71.00\n"
    " 10     8.6299   101.00\n 11    10.4931   128.50\n 12    12.2583   151.50\n";

// The second record of each control text names the data file, and data_name is the path below the
// run's directory where prepare() puts it. The two must fit: "~/h.dat" goes with "h.dat" because
// launch() sets HOME to that directory. In a new seed, only a "sub/" prefix gets its directory
// made.
const Seed seeds[] = {
    {"Steuerdatei\nzugversuch.dat\na0\n10.0\nl0\n50.0\nN\n2\nStart\n0.1\n5.0\nSchritt\n0.1\n",
     "zugversuch.dat", treloar},
    {"control file of the fit\nmessung.dat\na0\n2.5\nl0\n50.0\nnumber of parameters\n2\n"
     "starting point\n1.5\n-0.25   second parameter\nstep\n0.1\n",
     "messung.dat", "0 1.0 2.0\n0 1.5 4.0\n0 2.0 8.0\n0 2.4 16.0\n0 2.7 32.0\n"},
    {"c\r\nm.dat\r\na0\r\n1\r\nl0\r\n1\r\nN\r\n3\r\nstart\r\n1, 2\r\n3 4\r\n,5\r\nstep\r\n2*0.5\r\n",
     "m.dat", "1,2,3\r\n\r\n4 5 6 remark\r\n7\r\n8 9\r\n"},
    {"c\n  sub/d.dat\nx\n1.5d0\ny\n2.5E+1\nn\n9\np\n1\n2\n3\n4\n5\n6\n7\n8\n9\ns\n.5\n",
     "sub/d.dat", "1 2 3\n4 5 6\n7 8 9\n"},
    {"c\nm.dat\na\n1\nl\n1\nn\n10\np\n1\n2\n3\n4\n5\n6\n7\n8\n9\n10\ns\n0.1\n",
     "m.dat", "0 1 1\n0 2 2\n"},
    {"c\nleer.dat\na\n1\nl\n1\nn\n2\np\n1\n1\ns\n0.1\n", "leer.dat", ""},
    {"c\n~/h.dat\na\n3\nl\n7\nn\n2\np\n0.5\n4\ns\n0.2\n", "h.dat", "0 1 2\n0 3 4\n0 5 6\n"},
    {"c\nfehlt/m.dat\na\n1\nl\n1\nn\n2\np\n1\n1\ns\n0.1\n", "", ""},
    {"c\nm.dat\na\n1\nl\n1\nn\n2\np\n1\n0\ns\n0\n", "m.dat", "0 1 1\n0 2 2\n0 3 3\n"},
};

// mutate() inserts these at any byte position or puts them in place of a word or a line. A token
// with a line feed therefore also shifts the records after it, and a file name that lands in
// record 2 can make the data file the control file or one of the results.
const char* const tokens[] = {
    " ", "  ", ",", ", ", " ,", "/", "*", "2*", "3*", "0*", "\t", "\r", "\n", "\r\n", "\n\n",
    "T", ".true.", "F", "nan", "-inf", "Infinity", "'", "\"", "(", ")", "1e5000", "1e-5000",
    "-0", "1E", "1.5+3", "1d3", "15q2", "2147483648", "-2147483649", "9", "10", "21", "1", "0",
    "-1", "2", "20", "1..5", "1e5e6", "0.1", "5.", ".5", "1e4932", "-1e-4940", "0.3e1", "1+2+3",
    "10384593717069655257060992658440193", "1.18973149535723176508575932662800702e4932",
    "fehlt/m.dat", "sub/m.dat", "~/m.dat", "steuer.dat", "sim.erg", "plot.dat", "sub", ".",
    "                    ", ";", "#", "x", "E", "+", "-", "\x00", "\xff", "a0 = ", "1e30", "1e-30",
};

// Error numbers whose report begins with the system error line, and those
// whose report never does; 43 may go either way.
const std::set<int> with_system_line = {9, 29, 30, 38, 39, 42};
const std::set<int> without_system_line = {24, 41, 47, 59, 61, 64, 179};
// This is 0, 43 and the members of the two sets above, so a new error number belongs here and,
// unless it may go either way, in one of them. 127 must stay out: the child in launch() exits with
// it when the program cannot be started, and check() then reports the run.
const std::set<int> allowed_status = {0, 9, 24, 29, 30, 38, 39, 41, 42, 43, 47, 59, 61, 64, 179};

const std::string banner =
    "\n*** nichtlinearer Optimierungsalgorythmus SIMPLEX ****\n                Version 1.1\n\n";
// check() looks for this at the very end of standard output. It decides whether a run with status
// 0 must have written both results or must have left them alone.
const std::string limit_message = "maximale Anzahl der Iterationen ist ueberschritten\n";

// ---------------------------------------------------------------- mutation

using Rng = std::mt19937_64;

// For n of 0 the result is 0 and nothing is drawn from r. The plain remainder gives the same
// choice with every standard library, which std::uniform_int_distribution does not promise; the
// slight bias for large n does not matter here.
size_t below(Rng& r, size_t n) { return n ? static_cast<size_t>(r() % n) : 0; }

// Each piece keeps its line feed, so join() gives back the same bytes: "a\nb" becomes "a\n" and
// "b". No piece is ever empty, and an empty text gives no pieces; data_name() relies on this.
std::vector<std::string> lines_of(const std::string& s)
{
    std::vector<std::string> out;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') {
            out.push_back(s.substr(start, i + 1 - start));
            start = i + 1;
        }
    if (start < s.size()) out.push_back(s.substr(start));
    return out;
}

std::string join(const std::vector<std::string>& v)
{
    std::string s;
    for (const std::string& x : v) s += x;
    return s;
}

// The entry "\x00" looks like an empty C string, so it is turned into a string of one NUL byte.
// Otherwise that choice would insert nothing.
std::string token(Rng& r)
{
    const char* t = tokens[below(r, std::size(tokens))];
    return t[0] ? std::string(t) : std::string(1, '\0');
}

// Makes one to four changes, each on the result of the one before. A change that finds nothing to
// work on, such as a line operation on an empty text, is skipped but still counts. All choices
// come from r, so an added or removed draw changes every later choice of the run.
void mutate(std::string& s, Rng& r)
{
    const int times = 1 + static_cast<int>(below(r, 4));
    for (int k = 0; k < times; ++k) {
        switch (below(r, 10)) {
        case 0: // a byte changed
            if (!s.empty()) s[below(r, s.size())] = static_cast<char>(r());
            break;
        case 1:
        case 2: // a token inserted
            s.insert(below(r, s.size() + 1), token(r));
            break;
        case 3: { // a span removed
            if (s.empty()) break;
            size_t at = below(r, s.size());
            // erase() stops at the end of the string, so a span that reaches past it is cut short;
            // at itself is below the size.
            s.erase(at, 1 + below(r, 8));
            break;
        }
        case 4: { // a line doubled
            auto v = lines_of(s);
            if (v.empty()) break;
            size_t i = below(r, v.size());
            // Passing an element of the same vector is allowed: insert() must cope with its
            // argument moving.
            v.insert(v.begin() + static_cast<long>(i), v[i]);
            s = join(v);
            break;
        }
        case 5: { // a line removed
            auto v = lines_of(s);
            if (v.empty()) break;
            v.erase(v.begin() + static_cast<long>(below(r, v.size())));
            s = join(v);
            break;
        }
        case 6: { // a line replaced by a token
            auto v = lines_of(s);
            if (v.empty()) break;
            // The old line end goes with the old line, hence the line feed added here. A token
            // that has its own line feed makes two lines out of one.
            v[below(r, v.size())] = token(r) + "\n";
            s = join(v);
            break;
        }
        case 7: { // a word replaced by a token
            auto v = lines_of(s);
            if (v.empty()) break;
            std::string& line = v[below(r, v.size())];
            size_t b = line.find_first_not_of(" \t\r\n");
            if (b == std::string::npos) break;
            // The word ends at a blank or a comma, and the search starts on its first character.
            // In ",5" that character is the comma, so the span is empty and the token is put in
            // front of it.
            size_t e = line.find_first_of(" \t\r\n,", b);
            if (e == std::string::npos) e = line.size();
            line.replace(b, e - b, token(r));
            s = join(v);
            break;
        }
        case 8: // line ends: a carriage return added, or the last line feed dropped
            // If the draw asks for the drop but there is no line feed at the end, the other branch
            // runs instead. It puts a carriage return before the first line feed at or after a
            // random position, and does nothing if none follows.
            if (below(r, 2) && !s.empty() && s.back() == '\n')
                s.pop_back();
            else if (size_t lf = s.find('\n', below(r, s.size() + 1)); lf != std::string::npos)
                s.insert(lf, "\r");
            break;
        default: { // two lines swapped
            auto v = lines_of(s);
            if (v.size() < 2) break;
            // Both draws may pick the same line, which leaves the text as it was.
            std::swap(v[below(r, v.size())], v[below(r, v.size())]);
            s = join(v);
            break;
        }
        }
    }
    if (s.size() > 8192) s.resize(8192);
}

// The data-file name that the program takes from the control file: the
// first 20 characters of record 2, blanks dropped around it, NULs at its end.
bool data_name(const std::string& control, std::string* name)
{
    // Returns false, with *name untouched, when there is no second record. confine() and check()
    // both trust this result to be the name the program opens, so it has to follow the program's
    // own rule for reading that record.
    auto v = lines_of(control);
    if (v.size() < 2) return false;
    std::string r = v[1];
    // r has at least one character here, since lines_of() makes no empty pieces. A carriage return
    // is dropped only directly before a line feed; one at the end of an unfinished last line stays
    // part of the name.
    if (r.back() == '\n') {
        r.pop_back();
        if (!r.empty() && r.back() == '\r') r.pop_back();
    }
    // The cut comes before the leading blanks are dropped, so they use up part of the 20
    // characters. "  sub/d.dat" gives "sub/d.dat", but a name behind 20 blanks gives an empty
    // name.
    r = r.substr(0, 20);
    while (!r.empty() && (r.back() == ' ' || r.back() == '\0')) r.pop_back();
    size_t b = r.find_first_not_of(' ');
    *name = b == std::string::npos ? "" : r.substr(b);
    return true;
}

// Keeps every run inside its directory: no absolute names, no way up.
void confine(std::string& control)
{
    // Has to run after the last mutation and before the control file is written. Any ".." counts,
    // even inside a name like "a..b", and "~" without a slash is refused because it can stand for
    // another user's home. The whole second record is then replaced.
    std::string name;
    if (!data_name(control, &name)) return;
    if (name.starts_with('/') || name.find("..") != std::string::npos ||
        (name.starts_with('~') && !name.starts_with("~/"))) {
        auto v = lines_of(control);
        v[1] = "m.dat\n";
        control = join(v);
    }
}

// ---------------------------------------------------------------- files

bool write_file(const std::string& path, const std::string& bytes)
{
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

// A file that cannot be opened reads as empty. In check() a missing standard output therefore
// fails the banner test.
std::string read_file(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

// bytes is filled for regular files alone. dev and ino identify the file itself, which lets
// check() recognise the data file however its name was spelled.
struct Entry {
    char type; // f file, d directory, o other
    std::string bytes;
    dev_t dev;
    ino_t ino;
};

// Fills *out with everything below root, keyed by the path relative to root. lstat() does not
// follow links, so the link to /dev/full is recorded as 'o' and never read, which would not end,
// and a link to a directory cannot lead the recursion in a circle.
void snapshot(const std::string& root, const std::string& rel, std::map<std::string, Entry>* out)
{
    DIR* d = opendir((root + "/" + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        std::string r = rel.empty() ? n : rel + "/" + n;
        struct stat st;
        if (lstat((root + "/" + r).c_str(), &st) != 0) continue;
        Entry en{'o', {}, st.st_dev, st.st_ino};
        if (S_ISREG(st.st_mode)) {
            en.type = 'f';
            en.bytes = read_file(root + "/" + r);
        } else if (S_ISDIR(st.st_mode)) {
            en.type = 'd';
        }
        (*out)[r] = en;
        if (en.type == 'd') snapshot(root, r, out);
    }
    closedir(d);
}

// A link is removed itself, not what it points to. The chmod() comes first because a directory
// without read or write permission could not be listed or emptied, and rmdir() needs it empty. A
// path that does not exist is left at that.
void remove_tree(const std::string& path)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return;
    if (S_ISDIR(st.st_mode)) {
        chmod(path.c_str(), 0755);
        if (DIR* d = opendir(path.c_str())) {
            while (dirent* e = readdir(d)) {
                std::string n = e->d_name;
                if (n != "." && n != "..") remove_tree(path + "/" + n);
            }
            closedir(d);
        }
        rmdir(path.c_str());
    } else {
        unlink(path.c_str());
    }
}

// ---------------------------------------------------------------- one run

struct Run {
    long index;
    // work is the program's current directory; dir is its parent and holds the captured stdout and
    // stderr. Kept there, they do not show up in the snapshots of work as files the program
    // created.
    std::string dir, work;
    std::string control, data, data_file; // data_file: the seed's name, "" for none
    bool make_sub = false;
    int scenery = 0; // see prepare()
    std::map<std::string, Entry> before;
    // -1 marks a free slot in main().
    pid_t pid = -1;
    Clock::time_point start;
    bool timed_out = false;
};

void prepare(Run& run, unsigned long long seed, const std::string& scratch)
{
    // With the factor 1000003, neighbouring seeds share no inputs until a run index reaches it:
    // run 5 of seed 1 starts from 1000008, run 0 of seed 2 from 2000006. All draws below come from
    // this one generator, so their order is part of what a seed means.
    Rng r(seed * 1000003ull + static_cast<unsigned long long>(run.index));
    const Seed& s = seeds[below(r, std::size(seeds))];
    run.control = s.control;
    run.data = s.data;
    run.data_file = s.data_name;
    const size_t which = below(r, 10);
    // Of ten runs, on average six change only the control file, three only the data file and one
    // both.
    if (which < 6) mutate(run.control, r);
    else if (which < 9) mutate(run.data, r);
    else {
        mutate(run.control, r);
        mutate(run.data, r);
    }
    confine(run.control);
    // A data file under "sub/" needs the directory to exist before write_file(), which creates
    // none. The draw is made first in either case, so the choices after it do not depend on the
    // name.
    run.make_sub = below(r, 2) == 0 || run.data_file.starts_with("sub/");
    // What the results meet: nothing (0), files of an earlier run that the
    // first record must cut (1), "plot.dat" on a full device (2), a directory
    // in place of "sim.erg" (3). A data file on the full device would be one
    // endless record: the name is kept off it.
    const size_t sc = below(r, 20);
    // Out of 20: 14 for an empty scene, 3 for old results, 2 for the full device and 1 for the
    // directory.
    run.scenery = sc < 14 ? 0 : sc < 17 ? 1 : sc < 19 ? 2 : 3;
    std::string name;
    // Searching for the name anywhere in the path also catches spellings such as "./plot.dat" and
    // "~/plot.dat".
    if (run.scenery == 2 && data_name(run.control, &name) && name.find("plot.dat") != std::string::npos)
        run.scenery = 0;

    run.dir = scratch + "/run" + std::to_string(run.index);
    run.work = run.dir + "/work";
    // A scratch directory given by the user may still hold this run's folder from an earlier
    // session, whose files would mix with the new ones.
    remove_tree(run.dir);
    mkdir(run.dir.c_str(), 0755);
    mkdir(run.work.c_str(), 0755);
    if (run.make_sub) mkdir((run.work + "/sub").c_str(), 0755);
    write_file(run.work + "/steuer.dat", run.control);
    if (!run.data_file.empty()) write_file(run.work + "/" + run.data_file, run.data);
    if (run.scenery == 1) {
        std::string old;
        for (int i = 1; i <= 100; ++i) old += "alte Zeile " + std::to_string(i) + "\n";
        write_file(run.work + "/sim.erg", old);
        write_file(run.work + "/plot.dat", old);
    } else if (run.scenery == 2) {
        // Falling back to 0 keeps scenery true to what is on disk, since keep() writes its setup
        // script from it.
        if (symlink("/dev/full", (run.work + "/plot.dat").c_str()) != 0) run.scenery = 0;
    } else if (run.scenery == 3) {
        mkdir((run.work + "/sim.erg").c_str(), 0755);
    }
    run.before.clear();
    // Must stay the last step: whatever is put into work after this would be reported as created
    // by the program.
    snapshot(run.work, "", &run.before);
}

// Starts the run and returns at once; main() waits for it. In the child, every failure ends in
// status 127, which check() does not allow. It leaves with _exit() so that the parent's exit
// handlers and its buffered output are not run or written a second time.
void launch(Run& run, const std::string& program)
{
    run.start = Clock::now();
    run.pid = fork();
    if (run.pid == 0) {
        if (chdir(run.work.c_str()) != 0) _exit(127);
        int in = open("/dev/null", O_RDONLY);
        int out = open((run.dir + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open((run.dir + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (in < 0 || out < 0 || err < 0) _exit(127);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        close(in);
        close(out);
        close(err);
        setenv("HOME", run.work.c_str(), 1);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
}

// Unlike lines_of(), this drops the line feeds, so the result does not show whether the last line
// was complete. check() tests that separately.
std::vector<std::string> split_lines(const std::string& s)
{
    std::vector<std::string> v;
    size_t start = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n') {
            v.push_back(s.substr(start, i - start));
            start = i + 1;
        }
    if (start < s.size()) v.push_back(s.substr(start));
    return v;
}

// What is wrong with the run; empty when nothing is.
std::string check(const Run& run, int wait_status)
{
    // Gathers every complaint instead of stopping at the first. It reads the run's directory, so
    // it must come after the process has ended and before main() removes the tree.
    std::ostringstream why;
    if (run.timed_out) why << "no end within the timeout; ";
    // A run killed by a signal has no exit status and may have left its files half written, so the
    // remaining rules are not applied. A timed-out run normally ends here too, with signal 9 added
    // to the timeout message.
    if (!WIFEXITED(wait_status)) {
        why << "ended by signal " << (WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : -1) << "; ";
        return why.str();
    }
    const int status = WEXITSTATUS(wait_status);
    if (!allowed_status.count(status)) why << "exit status " << status << "; ";

    const std::string out = read_file(run.dir + "/stdout");
    const std::string err = read_file(run.dir + "/stderr");
    if (status == 0) {
        if (!err.empty()) why << "standard error not empty after status 0; ";
    } else {
        const auto v = split_lines(err);
        const std::string report = "simplex: severe (" + std::to_string(status) + "): ";
        const bool ends = !err.empty() && err.back() == '\n';
        // The number in the report must equal the exit status. The first test guarantees one or
        // two lines, which the later ones rely on to index v. A first line that starts with
        // "simplex: severe" would mean two reports. Status 43 is in neither set, so it passes with
        // one line or two.
        if (!ends || v.empty() || v.size() > 2 || !v.back().starts_with(report))
            why << "standard error is not the report of error " << status << "; ";
        else if (v.size() == 2 && (!v[0].starts_with("simplex: ") || v[0].starts_with("simplex: severe")))
            why << "first line of standard error is not a system error line; ";
        else if (v.size() == 2 && without_system_line.count(status))
            why << "system error line with error " << status << "; ";
        else if (v.size() == 1 && with_system_line.count(status))
            why << "no system error line with error " << status << "; ";
    }
    if (!out.starts_with(banner)) why << "standard output does not begin with the banner; ";
    if (!out.empty() && out.back() != '\n') why << "standard output ends inside a record; ";

    // The files: the inputs unchanged, nothing new but the results and an
    // empty data file.
    std::map<std::string, Entry> after;
    snapshot(run.work, "", &after);
    std::string name;
    struct stat data_st;
    bool have_data = false;
    if (data_name(run.control, &name) && !name.empty()) {
        // substr(1) drops only the tilde: "~/h.dat" becomes work + "/h.dat", which matches the
        // HOME that launch() sets.
        std::string path = name.starts_with("~/") ? run.work + name.substr(1) : run.work + "/" + name;
        have_data = stat(path.c_str(), &data_st) == 0;
    }
    for (const auto& [path, e] : run.before) {
        if (path == "sim.erg" || path == "plot.dat") continue;
        auto it = after.find(path);
        if (it == after.end())
            why << path << " is gone; ";
        else if (it->second.type != e.type || it->second.bytes != e.bytes)
            why << path << " was changed; ";
    }
    for (const auto& [path, e] : after) {
        if (run.before.count(path) || path == "sim.erg" || path == "plot.dat") continue;
        // Device and inode are compared instead of the paths, because the name in the control file
        // may be spelled differently from the key in the snapshot, as "./m.dat" is from "m.dat".
        const bool is_data = have_data && e.dev == data_st.st_dev && e.ino == data_st.st_ino;
        if (!is_data)
            why << path << " was created; ";
        else if (e.type != 'f' || !e.bytes.empty())
            why << "the data file " << path << " was created but not empty; ";
    }
    // Status 0 without the limit message is a normal end, so both results must be there. "sim.erg"
    // must be a regular file with at least one record; "plot.dat" may be empty, or the link to
    // /dev/full, which has type 'o'.
    if (status == 0 && !out.ends_with(limit_message)) {
        auto sim = after.find("sim.erg"), plot = after.find("plot.dat");
        if (sim == after.end() || sim->second.type != 'f' || sim->second.bytes.empty() ||
            sim->second.bytes.back() != '\n')
            why << "status 0 without the limit message, but no whole sim.erg; ";
        if (plot == after.end() || (plot->second.type == 'f' && !plot->second.bytes.empty() &&
                                    plot->second.bytes.back() != '\n'))
            why << "status 0 without the limit message, but no whole plot.dat; ";
    }
    // A result file that was written holds this run's records alone.
    for (const char* result : {"sim.erg", "plot.dat"}) {
        auto b = run.before.find(result);
        auto a = after.find(result);
        if (b == run.before.end() || a == after.end() || b->second.type != 'f') continue;
        // Unchanged bytes pass here, since a run that stopped early need not have written the
        // file. Only contents that differ and still hold a line from prepare() count as written
        // without being cut.
        if (a->second.bytes != b->second.bytes && a->second.bytes.find("alte Zeile") != std::string::npos &&
            name != result)
            why << result << " was written but not cut; ";
    }
    // When the evaluation limit ends the run, each result must be as it was before: absent both
    // times, or the same type and bytes. With old results in place that means all 100 old lines
    // are still there. The rule is not applied if the data file is itself named as a result.
    if (out.ends_with(limit_message) && status == 0 &&
        !(name == "sim.erg" || name == "plot.dat")) {
        for (const char* result : {"sim.erg", "plot.dat"}) {
            auto b = run.before.find(result);
        auto a = after.find(result);
            const bool same = b != run.before.end() && a != after.end() && a->second.bytes == b->second.bytes &&
                              a->second.type == b->second.type;
            const bool neither = b == run.before.end() && a == after.end();
            if (!same && !neither) why << "the evaluation limit touched " << result << "; ";
        }
    }
    return why.str();
}

// Copies the run's streams, so it has to be called before main() removes the run's directory. An
// older case with the same index is replaced.
void keep(const Run& run, const std::string& keep_dir, int wait_status, const std::string& why)
{
    std::string c = keep_dir + "/run" + std::to_string(run.index);
    mkdir(keep_dir.c_str(), 0755);
    remove_tree(c);
    mkdir(c.c_str(), 0755);
    mkdir((c + "/in").c_str(), 0755);
    write_file(c + "/in/steuer.dat", run.control);
    if (!run.data_file.empty()) {
        if (run.data_file.find('/') != std::string::npos)
            mkdir((c + "/in/" + run.data_file.substr(0, run.data_file.find('/'))).c_str(), 0755);
        write_file(c + "/in/" + run.data_file, run.data);
    }
    // The script rebuilds in a shell what prepare() set up besides the inputs. Its text and its
    // count of 100 lines must follow prepare(), or a kept case will not repeat the run.
    std::string setup = run.make_sub ? "mkdir -p sub\n" : "";
    if (run.scenery == 1)
        setup += "for i in $(seq 100); do echo \"alte Zeile $i\"; done | tee sim.erg >plot.dat\n";
    if (run.scenery == 2) setup += "ln -s /dev/full plot.dat\n";
    if (run.scenery == 3) setup += "mkdir sim.erg\n";
    if (!setup.empty()) write_file(c + "/setup", setup);
    write_file(c + "/stdout", read_file(run.dir + "/stdout"));
    write_file(c + "/stderr", read_file(run.dir + "/stderr"));
    // -1 stands for a run that ended by a signal.
    write_file(c + "/status", std::to_string(WIFEXITED(wait_status) ? WEXITSTATUS(wait_status) : -1) + "\n");
    write_file(c + "/about", why + "\n");
}

} // namespace

int main(int argc, char** argv)
{
    std::string program, keep_dir = "program_fuzz_failures", scratch;
    long runs = 200;
    unsigned long long seed = 1;
    // Both are in seconds. A value of 0 for seconds sets no limit on the whole session; timeout
    // applies to each run.
    double seconds = 0, timeout = 60;
    int jobs = 1;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i], v = argv[i + 1];
        if (a == "--program") program = v;
        else if (a == "--runs") runs = std::stol(v);
        else if (a == "--seed") seed = std::stoull(v);
        else if (a == "--seconds") seconds = std::stod(v);
        else if (a == "--timeout") timeout = std::stod(v);
        else if (a == "--jobs") jobs = std::max(1, std::stoi(v));
        else if (a == "--keep") keep_dir = v;
        else if (a == "--scratch") scratch = v;
        else {
            std::fprintf(stderr, "unknown option %s\n", a.c_str());
            return 2;
        }
    }
    if (program.empty()) {
        std::fprintf(stderr, "usage: program_fuzz --program PATH [--runs N] [--seed S] [--seconds T]"
                             " [--timeout T] [--jobs J] [--keep DIR] [--scratch DIR]\n");
        return 2;
    }
    // The child changes its directory before execl(), so a relative path would be looked up in the
    // run's work directory.
    if (program[0] != '/') {
        char cwd[4096];
        if (getcwd(cwd, sizeof cwd)) program = std::string(cwd) + "/" + program;
    }
    // Only a directory made here is removed at the end. One given with --scratch stays, without
    // the folders of the finished runs.
    bool own_scratch = scratch.empty();
    if (own_scratch) {
        char tmpl[] = "/tmp/program_fuzz.XXXXXX";
        if (!mkdtemp(tmpl)) return 2;
        scratch = tmpl;
    }

    const Clock::time_point begin = Clock::now();
    // One slot per job. A slot is used again for later runs, so prepare() and the code that starts
    // a run must reset whatever the last run left in it.
    std::vector<Run> slots(static_cast<size_t>(jobs));
    for (Run& s : slots) s.pid = -1;
    long started = 0, done = 0, failures = 0;
    std::map<int, long> by_status;
    double slowest = 0;
    // A single thread serves all slots by polling. Each pass fills free slots, kills runs that are
    // over time, and checks and clears those that have ended. Running out of session time only
    // stops new starts; runs under way are still awaited and checked.
    for (;;) {
        const bool out_of_time =
            seconds > 0 && std::chrono::duration<double>(Clock::now() - begin).count() > seconds;
        bool any_running = false;
        for (Run& s : slots) {
            if (s.pid < 0 && started < runs && !out_of_time) {
                s.index = started++;
                s.timed_out = false;
                prepare(s, seed, scratch);
                launch(s, program);
            }
            if (s.pid < 0) continue;
            any_running = true;
            int ws;
            // With WNOHANG, 0 means still running. After the kill below, the slot stays busy until
            // a later pass collects the process here, so the killed run is checked and counted
            // like the others.
            pid_t p = waitpid(s.pid, &ws, WNOHANG);
            const double elapsed = std::chrono::duration<double>(Clock::now() - s.start).count();
            if (p == 0) {
                if (elapsed > timeout && !s.timed_out) {
                    s.timed_out = true;
                    kill(s.pid, SIGKILL);
                }
                continue;
            }
            slowest = std::max(slowest, elapsed);
            const std::string why = check(s, ws);
            ++done;
            if (WIFEXITED(ws)) ++by_status[WEXITSTATUS(ws)];
            if (!why.empty()) {
                ++failures;
                std::fprintf(stderr, "run %ld (seed %llu): %s\n", s.index, seed, why.c_str());
                // Later failures are only printed; the index and seed in that line are enough to
                // make the same inputs again.
                if (failures <= 20) keep(s, keep_dir, ws, why);
            }
            remove_tree(s.dir);
            s.pid = -1;
        }
        // any_running is also true for a run that ended in this pass, so the loop goes round once
        // more and leaves only when every slot was found free.
        if (!any_running && (started >= runs || out_of_time)) break;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    if (own_scratch) remove_tree(scratch);

    std::printf("program_fuzz: %ld runs of %s (seed %llu) in %.1f s, slowest %.2f s; exit status:",
                done, program.c_str(), seed, std::chrono::duration<double>(Clock::now() - begin).count(),
                slowest);
    for (const auto& [st, n] : by_status) std::printf(" %d x%ld", st, n);
    std::printf("\n");
    if (failures) std::printf("program_fuzz: %ld failing runs, kept under %s\n", failures, keep_dir.c_str());
    std::printf("%ld passed, %ld failed\n", done - failures, failures);
    // 1 means that some run failed; 2, returned above, means that the session never started.
    return failures ? 1 : 0;
}
