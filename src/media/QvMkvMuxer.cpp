#include "media/QvMkvMuxer.h"

#include "media/AC3PushSource.h"
#include "media/H264PushSource.h"
#include "media/MediaFramework.h"
#include "platform/OutputDevice.h"
#include "platform/SystemHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <gst/gst.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

namespace {

constexpr int PollMs = 100;
// tsdemux lists its streams once it has read the PMT; a file without one has none to offer.
constexpr int ListingTimeoutMs = 15'000;

QString PadCapsName(GstPad* Pad, QString* Detail = nullptr)
{
    GstCaps* caps = gst_pad_get_current_caps(Pad);
    if (!caps)
        caps = gst_pad_query_caps(Pad, nullptr);
    QString name;
    if (caps && gst_caps_get_size(caps) > 0) {
        const GstStructure* s = gst_caps_get_structure(caps, 0);
        name = QString::fromUtf8(gst_structure_get_name(s));
        if (Detail) {
            gchar* text = gst_structure_to_string(s);
            *Detail = QString::fromUtf8(text);
            g_free(text);
            // A structure without fields ends in ";" right behind its name.
            if (Detail->endsWith(QLatin1Char(';')))
                Detail->chop(1);
        }
    }
    if (caps)
        gst_caps_unref(caps);
    return name;
}

// "video_0_0100" -> 0x100: tsdemux names its pads by programme and PID in hexadecimal.
int PidFromPadName(const QString& Name)
{
    bool ok = false;
    const int pid = Name.section(QLatin1Char('_'), -1).toInt(&ok, 16);
    return ok ? pid : 0;
}

// The codec label of an audio stream's caps, empty for other kinds.
QString CodecLabel(const QString& CapsName, const QString& Detail)
{
    if (CapsName == QLatin1String("audio/x-ac3"))
        return QStringLiteral("AC3");
    if (CapsName == QLatin1String("audio/x-eac3"))
        return QStringLiteral("EAC3");
    if (CapsName == QLatin1String("audio/x-dts"))
        return QStringLiteral("DTS");
    if (CapsName == QLatin1String("audio/mpeg")) {
        if (Detail.contains(QLatin1String("mpegversion=(int)1")))
            return QStringLiteral("MPEG1");
        return Detail.contains(QLatin1String("loas")) ? QStringLiteral("LATM AAC") : QStringLiteral("AAC");
    }
    return QString();
}

// The fields of taginject's tag structure; quotes and backslashes of a title are escaped.
QString TagText(const QString& Title, const QString& Language)
{
    const auto quoted = [](QString Value) {
        Value.replace(QLatin1Char('\\'), QStringLiteral("\\\\")).replace(QLatin1Char('"'), QStringLiteral("\\\""));
        return QLatin1Char('"') + Value + QLatin1Char('"');
    };
    QStringList fields;
    if (!Title.isEmpty())
        fields << QStringLiteral("title=(string)") + quoted(Title);
    if (!Language.isEmpty())
        fields << QStringLiteral("language-code=(string)") + quoted(Language);
    return fields.join(QStringLiteral(", "));
}

// Both muxers take H.264 only as avc in whole access units; h264parse would keep the byte stream where the
// element behind it does not tell what the muxer wants. mp4mux needs decode times, which h264timestamper
// gives the pictures of a transport stream's field-coded video.
QStringList H264Chain(TMuxFileFormat Format)
{
    QStringList chain{QStringLiteral("h264parse"), QStringLiteral("video/x-h264, stream-format=(string)avc, alignment=(string)au")};
    if (Format == ffMP4)
        chain << QStringLiteral("h264timestamper");
    return chain;
}

GstElement* Make(const char* Factory, QString& Error)
{
    GstElement* e = gst_element_factory_make(Factory, nullptr);
    if (!e && Error.isEmpty())
        Error = QStringLiteral("The GStreamer element %1 is not installed").arg(QString::fromLatin1(Factory));
    return e;
}

// A tag injector, parsers and the link into Mux behind Source (added to Bin); false with Error.
bool LinkChain(GstBin* Bin, GstElement* Source, const QStringList& Factories, const QString& Title,
               const QString& Language, GstElement* Mux, QString& Error)
{
    GstElement* last = Source;
    // The tags go in front of the parsers, which pass them on: behind h264timestamper a tag injector makes
    // mp4mux refuse the stream's caps.
    QStringList all{QStringLiteral("taginject")};
    all << Factories;
    for (const QString& f : all) {
        const bool filter = f.startsWith(QLatin1String("video/"));
        GstElement* e = Make(filter ? "capsfilter" : f.toLatin1().constData(), Error);
        if (!e)
            return false;
        if (filter) {
            GstCaps* caps = gst_caps_from_string(f.toLatin1().constData());
            g_object_set(e, "caps", caps, nullptr);
            gst_caps_unref(caps);
        }
        if (f == QLatin1String("queue"))
            g_object_set(e, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(3 * GST_SECOND), nullptr);
        if (f == QLatin1String("taginject")) {
            const QString tags = TagText(Title, Language);
            if (!tags.isEmpty())
                g_object_set(e, "tags", tags.toUtf8().constData(), nullptr);
        }
        gst_bin_add(Bin, e);
        gst_element_sync_state_with_parent(e);
        if (!gst_element_link(last, e)) {
            Error = QStringLiteral("Cannot link %1").arg(f);
            return false;
        }
        last = e;
    }
    if (!gst_element_link(last, Mux)) {
        Error = QStringLiteral("The muxer does not take the stream \"%1\"").arg(Title);
        return false;
    }
    return true;
}

} // namespace

