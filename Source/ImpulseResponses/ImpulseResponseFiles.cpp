#include "ImpulseResponses/ImpulseResponseFiles.h"

#include <climits>
#include <cstdlib>
#include <set>
#include <sys/stat.h>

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

void collect (const juce::File& root, const juce::File& folder, std::set<juce::String>& visited, juce::StringArray& out)
{
    const auto real = realPathOf (folder);
    if (real.isEmpty() || ! visited.insert (real).second)
        return; // a link cycle, or a folder already listed through another link

    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findFilesAndDirectories))
    {
        const auto& child = entry.getFile();
        if (child.isDirectory())
            collect (root, child, visited, out);
        else if (hasAudioExtension (child) && child.existsAsFile())
            out.add (child.getRelativePathFrom (root));
    }
}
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
    struct stat info {};
    if (file.getFullPathName().isEmpty() || ::stat (file.getFullPathName().toRawUTF8(), &info) != 0)
        return false;
    return S_ISREG (info.st_mode) && hasAudioExtension (file) && (juce::int64) info.st_size <= maxFileBytes;
}

juce::StringArray list (const juce::File& folder)
{
    juce::StringArray names;
    std::set<juce::String> visited;
    if (folder.isDirectory())
        collect (folder, folder, visited, names);
    names.sort (true);
    return names;
}
}
