#pragma once

#include <juce_core/juce_core.h>

// The parameter IDs grouped by the shape of the page's relay, and the shared choice lists.
namespace Params
{
juce::StringArray getSliderParamIds();
juce::StringArray getChoiceParamIds();
juce::StringArray getToggleParamIds();

juce::StringArray noteDivisionChoices();
juce::StringArray slopeChoices();

// Length of a note division at a tempo, in milliseconds. The index is clamped to the twelve
// divisions, the tempo floored at 20 bpm; a tempo that is not finite counts as 120.
float divisionToMs (double bpm, int divisionIndex);
}