struct TQvMkvMuxer::TRun {
    // What becomes of one pad of tsdemux.
    struct TPadPlan {
        QStringList Factories;   // parsers in front of the muxer; empty: the pad is not muxed
        QString Title;
        QString Language;
    };

    GstElement* Pipeline = nullptr;
    GstElement* Mux = nullptr;
    GstElement* ByteSource = nullptr;   // the transport stream's filesrc: progress by its position
    int64_t InputSize = 0;
    std::mutex Lock;
    std::map<QString, TPadPlan> Plans;   // by tsdemux pad name
    std::vector<TTrackFlags> PlanFlags;  // by the plan's place in Plans' order of creation
    std::map<QString, int> PlanIndex;
    std::vector<TTrackFlags> TrackFlags; // in the order the muxer got its tracks
    QString LinkError;
    QStringList Sources;                 // the files read, which the destination may not be

    ~TRun()
    {
        if (Pipeline) {
            gst_element_set_state(Pipeline, GST_STATE_NULL);
            gst_object_unref(Pipeline);
        }
    }
};

// ---- Transport streams -----------------------------------------------------------------------------------------

bool TQvMkvMuxer::MuxTransportStream(const QString& Source, const QString& Destination)
{
    LastError.clear();
    PinCount = 0;
    if (!InitMediaFramework()) {
        LastError = QStringLiteral("GStreamer is not available.");
        return false;
    }
    if (!QFileInfo(Source).isFile()) {
        LastError = QStringLiteral("Loading transport stream failed.") + QStringLiteral(" ") + Source;
        return false;
    }
    QStringList padNames, padCaps;
    if (!LoadTransportStream(Source, padNames, padCaps))
        return false;

    TRun run;
    run.Sources << Source;
    run.InputSize = QFileInfo(Source).size();
    // Titles and flags, per stream in PID order; the pads are matched by their PID.
    for (int i = 0; i < padNames.size(); ++i) {
        const int pid = PidFromPadName(padNames[i]);
        const QString& detail = padCaps[i];
        const QString capsName = detail.section(QLatin1Char(','), 0, 0);
        const bool isVideo = capsName.startsWith(QLatin1String("video/"));
        const bool isAudio = capsName.startsWith(QLatin1String("audio/"));
        TRun::TPadPlan plan;
        if (isVideo || isAudio) {
            if (PinCount < MuxerListSize) {
                TMKVPinList& pin = PinList[PinCount++];
                pin.CodecLabel = CodecLabel(capsName, detail);
                pin.PinId = padNames[i];
                pin.PinName = padNames[i];
                pin.Language.clear();
            }
            // The pad names carry the PID, so each pad finds its own stream even where audio PIDs lie below
            // the video's.
            int streamIndex = -1;
            for (int s = 0; s < StreamCount; ++s)
                if (StreamList[s].PID == pid && StreamList[s].isVideo == isVideo)
                    streamIndex = s;
            QString title = streamIndex >= 0 ? StreamList[streamIndex].Name : QStringLiteral("PID ") + QString::number(pid);
            const QString label = CodecLabel(capsName, detail);
            if (isAudio && !label.isEmpty())
                title = label;
            TTrackFlags flags;
            if (OnSetTitleEvent)
                OnSetTitleEvent(*this, isVideo, pid, title, flags.isDefault, flags.isEnabled);
            plan.Title = title;
            if (capsName == QLatin1String("video/x-h264")) {
                plan.Factories = QStringList{QStringLiteral("queue")} + H264Chain(FileFormat);
            } else if (capsName == QLatin1String("video/mpeg")) {
                if (FileFormat == ffMP4) {
                    LastError = QStringLiteral("MP4 cannot hold the MPEG video of PID %1.").arg(pid);
                    return false;
                }
                plan.Factories = {QStringLiteral("queue"), QStringLiteral("mpegvideoparse")};
            } else if (capsName == QLatin1String("audio/x-ac3") || capsName == QLatin1String("audio/x-eac3")) {
                if (FileFormat == ffMP4 && capsName == QLatin1String("audio/x-eac3")) {
                    LastError = QStringLiteral("MP4 cannot hold the E-AC-3 audio of PID %1.").arg(pid);
                    return false;
                }
                plan.Factories = {QStringLiteral("queue"), QStringLiteral("ac3parse")};
            } else if (label == QLatin1String("MPEG1")) {
                plan.Factories = {QStringLiteral("queue"), QStringLiteral("mpegaudioparse")};
            } else if (label == QLatin1String("AAC") || label == QLatin1String("LATM AAC")) {
                plan.Factories = {QStringLiteral("queue"), QStringLiteral("aacparse")};
            } else {
                Log(QStringLiteral("PID %1 (%2) is not muxed").arg(pid).arg(capsName));
            }
            if (!plan.Factories.isEmpty()) {
                run.PlanIndex[padNames[i]] = int(run.PlanFlags.size());
                run.PlanFlags.push_back(flags);
            }
        }
        run.Plans[padNames[i]] = plan;
    }
    if (run.PlanFlags.empty()) {
        LastError = QStringLiteral("The transport stream has no stream that can be muxed.");
        return false;
    }

    QString error;
    run.Pipeline = gst_pipeline_new("muxer");
    GstElement* src = Make("filesrc", error);
    GstElement* demux = Make("tsdemux", error);
    run.Mux = Make(FileFormat == ffMP4 ? "mp4mux" : "matroskamux", error);
    if (!src || !demux || !run.Mux) {
        LastError = error;
        return false;
    }
    g_object_set(src, "location", QFile::encodeName(Source).constData(), nullptr);
    run.ByteSource = src;
    gst_bin_add_many(GST_BIN(run.Pipeline), src, demux, run.Mux, nullptr);
    gst_element_link(src, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* Pad, gpointer Data) {
        auto* r = static_cast<TRun*>(Data);
        const QString name = QString::fromUtf8(GST_PAD_NAME(Pad));
        std::lock_guard<std::mutex> guard(r->Lock);
        const auto it = r->Plans.find(name);
        QString linkError;
        GstBin* bin = GST_BIN(r->Pipeline);
        if (it == r->Plans.end() || it->second.Factories.isEmpty()) {
            GstElement* sink = gst_element_factory_make("fakesink", nullptr);
            g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
            gst_bin_add(bin, sink);
            gst_element_sync_state_with_parent(sink);
            GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
            gst_pad_link(Pad, sinkPad);
            gst_object_unref(sinkPad);
            return;
        }
        GstElement* demuxer = gst_pad_get_parent_element(Pad);
        // Link the pad itself: an element link could pick another free pad of tsdemux.
        GstElement* first = gst_element_factory_make("identity", nullptr);
        gst_bin_add(bin, first);
        gst_element_sync_state_with_parent(first);
        GstPad* firstPad = gst_element_get_static_pad(first, "sink");
        if (gst_pad_link(Pad, firstPad) != GST_PAD_LINK_OK)
            linkError = QStringLiteral("Cannot link the stream ") + name;
        gst_object_unref(firstPad);
        gst_object_unref(demuxer);
        if (linkError.isEmpty() &&
            LinkChain(bin, first, it->second.Factories, it->second.Title, it->second.Language, r->Mux, linkError))
            r->TrackFlags.push_back(r->PlanFlags[r->PlanIndex[name]]);
        if (!linkError.isEmpty() && r->LinkError.isEmpty())
            r->LinkError = linkError;
    }), &run);
    return RunPipeline(run, Destination);
}

