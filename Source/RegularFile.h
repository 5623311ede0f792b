#pragma once

#include <juce_core/juce_core.h>

// Files that a path from outside names (a preset, an impulse response, a path saved in a project):
// only a regular file is read, never a device, pipe or folder, and only up to a size.
namespace RegularFile
{
// A regular file (links followed) of at most maxBytes.
bool isWithin (const juce::File& file, juce::int64 maxBytes);

// Reads the whole of such a file. The file is opened without waiting, so a pipe cannot block,
// and checked on the open descriptor, so it cannot be swapped for another kind between the
// check and the read.
bool read (const juce::File& file, juce::int64 maxBytes, juce::MemoryBlock& bytes);
}
