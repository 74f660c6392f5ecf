#pragma once

#include <cstdint>
#include <string>
#include <string_view>

// Clock values: PCR and ESCR in 27 MHz ticks, PTS and DTS in 90 kHz ticks, both 64-bit signed.
inline constexpr int64_t PcrTicksPerSecond = 27'000'000;
inline constexpr int64_t PcrTicksPerDay = 2'332'800'000'000;
inline constexpr int64_t PtsTicksPerDay = 7'776'000'000;
// Timestamps wrap at 2^33 (90 kHz) and 2^33 x 300 (27 MHz).
inline constexpr int64_t PtsModulus = int64_t(1) << 33;
inline constexpr int64_t PcrModulus = PtsModulus * 300;

// Brings a shifted clock value back into 0 .. modulus - 1.
inline int64_t WrapClock(int64_t Value, int64_t Modulus)
{
    int64_t v = Value % Modulus;
    return v < 0 ? v + Modulus : v;
}

// A - B on the 33-bit clock of time stamps, in -2^32 .. 2^32 - 1.
inline int64_t PtsDifference(int64_t A, int64_t B)
{
    const int64_t v = WrapClock(A - B, PtsModulus);
    return v >= PtsModulus / 2 ? v - PtsModulus : v;
}

// Integer division rounded to the nearest integer, halves to the even neighbour. Divisor > 0.
int64_t RoundDivHalfEven(int64_t Value, int64_t Divisor);

// "HH:MM:SS.mmm" of the magnitude of a fraction of days; hours are capped at 99.
std::string DateTimeToTimeText(double Days, bool WithSign);
std::string PcrToTimeText(int64_t Pcr);
std::string PtsToTimeText(int64_t Pts);
std::string PcrToTimeTextNoSign(int64_t Pcr);

double PtsToDateTime(int64_t Pts);
int64_t PtsToMs(int64_t Pts);
int64_t PcrToMs(int64_t Pcr);
int64_t MsToPts(uint32_t Ms);
int64_t MsToPcr(uint32_t Ms);

bool IsValidTimeText(std::string_view Text);
int64_t TimeTextToPcr(std::string_view Text);
// The same text in 90 kHz ticks (milliseconds x 90); 0 for a text of fewer than 12 characters or one whose
// fields are not numbers.
int64_t TimeTextToPts(std::string_view Text);

// "4:3", "16:9" or "1:1" for a width/height ratio.
std::string AspectRatioText(double Ratio);

// Folder ends with a path separator; both count (and delete) the non-folder entries found.
int DeleteFolderFiles(const std::string& Folder);
int CountFolderFiles(const std::string& Folder);
