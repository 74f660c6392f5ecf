#pragma once

#include "toolkit/TimeHelpers.h"

#include <QString>

// The toolkit's time texts as pieces of log lines and labels.
inline QString PcrText(int64_t Pcr)
{
    return QString::fromStdString(PcrToTimeText(Pcr));
}

inline QString PtsText(int64_t Pts)
{
    return QString::fromStdString(PtsToTimeText(Pts));
}
