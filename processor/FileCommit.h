#pragma once

#include <juce_core/juce_core.h>

#include <vector>

// A set of files written, replaced and removed together: after commit() either every change is on
// the disk or none is. Message thread.
//
// New content is written beside its target under a short hidden name, so that a target whose name
// is as long as the file system allows can still be staged. The commit first moves every file it
// replaces or removes aside under another such name, and only once all of them are aside moves the
// new files into place: a file that cannot be renamed (an immutable one, another user's in a
// sticky folder) stops the commit while everything can still be put back. What was moved aside is
// deleted once the new files are in place.
//
// Whatever the commit did not keep goes with the object: the staged files, and the folders it
// made.
class FileCommit
{
public:
    FileCommit() = default;
    ~FileCommit();

    FileCommit (const FileCommit&) = delete;
    FileCommit& operator= (const FileCommit&) = delete;

    // Makes the folder when it does not exist yet; it is removed again unless the commit goes
    // through. A failure says why.
    juce::Result makeFolder (const juce::File& folder);

    // Writes the new content of `target` beside it. False when it cannot be written.
    bool stage (const juce::File& target, const void* data, size_t size);

    // The file, when there is one, goes with the commit.
    void remove (const juce::File& target);

    // A failure names the file that stopped it and leaves every target as it was.
    juce::Result commit();

    // A hidden name beside `target` that does not exist yet, short whatever the length of the
    // target's own name.
    static juce::File stagingFileFor (const juce::File& target);

private:
    struct Change
    {
        juce::File target;
        juce::File staged; // none for a removal
        juce::File aside;  // where the old file waits while the new ones go in
        bool placed = false;
    };

    juce::Result moveAside (Change& change);
    void putBack();
    void discard();

    std::vector<Change> changes;
    std::vector<juce::File> madeFolders;
    bool committed = false;
};
