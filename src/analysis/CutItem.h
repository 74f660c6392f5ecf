#pragma once

#include <QString>

#include <cstdint>

// One cut of comskip's list: the stretch CutIn .. CutOut (seconds from the start of the recording) that
// comskip takes for a commercial, and the type field of its ".edl" line.
class TCutItem {
public:
    TCutItem() = default;
    TCutItem(int32_t State, double CutIn, double CutOut) : state_(State), cutIn_(CutIn), cutOut_(CutOut) {}

    int32_t State() const { return state_; }
    void SetState(int32_t Value) { state_ = Value; }
    double CutIn() const { return cutIn_; }
    void SetCutIn(double Value) { cutIn_ = Value; }
    double CutOut() const { return cutOut_; }
    void SetCutOut(double Value) { cutOut_ = Value; }

    void Assign(const TCutItem& Source) { *this = Source; }
    QString DisplayName() const { return QStringLiteral("CutItem"); }

private:
    int32_t state_ = 0;
    double cutIn_ = 0;
    double cutOut_ = 0;
};
