#pragma once

// The windows of a setup run: the splash, the options dialog and the message boxes, set as the run's events.

#include <memory>

class TDataModule1;
class TForm2;
class TForm3;

class TSetupWindows {
public:
    explicit TSetupWindows(TDataModule1& module);
    ~TSetupWindows();

    // Made on first use and kept for the run.
    TForm3* Splash();
    TForm2* Options();

private:
    std::unique_ptr<TForm3> splash_;
    std::unique_ptr<TForm2> options_;
};
