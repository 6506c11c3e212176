// The Direct3D feature levels the configuration asks for (setting DXFeatureLevel of section [GL]): the list the
// presenter creates its device with, and the list the GL library is told at EGL initialisation.
#pragma once

#include <cstdint>

#include "platform/d3d11/d3d11.h"

inline constexpr int kD3DFeatureLevelListMax = 7;

// The list to create a device with from setting DXFeatureLevel of section [GL]; the count, 0 for no list.
int d3dReadFeatureLevels(D3D_FEATURE_LEVEL levels[kD3DFeatureLevelListMax]);
// A setting value as a list (the reading without the configuration store).
int d3dFeatureLevelsOfSetting(bool isSet, std::int32_t value, D3D_FEATURE_LEVEL levels[kD3DFeatureLevelListMax]);
