#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Marks a file immutable for the life of the object: neither renamed, replaced nor removed, even
// by root, whom permissions do not stop. Not every file system has the flag, and only a user with
// the right to set it may: isSet() tells whether it took.
class ImmutableFile
{
public:
    explicit ImmutableFile (const juce::File& fileToLock) : file (fileToLock) { set = setFlag (true); }

    ~ImmutableFile()
    {
        if (set)
            setFlag (false);
    }

    ImmutableFile (const ImmutableFile&) = delete;
    ImmutableFile& operator= (const ImmutableFile&) = delete;

    bool isSet() const noexcept { return set; }

private:
    bool setFlag (bool immutable) const
    {
        const auto descriptor = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);

        if (descriptor < 0)
            return false;

        int flags = 0;
        auto done = ::ioctl (descriptor, FS_IOC_GETFLAGS, &flags) == 0;

        if (done)
        {
            flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            done = ::ioctl (descriptor, FS_IOC_SETFLAGS, &flags) == 0;
        }

        ::close (descriptor);
        return done;
    }

    juce::File file;
    bool set = false;
};
