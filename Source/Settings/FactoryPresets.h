#pragma once

#include <vector>

// One entry of the presets that ship with the plug-in. Values are plain (in each parameter's own
// units); a choice holds its index, a switch 0 or 1. Parameters an entry leaves out get their default.
struct FactoryPreset
{
    struct Setting
    {
        const char* parameterId;
        float value;
    };

    const char* name;
    const char* category;
    std::vector<Setting> settings;
};

// The 59 factory presets in the order the page lists them, each category's entries together.
// Built once on first use, read-only afterwards.
const std::vector<FactoryPreset>& getFactoryPresets();
