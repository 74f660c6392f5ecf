#pragma once

#include <cmath>

// Drawn positions and sizes round half to even (the floating-point rounding of the drawing code).
inline int RoundEven(double Value)
{
    return static_cast<int>(std::nearbyint(Value));
}