bool TQvMkvMuxer::LoadTransportStream(const QString& Source, QStringList& PadNames, QStringList& PadCaps)
{
    struct TListing {
        std::mutex Lock;
        QStringList Names, Caps;
        bool Done = false;
    } listing;
    GstElement* pipeline = gst_pipeline_new("listing");
    QString error;
    GstElement* src = Make("filesrc", error);
    GstElement* demux = Make("tsdemux", error);
    if (!src || !demux) {
        LastError = error;
        gst_object_unref(pipeline);
        return false;
    }
    g_object_set(src, "location", QFile::encodeName(Source).constData(), nullptr);
    gst_bin_add_many(GST_BIN(pipeline), src, demux, nullptr);
    gst_element_link(src, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(+[](GstElement* Demux, GstPad* Pad, gpointer Data) {
        auto* l = static_cast<TListing*>(Data);
        QString detail;
        PadCapsName(Pad, &detail);
        {
            std::lock_guard<std::mutex> guard(l->Lock);
            l->Names << QString::fromUtf8(GST_PAD_NAME(Pad));
            l->Caps << detail;
        }
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
        GstObject* bin = gst_object_get_parent(GST_OBJECT(Demux));
        gst_bin_add(GST_BIN(bin), sink);
        gst_object_unref(bin);
        gst_element_sync_state_with_parent(sink);
        GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
        gst_pad_link(Pad, sinkPad);
        gst_object_unref(sinkPad);
    }), &listing);
    g_signal_connect(demux, "no-more-pads", G_CALLBACK(+[](GstElement*, gpointer Data) {
        auto* l = static_cast<TListing*>(Data);
        std::lock_guard<std::mutex> guard(l->Lock);
        l->Done = true;
    }), &listing);
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    GstBus* bus = gst_element_get_bus(pipeline);
    QElapsedTimer clock;
    clock.start();
    bool ended = false;
    while (!ended && clock.elapsed() < ListingTimeoutMs) {
        GstMessage* m = gst_bus_timed_pop_filtered(bus, PollMs * GST_MSECOND,
                                                   static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (m) {
            ended = true;
            gst_message_unref(m);
        }
        std::lock_guard<std::mutex> guard(listing.Lock);
        if (listing.Done)
            break;
    }
    gst_object_unref(bus);
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(pipeline);

    // The streams by ascending PID, video and audio only, at most 32.
    std::vector<int> order;
    for (int i = 0; i < listing.Names.size(); ++i)
        order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&listing](int x, int y) {
        return PidFromPadName(listing.Names[x]) < PidFromPadName(listing.Names[y]);
    });
    StreamCount = 0;
    for (int i : order) {
        PadNames << listing.Names[i];
        PadCaps << listing.Caps[i];
        const bool video = listing.Caps[i].startsWith(QLatin1String("video/"));
        const bool audio = listing.Caps[i].startsWith(QLatin1String("audio/"));
        if ((video || audio) && StreamCount < MuxerListSize) {
            TMKVStream& s = StreamList[StreamCount++];
            s.isVideo = video;
            s.PID = PidFromPadName(listing.Names[i]);
            s.Name = QStringLiteral("PID ") + QString::number(s.PID) + (video ? QStringLiteral(" Video") : QString());
        }
    }
    if (StreamCount == 0) {
        LastError = QStringLiteral("Loading transport stream failed.") + QStringLiteral(" No video or audio stream found.");
        return false;
    }
    return true;
}

