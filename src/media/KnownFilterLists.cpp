/*
 * Fills the lists of GStreamer element names by role and looks names up in them; before the first
 * fill every list is empty.
 */
#include "media/KnownFilterLists.h"

void TKnownFilterLists::FillKnownFilterLists()
{
    // Needed for the sixth list, which gets no names below; the other five are replaced anyway.
    for (QStringList& list : lists_)
        list.clear();
    lists_[frSplitters] = {QStringLiteral("tsdemux")};
    lists_[frMpeg2Decoders] = {QStringLiteral("avdec_mpeg2video"), QStringLiteral("mpeg2dec")};
    lists_[frH264Decoders] = {QStringLiteral("avdec_h264"), QStringLiteral("openh264dec"), QStringLiteral("vah264dec")};
    lists_[frAudioDecoders] = {QStringLiteral("avdec_ac3"), QStringLiteral("avdec_eac3"), QStringLiteral("mpg123audiodec"),
                               QStringLiteral("avdec_aac")};
    // Sinks that draw into the player's window (an overlay), then the automatic choice.
    lists_[frVideoRenderers] = {QStringLiteral("xvimagesink"), QStringLiteral("glimagesink"), QStringLiteral("ximagesink"),
                                QStringLiteral("autovideosink")};
}

bool TKnownFilterLists::Contains(int Role, const QString& Name) const
{
    // Role indexes the array unchecked, so it must be 0 to 5.
    return List(Role).contains(Name.trimmed(), Qt::CaseInsensitive);
}
