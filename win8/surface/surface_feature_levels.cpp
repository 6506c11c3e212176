// The feature-level list of setting DXFeatureLevel: one code (91 ... 111) names one level, -1 no list, and anything
// else (or no setting) the seven levels from 11_1 down.
#include "win8/surface/surface_feature_levels.h"

#include <algorithm>
#include <iterator>

#include "core/config/config_settings.h"

// Turns a configured number into the list of Direct3D feature levels for device creation.
// d3dReadFeatureLevels looks the setting up and passes the value here with a flag telling whether
// it was found, so the mapping itself needs no configuration store. The result is the count of
// entries written to the caller's array: 110 writes the single level 11_0 and returns 1.
int d3dFeatureLevelsOfSetting(bool isSet, std::int32_t value, D3D_FEATURE_LEVEL levels[kD3DFeatureLevelListMax]) {
    static constexpr struct {
        std::int32_t code;
        D3D_FEATURE_LEVEL level;
    } kCodes[] = {{91, D3D_FEATURE_LEVEL_9_1},   {92, D3D_FEATURE_LEVEL_9_2},   {93, D3D_FEATURE_LEVEL_9_3},
                  {100, D3D_FEATURE_LEVEL_10_0}, {101, D3D_FEATURE_LEVEL_10_1}, {110, D3D_FEATURE_LEVEL_11_0},
                  {111, D3D_FEATURE_LEVEL_11_1}};
    static constexpr D3D_FEATURE_LEVEL kDefault[kD3DFeatureLevelListMax] = {
        D3D_FEATURE_LEVEL_11_1, D3D_FEATURE_LEVEL_11_0, D3D_FEATURE_LEVEL_10_1, D3D_FEATURE_LEVEL_10_0,
        D3D_FEATURE_LEVEL_9_2,  D3D_FEATURE_LEVEL_9_1,  D3D_FEATURE_LEVEL_9_3};
    // Nothing is written to the array here, so the caller must go by the count.
    if (isSet && value == -1)
        return 0;
    if (isSet)
        for (const auto &c : kCodes)
            if (c.code == value) {
                levels[0] = c.level;
                return 1;
            }
    // A code outside the table, such as 94, ends here just like an absent setting.
    std::copy(std::begin(kDefault), std::end(kDefault), levels);
    return kD3DFeatureLevelListMax;
}

int d3dReadFeatureLevels(D3D_FEATURE_LEVEL levels[kD3DFeatureLevelListMax]) {
    std::int32_t value = 0;
    bool isSet = configFind(qor::setting::DXFeatureLevel, &value);
    return d3dFeatureLevelsOfSetting(isSet, value, levels);
}
