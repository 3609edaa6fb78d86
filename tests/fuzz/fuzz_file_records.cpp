// The records of a real file as the files layer reads them, against the plain
// split of reference_read.h. A fuzzed input is short, and the layer reads in
// blocks of 256 KB: so the first four bytes put a filler in front of the rest
// (one long record, or lines ended by line feeds or by carriage returns
// and line feeds, up to a few KB from a block boundary), which moves record ends and carriage
// returns across the block boundaries.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fit/files.h"
#include "reference_read.h"

namespace {

std::string path;

[[noreturn]] void fail(const char* what, size_t index, size_t size)
{
    std::fprintf(stderr, "file records mismatch: %s at record %zu of a file of %zu bytes\n", what,
                 index + 1, size);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    char tmpl[] = "/tmp/fuzz_file_records.XXXXXX";
    const int fd = mkstemp(tmpl);
    if (fd < 0) std::abort();
    close(fd);
    path = tmpl;
    std::atexit([] { unlink(path.c_str()); });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    uint8_t head[4] = {};
    std::memcpy(head, data, size < 4 ? size : 4);
    const size_t skip = size < 4 ? size : 4;
    // The filler ends within 8 KB of the first block boundary, or of the
    // start of the file; lines of 16 to 79 characters, or one long record.
    const size_t block = 1 << 18;
    const size_t filler = (head[0] & 1 ? block - 8192 : 0) + ((head[1] | head[2] << 8) % 16384);
    const size_t line = 16 + (head[3] >> 2) % 64;
    std::string bytes;
    bytes.reserve(filler + size);
    switch (head[3] % 4) {
    case 0: bytes.append(filler, 'x'); break;
    case 1:
    case 2:
        while (bytes.size() < filler) {
            bytes.append(line, 'a');
            bytes += head[3] % 4 == 1 ? "\n" : "\r\n";
        }
        bytes.resize(filler);
        break;
    default: break; // no filler
    }
    bytes.append(reinterpret_cast<const char*>(data) + skip, size - skip);

    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    if (fd < 0 || write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) std::abort();
    close(fd);

    const std::vector<std::string> want =
        ref::split_records(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    file_open(path.c_str(), static_cast<int>(path.size()));
    std::string_view record;
    size_t n = 0;
    while (file_next_record(nullptr, &record)) {
        if (n >= want.size()) fail("a record too many", n, bytes.size());
        if (record != want[n]) fail("record differs", n, bytes.size());
        ++n;
    }
    if (n != want.size()) fail("records missing", n, bytes.size());
    // The end of the file stays the end.
    if (file_next_record(nullptr, &record)) fail("a record after the end", n, bytes.size());
    file_close();
    return 0;
}
