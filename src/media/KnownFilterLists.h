#pragma once

#include <QString>
#include <QStringList>

#include <array>

// The roles of the known-filter lists, in the order of the lists.
enum TFilterRole : int {
    frSplitters = 0,
    frMpeg2Decoders = 1,
    frH264Decoders = 2,
    frAudioDecoders = 3,
    frVideoRenderers = 4,
    frUnused = 5,
};
inline constexpr int FilterRoleCount = 6;

// The values of the default-filter settings that name no element.
inline constexpr const char* AutomaticFilter = "AUTOMATIC";         // choose from the role's list
inline constexpr const char* MeritFilter = "Windows default (Merit)";  // let GStreamer choose by rank
inline constexpr const char* ShortMeritFilter = "Default (Merit)";

// The elements the preview knows, one list per role in order of preference, by factory name.
class TKnownFilterLists {
public:
    // Clears the six lists and fills the first five.
    void FillKnownFilterLists();
    const QStringList& List(int Role) const { return lists_[static_cast<size_t>(Role)]; }
    // Case-insensitive, as the lists are.
    bool Contains(int Role, const QString& Name) const;

private:
    std::array<QStringList, FilterRoleCount> lists_;
};