// ---- Elementary files ------------------------------------------------------------------------------------------

bool TQvMkvMuxer::MuxElementaryStreams(const QString& Destination)
{
    LastError.clear();
    if (!InitMediaFramework()) {
        LastError = QStringLiteral("GStreamer is not available.");
        return false;
    }
    TRun run;
    QString error;
    run.Pipeline = gst_pipeline_new("muxer");
    run.Mux = Make(FileFormat == ffMP4 ? "mp4mux" : "matroskamux", error);
    if (!run.Mux) {
        LastError = error;
        return false;
    }
    gst_bin_add(GST_BIN(run.Pipeline), run.Mux);
    bool videoDone = false;
    const int count = std::clamp(ElementaryFileCount, 0, MuxerListSize);
    for (int i = 0; i < count; ++i) {
        const TESStream& e = ElementaryFiles[i];
        const QString ext = QFileInfo(e.FileName).suffix().toLower();
        if (!QFileInfo(e.FileName).isFile()) {
            LastError = QStringLiteral("Elementary file not found: ") + e.FileName;
            return false;
        }
        GstElement* source = nullptr;
        QStringList parsers;
        QString title;
        if (TBCPushPinH264::AcceptsFile(e.FileName)) {
            if (videoDone) {
                Log(QStringLiteral("Only one video stream is muxed; left out: ") + e.FileName);
                continue;
            }
            videoDone = true;
            source = Make(H264PushSourceFactory, error);
            parsers << H264Chain(FileFormat);
        } else if (ext == QLatin1String("eac3")) {
            LastError = QStringLiteral("E-AC-3 files cannot be muxed by this muxer: ") + e.FileName;
            return false;
        } else if (TBCPushPinAC3::AcceptsFile(e.FileName)) {
            source = Make(AC3PushSourceFactory, error);
            parsers << QStringLiteral("ac3parse");
        } else if (ext == QLatin1String("mp2") || ext == QLatin1String("mpa")) {
            source = Make("filesrc", error);
            parsers << QStringLiteral("mpegaudioparse");
        } else {
            Log(QStringLiteral("Not a stream the muxer takes, left out: ") + e.FileName);
            continue;
        }
        if (!source) {
            LastError = error;
            return false;
        }
        run.InputSize += QFileInfo(e.FileName).size();
        run.Sources << e.FileName;
        g_object_set(source, "location", QFile::encodeName(e.FileName).constData(), nullptr);
        gst_bin_add(GST_BIN(run.Pipeline), source);
        if (!LinkChain(GST_BIN(run.Pipeline), source, parsers, title, e.Language, run.Mux, error)) {
            LastError = error;
            return false;
        }
        run.TrackFlags.push_back(TTrackFlags{});
    }
    if (run.TrackFlags.empty()) {
        LastError = QStringLiteral("No elementary file to mux.");
        return false;
    }
    return RunPipeline(run, Destination);
}

