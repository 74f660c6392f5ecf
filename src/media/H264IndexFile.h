#pragma once

#include "toolkit/Failure.h"

#include <QString>

#include <cstdint>
#include <vector>

// The access-unit index the demultiplexer writes beside a ".264" file: one line per unit in file order,
// "<offset 16 hex>;<length 8 hex>;<PTS 16 hex>" (90 kHz). Every line is checked: a file whose lines do not
// follow each other back to back, or that point past the end of the elementary file, is refused whole.
class TH264IndexFile {
public:
    struct TUnit {
        int64_t Offset;
        int64_t Length;
        int64_t PTS;
    };

    // The index of ElementaryFile: "<name>.idx", else the name with its extension replaced by ".idx";
    // empty when neither exists.
    static QString IndexFileFor(const QString& ElementaryFile);

    // Reads FileName; false with Failure for a line that is malformed, a unit that is empty, does not
    // follow the one before or ends behind ElementarySize.
    bool Load(const QString& FileName, int64_t ElementarySize);
    const std::vector<TUnit>& Units() const { return units_; }
    // The lowest PTS of all units: leading B pictures may be shown before the first unit in file order.
    int64_t LowestPTS() const { return lowest_; }
    const TFailure& Failure() const { return failure_; }

private:
    std::vector<TUnit> units_;
    int64_t lowest_ = 0;
    TFailure failure_;
};
