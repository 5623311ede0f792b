/*
 * Answers whether a path names a regular file within a size limit, and reads such files whole.
 * Both entry points share one test; read applies it again to its own descriptor, so it doesn't
 * depend on an earlier isWithin.
 */
#include "RegularFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace RegularFile
{
namespace
{
bool isRegularWithin (const struct stat& info, juce::int64 maxBytes)
{
    return S_ISREG (info.st_mode) && (juce::int64) info.st_size <= maxBytes;
}
}

bool isWithin (const juce::File& file, juce::int64 maxBytes)
{
    struct stat info
    {};
    const auto path = file.getFullPathName();
    return path.isNotEmpty() && ::stat (path.toRawUTF8(), &info) == 0 && isRegularWithin (info, maxBytes);
}

bool read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes)
{
    const auto path = file.getFullPathName();
    if (path.isEmpty())
        return false;

    const auto fd = ::open (path.toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return false;

    struct stat info
    {};
    auto ok = ::fstat (fd, &info) == 0 && isRegularWithin (info, maxBytes);
    if (ok)
    {
        // One byte beyond the size found shows a file that grew past the limit since.
        juce::MemoryBlock data ((size_t) juce::jmin ((juce::int64) info.st_size + 1, maxBytes + 1));
        size_t filled = 0;
        while (filled < data.getSize())
        {
            const auto got = ::read (fd, static_cast<char*> (data.getData()) + filled, data.getSize() - filled);
            // A signal can interrupt the call before data arrives; filled hasn't moved, so the
            // same request is repeated.
            if (got < 0 && errno == EINTR)
                continue;
            // Zero is the end of the file and ends a good read; a negative result is an error.
            if (got <= 0)
            {
                ok = got == 0;
                break;
            }
            filled += (size_t) got;
        }
        ok = ok && (juce::int64) filled <= maxBytes;
        if (ok)
        {
            data.setSize (filled);
            // Assigned only on success, so a failed read leaves the caller's block as it was.
            bytes = std::move (data);
        }
    }
    ::close (fd);
    return ok;
}
}
