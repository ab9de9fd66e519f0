#include "platform/host/OutputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/base/Notice.h"
#include "platform/base/OutputQueue.h"
#include "platform/host/StartFailure.h"
#include "platform/line/CaptureFile.h"
#include "platform/line/FlipperIr.h"

namespace platform {

namespace {
// The record files, one recorder each however many ports share it.
struct Record {
    std::unique_ptr<Recorder> recorder;
    dev_t device;
    ino_t inode;
};
std::vector<Record> records;

// A capture goes on only after whole blocks of a capture: a torn last block
// (a full disk, a kill) is cut off with a notice; anything else in the file
// would make both unreadable.
void continueCapture(const std::string& path, int fd, std::uint64_t size) {
    const int reading = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const CaptureTail tail =
        reading >= 0 ? walkCapture(reading, size) : CaptureTail{CaptureTail::Kind::Broken, 0, std::strerror(errno)};
    if (reading >= 0) ::close(reading);
    const std::string name = "the record file " + printable(path);
    if (tail.kind == CaptureTail::Kind::Broken && tail.whole == 0)
        fail(name + " holds something else than a capture (" + tail.fault +
             "): give a new file, or a name ending in .bin to add raw bytes");
    if (tail.kind == CaptureTail::Kind::Broken)
        fail(name + " is no whole capture (" + tail.fault + "): give a new file");
    if (tail.kind == CaptureTail::Kind::Whole) return;
    if (::ftruncate(fd, static_cast<off_t>(tail.whole)) != 0)
        fail("cannot cut the torn end off " + name + ": " + std::strerror(errno));
    notice(name + " ended within a block (the trace of a full disk or a kill): its last " +
           std::to_string(size - tail.whole) + " bytes were cut off at byte " + std::to_string(tail.whole) +
           " before recording");
}
}  // namespace

int openOutput(const std::string& path, const char* what) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0644);
    if (fd >= 0) return fd;
    const int err = errno;
    const std::string name = std::string(what) + " " + printable(path);
    struct stat st {};
    if (err == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
        fail("the " + name + " is a FIFO that nobody reads - start its reader first");
    fail("cannot open the " + name + ": " + std::strerror(err));
}

Recorder& recorderFor(const std::string& path, WallClock& clock, bool words) {
    const Recorder::Format format = path.ends_with(".bin")  ? Recorder::Format::Raw
                                    : path.ends_with(".ir") ? Recorder::Format::Flipper
                                                            : Recorder::Format::Capture;
    const int fd = openOutput(path, "record file");
    struct stat st {};
    fstat(fd, &st);
    for (Record& record : records)
        if (record.device == st.st_dev && record.inode == st.st_ino) {
            ::close(fd);
            if (record.recorder->format() != Recorder::Format::Capture)
                fail("--record: two ports cannot share the record file " + printable(path) +
                     ": give each its own file, or record a capture (a name that ends neither in .bin nor in .ir)");
            return *record.recorder;
        }
    // One program at a time: a second one's sections would land among the
    // first's packets. (A device such as /dev/null takes any number.)
    if ((S_ISREG(st.st_mode) || S_ISFIFO(st.st_mode)) && !lockForRecording(fd))
        fail("cannot record into " + printable(path) +
             ": another program is recording into it - end that one first, or give another file");
    // A capture goes on only after whole blocks of a capture, a Flipper file
    // after one: anything else in the file would make both unreadable. (What
    // it holds is read through a descriptor of its own: the record's is
    // write-only.)
    const bool holds = S_ISREG(st.st_mode) && st.st_size > 0;
    if (format == Recorder::Format::Capture && holds) continueCapture(path, fd, static_cast<std::uint64_t>(st.st_size));
    char start[32];
    const int reading = holds ? ::open(path.c_str(), O_RDONLY | O_CLOEXEC) : -1;
    const ssize_t n = reading >= 0 ? ::pread(reading, start, sizeof start, 0) : 0;
    if (reading >= 0) ::close(reading);
    const std::string_view found(start, n > 0 ? static_cast<std::size_t>(n) : 0);
    if (format == Recorder::Format::Flipper && n > 0 && !flipper::looksLikeFile(found))
        fail("the record file " + printable(path) +
             " holds something else than a Flipper infrared file: give a new file");
    records.push_back(
        {std::make_unique<Recorder>(fd, "the record file " + printable(path), format, clock, n <= 0, words), st.st_dev,
         st.st_ino});
    if (mayStall(fd)) records.back().recorder->neverBlock();
    return *records.back().recorder;
}

void finishRecords() {
    for (Record& record : records) record.recorder->finish();
}

}  // namespace platform
