#include "toolkit/TSMPEG2VideoInfo.h"

void TTSMPEG2VideoInfo::SetSequenceHeader(int Width, int Height, int AspectRatioInformation, int FrameRateCode)
{
    resolutionH_ = Width;
    resolutionV_ = Height;
    static constexpr double rates[9] = {0.0, 24000.0 / 1001.0, 24.0, 25.0, 30000.0 / 1001.0, 30.0, 50.0,
                                        60000.0 / 1001.0, 60.0};
    framesPerSecond_ = FrameRateCode >= 1 && FrameRateCode <= 8 ? rates[FrameRateCode] : 0.0;
    switch (AspectRatioInformation) {
    case 2: aspectRatio_ = "4/3"; aspectRatioFloat_ = 4.0 / 3.0; break;
    case 3: aspectRatio_ = "16/9"; aspectRatioFloat_ = 16.0 / 9.0; break;
    case 4: aspectRatio_ = "1/2.21"; aspectRatioFloat_ = 1.0 / 2.21; break;
    default: aspectRatio_.clear(); aspectRatioFloat_ = 1.0; break;
    }
}

void TTSMPEG2VideoInfo::SetSequenceExtension(int Profile, int Level, bool Interlaced)
{
    profile_ = Profile;
    level_ = Level;
    interlaced_ = Interlaced;
}
