#include "toolkit/TimeHelpers.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <vector>

int64_t RoundDivHalfEven(int64_t Value, int64_t Divisor)
{
    int64_t q = Value / Divisor;
    int64_t r = Value % Divisor;
    // Compare twice the remainder's magnitude with the divisor without overflowing.
    int64_t absR = r < 0 ? -r : r;
    int64_t rest = Divisor - absR;
    if (absR > rest || (absR == rest && (q % 2 != 0)))
        q += (Value < 0) ? -1 : 1;
    return q;
}

namespace {

// The text of a non-negative count of milliseconds; hours beyond 99 show as 99.
std::string MsToTimeText(int64_t totalMs, bool negative)
{
    int64_t hours = totalMs / 3'600'000;
    if (hours > 99)
        hours = 99;
    const int minutes = static_cast<int>(totalMs / 60'000 % 60);
    const int seconds = static_cast<int>(totalMs / 1000 % 60);
    const int ms = static_cast<int>(totalMs % 1000);
    char text[24];
    std::snprintf(text, sizeof text, "%s%02d:%02d:%02d.%03d", negative ? "-" : "", static_cast<int>(hours), minutes,
                  seconds, ms);
    return text;
}

int64_t Magnitude(int64_t v)
{
    return v == INT64_MIN ? INT64_MAX : (v < 0 ? -v : v);
}

} // namespace

std::string DateTimeToTimeText(double Days, bool WithSign)
{
    const double magnitude = std::fabs(Days);
    const double wholeDays = std::trunc(magnitude);
    const int64_t msOfDay = static_cast<int64_t>(std::nearbyint((magnitude - wholeDays) * 86'400'000.0));
    const int64_t totalMs = static_cast<int64_t>(std::min(wholeDays, 1e6)) * 86'400'000 + msOfDay;
    return MsToTimeText(totalMs, WithSign && Days < 0);
}

// Clock values are converted exactly in integers: a detour through fractions of a day would round
// half-millisecond values either way.
std::string PcrToTimeText(int64_t Pcr)
{
    return MsToTimeText(RoundDivHalfEven(Magnitude(Pcr), 27'000), Pcr < 0);
}

std::string PtsToTimeText(int64_t Pts)
{
    return MsToTimeText(RoundDivHalfEven(Magnitude(Pts), 90), Pts < 0);
}

std::string PcrToTimeTextNoSign(int64_t Pcr)
{
    return MsToTimeText(RoundDivHalfEven(Magnitude(Pcr), 27'000), false);
}

double PtsToDateTime(int64_t Pts)
{
    return static_cast<double>(Pts) / 90'000.0 / 86'400.0;
}

int64_t PtsToMs(int64_t Pts)
{
    return RoundDivHalfEven(Pts, 90);
}

int64_t PcrToMs(int64_t Pcr)
{
    return RoundDivHalfEven(Pcr, 27'000);
}

int64_t MsToPts(uint32_t Ms)
{
    return static_cast<int64_t>(Ms) * 90;
}

int64_t MsToPcr(uint32_t Ms)
{
    return static_cast<int64_t>(Ms) * 27'000;
}

namespace {

// Digits only; false for anything else, so malformed texts never convert.
bool ParseField(std::string_view Text, size_t Start, size_t Count, int& Value)
{
    if (Start + Count > Text.size())
        return false;
    int v = 0;
    for (size_t i = Start; i < Start + Count; ++i) {
        char c = Text[i];
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    Value = v;
    return true;
}

struct TimeFields {
    int hours = 0, minutes = 0, seconds = 0, ms = 0;
};

bool ParseTimeFields(std::string_view Text, TimeFields& f)
{
    return ParseField(Text, 0, 2, f.hours) && ParseField(Text, 3, 2, f.minutes) && ParseField(Text, 6, 2, f.seconds) &&
           ParseField(Text, 9, 3, f.ms);
}

} // namespace

bool IsValidTimeText(std::string_view Text)
{
    if (Text.size() != 12)
        return false;
    TimeFields f;
    return ParseTimeFields(Text, f) && f.minutes < 60 && f.seconds < 60;
}

int64_t TimeTextToPcr(std::string_view Text)
{
    if (Text.size() < 12)
        return 0;
    bool negative = false;
    if (Text[0] == '-') {
        negative = true;
        Text.remove_prefix(1);
    }
    TimeFields f;
    if (!ParseTimeFields(Text, f))
        return 0;
    int32_t total = f.hours * 3'600'000 + f.minutes * 60'000 + f.seconds * 1000 + f.ms;
    int64_t pcr = static_cast<int64_t>(total) * 27'000;
    return negative ? -pcr : pcr;
}

int64_t TimeTextToPts(std::string_view Text)
{
    return TimeTextToPcr(Text) / 300;
}

std::string AspectRatioText(double Ratio)
{
    double r = std::nearbyint(Ratio * 100.0);
    if (r == 130.0 || r == 133.0)
        return "4:3";
    if (r == 178.0)
        return "16:9";
    return "1:1";
}

namespace {

template <typename Action>
int ForEachFolderFile(const std::string& Folder, Action action)
{
    // Gathered first: removing entries while the folder is being read may skip others.
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    std::filesystem::directory_iterator it(Folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code typeError;
        if (!it->is_directory(typeError))
            files.push_back(it->path());
    }
    for (const auto& f : files)
        action(f);
    return static_cast<int>(files.size());
}

} // namespace

int DeleteFolderFiles(const std::string& Folder)
{
    return ForEachFolderFile(Folder, [](const std::filesystem::path& p) {
        std::error_code ec;
        std::filesystem::remove(p, ec);
    });
}

int CountFolderFiles(const std::string& Folder)
{
    return ForEachFolderFile(Folder, [](const std::filesystem::path&) {});
}