// ---- The run ---------------------------------------------------------------------------------------------------

bool TQvMkvMuxer::RunPipeline(TRun& Run, const QString& Destination)
{
    TOutputDevice output(Destination);
    for (const QString& source : Run.Sources)
        output.AddSource(source);
    if (!output.Reserve()) {
        LastError = QStringLiteral("Setting destination file name failed.") + QStringLiteral(" ") + output.ErrorText();
        return false;
    }
    QString error;
    GstElement* sink = Make("filesink", error);
    if (!sink) {
        LastError = error;
        return false;
    }
    g_object_set(sink, "location", QFile::encodeName(output.FileName()).constData(), nullptr);
    gst_bin_add(GST_BIN(Run.Pipeline), sink);
    if (!gst_element_link(Run.Mux, sink)) {
        LastError = QStringLiteral("Setting destination file name failed.");
        return false;
    }
    GstBus* bus = gst_element_get_bus(Run.Pipeline);
    if (gst_element_set_state(Run.Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The element that refused to start has said why.
        LastError = QStringLiteral("Starting muxing failed.");
        if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            LastError += QStringLiteral("\n") + QString::fromUtf8(e ? e->message : "");
            g_clear_error(&e);
            gst_message_unref(m);
        }
        gst_object_unref(bus);
        return false;
    }
    QElapsedTimer sinceMove;
    sinceMove.start();
    int64_t lastInput = -1, lastOutput = -1;
    int lastPercent = -1;
    bool done = false;
    while (!done) {
        if (OnIdle && OnIdle(*this)) {
            LastError = QStringLiteral("User aborted muxing.");
            break;
        }
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, PollMs * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR | GST_MESSAGE_WARNING));
        if (m) {
            if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS) {
                done = true;
            } else {
                GError* e = nullptr;
                gchar* debug = nullptr;
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR)
                    gst_message_parse_error(m, &e, &debug);
                else
                    gst_message_parse_warning(m, &e, &debug);
                const QString text = QString::fromUtf8(GST_OBJECT_NAME(GST_MESSAGE_SRC(m))) + QStringLiteral(": ") +
                                     QString::fromUtf8(e ? e->message : "");
                if (GST_MESSAGE_TYPE(m) == GST_MESSAGE_ERROR) {
                    LastError = QStringLiteral("An error ocurred during muxing.") + QStringLiteral("\n") + text;
                    Log(text + QStringLiteral(" ") + QString::fromUtf8(debug ? debug : ""));
                    done = true;
                } else {
                    Log(text);
                }
                g_clear_error(&e);
                g_free(debug);
            }
            gst_message_unref(m);
        }
        {
            std::lock_guard<std::mutex> guard(Run.Lock);
            if (!Run.LinkError.isEmpty() && LastError.isEmpty()) {
                LastError = Run.LinkError;
                done = true;
            }
        }
        if (done)
            break;
        gint64 input = 0;
        if (Run.ByteSource)
            gst_element_query_position(Run.ByteSource, GST_FORMAT_BYTES, &input);
        const int64_t written = output.Size();
        if (input != lastInput || written != lastOutput) {
            lastInput = input;
            lastOutput = written;
            sinceMove.restart();
        } else if (sinceMove.elapsed() > StallTimeoutMs) {
            LastError = QStringLiteral("Muxing stalled: nothing was read or written for %1 s.").arg(StallTimeoutMs / 1000);
            break;
        }
        const int64_t position = Run.ByteSource ? input : written;
        const int percent = Run.InputSize > 0 ? int(std::min<int64_t>(100, position * 100 / Run.InputSize)) : 0;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (OnMuxProgressEvent)
                OnMuxProgressEvent(*this, percent);
        }
    }
    gst_object_unref(bus);
    gst_element_set_state(Run.Pipeline, GST_STATE_NULL);
    if (!LastError.isEmpty()) {
        output.Discard();
        return false;
    }
    if (FileFormat == ffMKV)
        ApplyTrackFlags(output.FileName(), Run.TrackFlags);
    if (!output.Commit(true)) {
        LastError = QStringLiteral("Unknown muxing error.") + QStringLiteral(" ") + output.ErrorText();
        return false;
    }
    if (OnMuxProgressEvent && lastPercent != 100)
        OnMuxProgressEvent(*this, 100);
    return true;
}

