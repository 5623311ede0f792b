#pragma once

#include <juce_core/juce_core.h>

// What the plug-in will read as an impulse response from disk: files in the user's folder, a path
// saved in a project or named by a preset.
namespace ImpulseResponseFiles
{
constexpr juce::int64 maxFileBytes = 104857600;

// "*.wav;*.aif;*.aiff;*.flac", matched ignoring case.
bool hasAudioExtension (const juce::File& file);

// A regular file (links followed) with an audio extension and at most maxFileBytes: never a
// device, pipe or folder that a project written elsewhere might name.
bool isLoadable (const juce::File& file);

// The file a listed relative path names inside the folder, or none for a path that is empty,
// absolute or climbs out of it. A leading "~" is part of a name, never a home folder.
juce::File resolve (const juce::File& folder, const juce::String& relativePath);

// The folder is walked on the message thread each time the page asks: a link to a big tree
// must not hold it up. The walk stops at the first bound it meets.
struct Bounds
{
    int maxDepth = 8;       // subfolder levels below the folder
    int maxEntries = 20000; // directory entries looked at, files and folders
    double maxMilliseconds = 250.0;
};

struct Listing
{
    juce::StringArray names;
    bool complete = true; // false when the walk stopped at a bound: more files may be there
};

// Relative paths ("Sub/Plate.aif") of the loadable files under the folder, subfolders and
// linked folders included (each real folder visited once), sorted ignoring case. Only names
// that resolve back to their file are listed, so whatever is listed loads by its name.
Listing list (const juce::File& folder, Bounds bounds);
}
