/*
 * Turns errno values into the store's sorting of reasons and turns a failure into one sentence for
 * the user. reasonOfErrno picks the reason, failureOfErrno adds the system's own words to it, and
 * describe prefers a fixed sentence for each reason, falling back on the detail only for Refused
 * and Other.
 */
#include "failure.h"

#include <cerrno>
#include <cstring>

namespace korvane::store {

Reason reasonOfErrno(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT:
        return Reason::DiskFull;
    case EROFS:
        return Reason::ReadOnly;
    case EACCES:
    case EPERM:
        return Reason::NotAllowed;
    default:
        return Reason::Other;
    }
}

// An errno of 0, as writeWhole leaves after a write that took nothing, falls under Other and gets
// fixed words, since strerror(0) names no cause.
Failure failureOfErrno(int error) {
    return {reasonOfErrno(error), error != 0 ? std::string(std::strerror(error))
                                             : std::string("the file could not be written")};
}

std::string describe(const Failure& failure) {
    switch (failure.reason) {
    case Reason::LockBusy:
        return "Another program is writing to the file.";
    case Reason::DiskFull:
        return "The disk is full.";
    case Reason::ReadOnly:
        return "The folder is read-only.";
    case Reason::NotAllowed:
        return "Writing to the folder is not allowed.";
    case Reason::ChangedElsewhere:
        return "Another program kept changing the file.";
    case Reason::Refused:
    case Reason::Other:
        break;
    }
    if (failure.detail.empty()) {
        return "The file could not be written.";
    }
    // The detail as a sentence of its own.
    std::string sentence = failure.detail;
    // For example the detail "the file cannot be read" becomes "The file cannot be read."; only a
    // lower-case ASCII letter is raised.
    if (sentence.front() >= 'a' && sentence.front() <= 'z') {
        sentence.front() = static_cast<char>(sentence.front() - 'a' + 'A');
    }
    if (sentence.back() != '.') {
        sentence += '.';
    }
    return sentence;
}

} // namespace korvane::store
