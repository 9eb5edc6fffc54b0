#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace korvane::store {

// Why something could not be stored, sorted into what the user can act on.
enum class Reason {
    LockBusy,         // another process held the file's lock for longer than we wait
    DiskFull,         // no space, or the user's quota is used up
    ReadOnly,         // the folder is on a read-only file system
    NotAllowed,       // the user may not write there
    ChangedElsewhere, // another program kept replacing the file while we wrote it
    Refused,          // the value cannot be stored as given (detail says why); nothing was tried
    Other,            // anything else: detail says what
};

struct Failure {
    Reason reason = Reason::Other;
    // What went wrong in the words of the layer that met it ("No space left on device", "the
    // file is locked by another program"), for a log line or a terminal.
    std::string detail;

    bool operator==(const Failure&) const = default;
};

// The reason of a failed system call's errno.
Reason reasonOfErrno(int error);
// A failure from a failed system call's errno, with the system's own words as its detail.
Failure failureOfErrno(int error);

// One sentence in plain words for a message to the user: "The disk is full."
std::string describe(const Failure& failure);

// The result of a write: done, or the failure that stopped it. It reads as a bool, true when
// done, so a caller that only needs to know whether it worked reads it as before.
class Result {
public:
    Result() = default;
    Result(Failure failure) : m_failure(std::move(failure)) {} // NOLINT: a failure is a result

    bool ok() const { return !m_failure.has_value(); }
    operator bool() const { return ok(); } // NOLINT: see the class comment
    // Only for a result that is not ok.
    const Failure& failure() const { return *m_failure; }

private:
    std::optional<Failure> m_failure;
};

} // namespace korvane::store
