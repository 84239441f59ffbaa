#include "processor/FileCommit.h"

#include <cstdio>

namespace
{
constexpr int kFileBufferBytes = 16384;

juce::Result failure (const juce::File& file, const juce::String& why)
{
    return juce::Result::fail ("\"" + file.getFileName() + "\" " + why);
}

// A plain rename: no copy in its place when the rename is refused.
bool rename (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}
} // namespace

// In the target's own folder, so that moving between the two names is a rename, done whole or not
// at all.
juce::File FileCommit::stagingFileFor (const juce::File& target)
{
    const auto tag = juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    return target.getParentDirectory().getNonexistentChildFile (".quillmere-" + tag, ".tmp", false);
}

FileCommit::~FileCommit()
{
    if (! committed)
        discard();
}

juce::Result FileCommit::makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return juce::Result::ok();

    const auto made = folder.createDirectory();

    if (made.wasOk())
        madeFolders.push_back (folder);

    return made;
}

bool FileCommit::stage (const juce::File& target, const void* data, size_t size)
{
    // Listed before it is written, so that a half-written file goes with the object.
    changes.push_back ({ target, stagingFileFor (target), {} });
    juce::FileOutputStream stream (changes.back().staged, kFileBufferBytes);

    if (stream.failedToOpen() || ! stream.write (data, size))
        return false;

    stream.flush();
    return stream.getStatus().wasOk();
}

void FileCommit::remove (const juce::File& target)
{
    changes.push_back ({ target, {}, {} });
}

juce::Result FileCommit::commit()
{
    for (auto& change : changes)
    {
        if (const auto moved = moveAside (change); moved.failed())
        {
            putBack();
            return moved;
        }
    }

    for (auto& change : changes)
    {
        if (change.staged == juce::File())
            continue;

        if (! rename (change.staged, change.target))
        {
            putBack();
            return failure (change.target, "cannot be replaced");
        }

        change.placed = true;
    }

    committed = true;

    for (const auto& change : changes)
        if (change.aside != juce::File())
            change.aside.deleteFile();

    return juce::Result::ok();
}

juce::Result FileCommit::moveAside (Change& change)
{
    const auto replaces = change.staged != juce::File();

    if (! change.target.exists())
        return juce::Result::ok();

    // Only files are removed; a folder of that name is somebody else's.
    if (change.target.isDirectory())
        return replaces ? failure (change.target, "cannot be replaced: a folder is in its place") : juce::Result::ok();

    const auto aside = stagingFileFor (change.target);

    if (! rename (change.target, aside))
        return failure (change.target, replaces ? "cannot be replaced" : "cannot be removed");

    change.aside = aside;
    return juce::Result::ok();
}

void FileCommit::putBack()
{
    for (auto change = changes.rbegin(); change != changes.rend(); ++change)
    {
        if (change->placed && rename (change->target, change->staged))
            change->placed = false;

        if (change->aside != juce::File() && rename (change->aside, change->target))
            change->aside = juce::File();
    }
}

void FileCommit::discard()
{
    for (const auto& change : changes)
        if (change.staged != juce::File() && ! change.placed)
            change.staged.deleteFile();

    // Empty by now; a folder that is not keeps what is in it.
    for (auto folder = madeFolders.rbegin(); folder != madeFolders.rend(); ++folder)
        folder->deleteFile();
}
