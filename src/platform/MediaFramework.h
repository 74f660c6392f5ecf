#pragma once

#include <QString>
#include <QStringList>

#include <array>

// GStreamer, the media framework that stands in for DirectShow: its set-up and which of its elements are
// installed.

// Initialises GStreamer once for the process; false (logged once) when it is not available.
bool InitMediaFramework();

// The roles of the preview's elements, in the order of the analysis log head: splitter, audio decoder,
// MPEG-2 video decoder, H.264 video decoder, video renderer.
inline constexpr int PreviewElementRoleCount = 5;
// The element factories that can fill each role, in order of preference.
const std::array<QStringList, PreviewElementRoleCount>& PreviewElementCandidates();

// The names of Candidates whose element factory is installed, in their order.
QStringList InstalledMediaElements(const QStringList& Candidates);
// Per role the installed candidates joined with ", "; empty texts without GStreamer.
std::array<QString, PreviewElementRoleCount> PreviewElementTexts();
