#pragma once

#include <QString>
#include <QStringList>

// Initialises GStreamer once for the process; false (logged) when it cannot be used.
bool InitGStreamer();

// One GStreamer element as the installed plugins offer it: the stand-in for a DirectShow filter found
// by its friendly name.
struct TElementInfo {
    QString Element;      // the factory name ("avdec_h264")
    bool Found = false;
    QString LongName;     // the factory's long name ("libav H.264 / AVC / ... decoder")
    QString Plugin;       // the plugin that owns it ("libav")
    QString Version;      // the plugin's version ("1.22.0")
};

// The roles in which the preview and the export use elements, in the order of the design's filter lists.
enum class TElementRole { Splitter, AudioDecoder, Mpeg2Decoder, H264Decoder, VideoRenderer, Muxer };

// The installed elements and their plugins, read from GStreamer's registry.
class TGStreamerInventory {
public:
    static TElementInfo FindElement(const QString& Element);
    // The elements the program knows for a role, best first, installed or not.
    static QStringList KnownElements(TElementRole Role);
    // Those of KnownElements that are installed, in that order.
    static QStringList InstalledElements(TElementRole Role);
    // "avdec_h264: libav 1.22.0", or "avdec_h264: not installed".
    static QString DescribeElement(const TElementInfo& Info);
};