void TQvMkvMuxer::ApplyTrackFlags(const QString& FileName, const std::vector<TTrackFlags>& Flags)
{
    if (MkvPropEditPath.isEmpty()) {
        Log(QStringLiteral("mkvpropedit not found: every track stays marked default and enabled"));
        return;
    }
    QStringList arguments{QStringLiteral("--quiet"), FileName};
    for (size_t i = 0; i < Flags.size(); ++i)
        arguments << QStringLiteral("--edit") << QStringLiteral("track:%1").arg(i + 1) << QStringLiteral("--set")
                  << QStringLiteral("flag-default=%1").arg(Flags[i].isDefault ? 1 : 0) << QStringLiteral("--set")
                  << QStringLiteral("flag-enabled=%1").arg(Flags[i].isEnabled ? 1 : 0);
    int exitCode = -1;
    if (RunAndWait(MkvPropEditPath, arguments, QString(), true, &exitCode) != 0 || exitCode != 0)
        Log(QStringLiteral("mkvpropedit could not set the track flags (exit code %1)").arg(exitCode));
}

// ---- Helpers ---------------------------------------------------------------------------------------------------

int TQvMkvMuxer::PidFromName(const QString& Name)
{
    QString digits;
    for (const QChar c : Name)
        if (c.isDigit() && c.unicode() < 128)
            digits += c;
    bool ok = false;
    const int pid = digits.toInt(&ok);
    return ok ? pid : 0;
}

int TQvMkvMuxer::FindStream(bool isVideo, int VideoIndex, int AudioIndex) const
{
    int seen = 0;
    const int wanted = isVideo ? VideoIndex : AudioIndex;
    for (int i = 0; i < std::min(StreamCount, MuxerListSize); ++i)
        if (StreamList[i].isVideo == isVideo && seen++ == wanted)
            return i;
    return -1;
}

QString TQvMkvMuxer::FindMkvPropEdit(const QString& MkvMergePath)
{
    if (!MkvMergePath.isEmpty()) {
        const QString beside = QFileInfo(MkvMergePath).absolutePath() + QStringLiteral("/mkvpropedit");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStandardPaths::findExecutable(QStringLiteral("mkvpropedit"));
}

void TQvMkvMuxer::Log(const QString& Line)
{
    if (OnLog)
        OnLog(*this, Line);
}
