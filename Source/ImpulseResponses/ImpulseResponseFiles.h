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

    // Relative paths ("Sub/Plate.aif") of the audio files under the folder, subfolders and linked
    // folders included (each real folder visited once), sorted ignoring case.
    juce::StringArray list (const juce::File& folder);
}
