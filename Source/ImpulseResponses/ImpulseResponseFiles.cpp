#include "ImpulseResponses/ImpulseResponseFiles.h"

#include "RegularFile.h"
#include "Settings/UntrustedXml.h"

#include <climits>
#include <cstdlib>
#include <set>

namespace ImpulseResponseFiles
{
namespace
{
juce::String realPathOf (const juce::File& file)
{
    char resolved[PATH_MAX];
    if (::realpath (file.getFullPathName().toRawUTF8(), resolved) == nullptr)
        return {};
    return juce::String::fromUTF8 (resolved);
}

struct Walk
{
    const juce::File& root;
    const Bounds& bounds;
    double started = juce::Time::getMillisecondCounterHiRes();
    int entries = 0;
    bool stopped = false; // by the entries or the time; a folder too deep is only left out
    std::set<juce::String> visited;
    Listing out;

    bool goOn()
    {
        stopped = stopped || ++entries > bounds.maxEntries
                  || juce::Time::getMillisecondCounterHiRes() - started > bounds.maxMilliseconds;
        out.complete = out.complete && ! stopped;
        return ! stopped;
    }

    void collect (const juce::File& folder, int depth)
    {
        const auto real = realPathOf (folder);
        if (real.isEmpty() || ! visited.insert (real).second)
            return; // a link cycle, or a folder already listed through another link

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (! goOn())
                return;

            const auto& child = entry.getFile();
            if (entry.isDirectory())
            {
                if (depth < bounds.maxDepth)
                    collect (child, depth + 1);
                else
                    out.complete = false;
            }
            else if (isLoadable (child))
            {
                // A name that is not UTF-8 is shown changed and loads nothing; one that would be
                // read as another path is left out the same way.
                const auto name = child.getRelativePathFrom (root);
                if (isWellFormedUtf8 (name.toRawUTF8()) && resolve (root, name) == child)
                    out.names.add (name);
            }
        }
    }
};
}

bool hasAudioExtension (const juce::File& file)
{
    const auto extension = file.getFileExtension();
    for (auto* allowed : { ".wav", ".aif", ".aiff", ".flac" })
        if (extension.equalsIgnoreCase (allowed))
            return true;
    return false;
}

bool isLoadable (const juce::File& file)
{
    return hasAudioExtension (file) && RegularFile::isWithin (file, maxFileBytes);
}

juce::File resolve (const juce::File& folder, const juce::String& relativePath)
{
    if (relativePath.isEmpty() || relativePath.startsWithChar (juce::File::getSeparatorChar()))
        return {};

    // Joined as text: the framework's child lookup takes a leading "~" for a home folder.
    const juce::File file (juce::File::addTrailingSeparator (folder.getFullPathName()) + relativePath);
    return file.isAChildOf (folder) ? file : juce::File();
}

Listing list (const juce::File& folder, Bounds bounds)
{
    Walk walk { folder, bounds, juce::Time::getMillisecondCounterHiRes(), 0, false, {}, {} };
    if (folder.isDirectory())
        walk.collect (folder, 0);
    walk.out.names.sort (true);
    return std::move (walk.out);
}
}
