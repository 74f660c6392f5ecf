/*
 * Builds one Matroska or MP4 file, either from the streams of a transport stream or from separate
 * elementary files. MuxTransportStream lists the streams, lets the host title and flag them, and
 * has TTsRemuxer write the chosen ones through a TContainerWriter. MuxElementaryStreams builds a
 * GStreamer pipeline instead, one parser chain per file into a muxer element, which RunPipeline
 * plays to its end before it corrects the headers. Pad probes on those chains mend field times,
 * add language tags and gather the time span used for the Matroska duration. Both ways write to a
 * TOutputDevice, committed only after the run has succeeded, and leave their error in failure_.
 */
#include "media/QvMkvMuxer.h"

#include "media/AC3PushSource.h"
#include "media/H264PushSource.h"
#include "media/MediaFramework.h"
#include "media/MatroskaWriter.h"
#include "media/Mp4Writer.h"
#include "media/MuxedFileHeaders.h"
#include "media/TsRemuxer.h"
#include "platform/FailureText.h"
#include "platform/OutputDevice.h"
#include "platform/SystemHelpers.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QStandardPaths>

#include <gst/gst.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace {

// The longest wait for a bus message in one round of RunPipeline, and so about how long an abort
// through OnIdle or the stall check can be late.
constexpr int PollMs = 100;

// Both muxers take H.264 only as avc in whole access units; h264parse would keep the byte stream where the
// element behind it does not tell what the muxer wants. The push source of a demuxed file times its access
// units by presentation only; mp4mux needs decode times, which h264timestamper gives.
QStringList H264Chain(bool Timestamper)
{
    // An entry that starts with "video/" is no factory name: LinkChain turns it into a capsfilter.
    // The timestamper has to come last, because the field times are mended at the filter's output
    // and it must see them mended.
    QStringList chain{QStringLiteral("h264parse"), QStringLiteral("video/x-h264, stream-format=(string)avc, alignment=(string)au")};
    if (Timestamper)
        chain << QStringLiteral("h264timestamper");
    return chain;
}

// h264parse gives each field of a field-coded picture as a buffer of its own, the second without a
// presentation time: matroskamux drops such a buffer and the timestamper times it as a picture of its own,
// so that the picture decodes wrongly or not at all. The second field is shown right after the first, one
// field's duration later, as a Matroska or MP4 file times it. A field is told by its duration, half the
// frame's of the stream's caps.
struct TFieldTimes {
    // Taken from the frame rate in the caps. While it is unknown no buffer counts as a field, and
    // all times pass unchanged.
    GstClockTime Frame = GST_CLOCK_TIME_NONE;
    // These three describe the buffer that passed last, with its times as they were after mending.
    GstClockTime LastPts = GST_CLOCK_TIME_NONE;
    GstClockTime LastDts = GST_CLOCK_TIME_NONE;
    GstClockTime LastDuration = GST_CLOCK_TIME_NONE;
    bool LastWasFirstField = false;
};

// Compares twice the duration with the frame's and allows just under 2 ms of difference for
// rounding. At 25 frames per second the frame lasts 40 ms: a buffer of 20 ms gives 40 - 40 = 0 and
// is a field, one of 40 ms gives 80 - 40 = 40 and is a whole picture.
bool IsField(const TFieldTimes& F, GstClockTime Duration)
{
    if (!GST_CLOCK_TIME_IS_VALID(F.Frame) || !GST_CLOCK_TIME_IS_VALID(Duration))
        return false;
    return std::llabs(2 * int64_t(Duration) - int64_t(F.Frame)) < int64_t(2 * GST_MSECOND);
}

GstPadProbeReturn FieldTimeProbe(GstPad*, GstPadProbeInfo* Info, gpointer Data)
{
    auto* f = static_cast<TFieldTimes*>(Data);
    if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(Info);
        if (GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
            GstCaps* caps = nullptr;
            gst_event_parse_caps(event, &caps);
            gint n = 0, d = 0;
            if (caps && gst_caps_get_size(caps) > 0 &&
                gst_structure_get_fraction(gst_caps_get_structure(caps, 0), "framerate", &n, &d) && n > 0 && d > 0)
                f->Frame = gst_util_uint64_scale_int(GST_SECOND, d, n);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    const GstClockTime duration = GST_BUFFER_DURATION(buffer);
    if (!GST_BUFFER_PTS_IS_VALID(buffer) && f->LastWasFirstField && IsField(*f, duration) &&
        GST_CLOCK_TIME_IS_VALID(f->LastPts)) {
        // The buffer may be shared, and times may be written only to one that is not. The call can
        // return a different buffer and gives up the old reference, so the probe info must be
        // pointed at the result, or the pad would push a buffer that is no longer its own.
        buffer = gst_buffer_make_writable(buffer);
        GST_PAD_PROBE_INFO_DATA(Info) = buffer;
        // LastDuration is valid here, since LastWasFirstField is set only for a buffer with a
        // known duration. A first field at 80 ms lasting 20 ms puts the second at 100 ms.
        GST_BUFFER_PTS(buffer) = f->LastPts + f->LastDuration;
        if (!GST_BUFFER_DTS_IS_VALID(buffer) && GST_CLOCK_TIME_IS_VALID(f->LastDts))
            GST_BUFFER_DTS(buffer) = f->LastDts + f->LastDuration;
        // The pair is complete. Without this reset a following buffer without a time would be
        // taken for yet another second field.
        f->LastWasFirstField = false;
    } else {
        f->LastWasFirstField = IsField(*f, duration);
    }
    f->LastPts = GST_BUFFER_PTS(buffer);
    f->LastDts = GST_BUFFER_DTS(buffer);
    f->LastDuration = duration;
    return GST_PAD_PROBE_OK;
}

// The earliest start and the latest end of the muxed streams (ns), for the container's duration.
struct TStreamSpan {
    // Several streams report into one span, and their buffers can arrive on different streaming
    // threads.
    std::mutex Lock;
    // -1 means that no buffer with a usable time has passed yet; RunPipeline then leaves the
    // duration alone.
    int64_t First = -1;
    int64_t End = -1;
};

// Each stream's title and language reach the muxer as tags at its first buffer, where the stream's own tags
// have passed: a stream that named no language is marked undetermined ("und"), one that did keeps its own.
struct TTagProbe {
    QByteArray Title;
    QByteArray Language;   // empty: the stream's own, else "und"
    // Points into the TRun of the current mux, which has to outlive the flow of data.
    TStreamSpan* Span = nullptr;
    bool LanguageSeen = false;
    bool Sent = false;
    // A copy, because the segment that an event hands out belongs to the event. It turns a
    // buffer's time stamp into running time, the scale on which different streams can be compared.
    GstSegment Segment{};
    bool HaveSegment = false;
};

// Watches one stream just before the muxer. Events tell whether the stream names its own language
// and which segment its times belong to; the first buffer releases the tag event, and each buffer
// with a usable time widens the shared span.
GstPadProbeReturn TagProbe(GstPad* Pad, GstPadProbeInfo* Info, gpointer Data)
{
    auto* t = static_cast<TTagProbe*>(Data);
    if (GST_PAD_PROBE_INFO_TYPE(Info) & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM) {
        GstEvent* event = GST_PAD_PROBE_INFO_EVENT(Info);
        GstTagList* list = nullptr;
        gchar* code = nullptr;
        if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
            const GstSegment* segment = nullptr;
            gst_event_parse_segment(event, &segment);
            if (segment) {
                gst_segment_copy_into(segment, &t->Segment);
                t->HaveSegment = t->Segment.format == GST_FORMAT_TIME;
            }
        }
        if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
            gst_event_parse_tag(event, &list);
            // The string is a copy that has to be freed, while the list still belongs to the event
            // and must not be.
            if (list && gst_tag_list_get_string(list, GST_TAG_LANGUAGE_CODE, &code) && code && *code)
                t->LanguageSeen = true;
            g_free(code);
        }
        return GST_PAD_PROBE_OK;
    }
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(Info);
    if (!buffer)
        return GST_PAD_PROBE_OK;
    // A tag pushed from inside the probe travels ahead of the buffer the probe is holding, so the
    // muxer knows title and language before it gets any data of this stream.
    if (!t->Sent) {
        t->Sent = true;
        GstTagList* list = gst_tag_list_new_empty();
        if (!t->Title.isEmpty())
            gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_TITLE, t->Title.constData(), nullptr);
        if (!t->Language.isEmpty())
            gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_LANGUAGE_CODE, t->Language.constData(), nullptr);
        else if (!t->LanguageSeen)
            gst_tag_list_add(list, GST_TAG_MERGE_REPLACE, GST_TAG_LANGUAGE_CODE, "und", nullptr);
        // The list is empty when there is no title to set and the stream has named its own
        // language. The event takes over a list that is sent; an unsent one has to be released
        // here.
        if (gst_tag_list_is_empty(list))
            gst_tag_list_unref(list);
        else
            gst_pad_push_event(Pad, gst_event_new_tag(list));
    }
    const guint64 running = t->HaveSegment && GST_BUFFER_PTS_IS_VALID(buffer)
                                ? gst_segment_to_running_time(&t->Segment, GST_FORMAT_TIME, GST_BUFFER_PTS(buffer))
                                : GST_CLOCK_TIME_NONE;
    // A buffer without a time, one outside the segment, or one that came before a segment in time
    // format gives no running time and does not count for the span.
    if (GST_CLOCK_TIME_IS_VALID(running)) {
        const int64_t start = int64_t(running) + gst_pad_get_offset(Pad);
        const int64_t end = start + (GST_BUFFER_DURATION_IS_VALID(buffer) ? int64_t(GST_BUFFER_DURATION(buffer)) : 0);
        std::lock_guard<std::mutex> guard(t->Span->Lock);
        if (t->Span->First < 0 || start < t->Span->First)
            t->Span->First = start;
        t->Span->End = std::max(t->Span->End, end);
    }
    return GST_PAD_PROBE_OK;
}

TOutcome<GstElement*> Make(const char* Factory)
{
    if (GstElement* e = gst_element_factory_make(Factory, nullptr))
        return e;
    return QtFailure(QStringLiteral("The GStreamer element %1 is not installed").arg(QString::fromLatin1(Factory)));
}

// Parsers and the link into Mux behind Source (added to Bin), with the stream's tags and span watched on
// the way in. Offset shifts the stream's times (ns).
TOutcome<> LinkChain(GstBin* Bin, GstElement* Source, const QStringList& Factories, const QString& Title,
                     const QString& Language, GstElement* Mux, TStreamSpan& Span, int64_t Offset)
{
    // last is the end of the chain so far. Each new element goes into the bin before it is linked,
    // because elements can be linked only within a common parent; the bin owns it from then on.
    GstElement* last = Source;
    for (const QString& f : Factories) {
        const bool filter = f.startsWith(QLatin1String("video/"));
        const TOutcome<GstElement*> made = Make(filter ? "capsfilter" : f.toLatin1().constData());
        if (!made.Ok())
            return made.Failure();
        GstElement* e = made.Value();
        if (filter) {
            GstCaps* caps = gst_caps_from_string(f.toLatin1().constData());
            g_object_set(e, "caps", caps, nullptr);
            // The filter holds its own reference to the caps.
            gst_caps_unref(caps);
            if (f.startsWith(QLatin1String("video/x-h264"))) {
                GstPad* out = gst_element_get_static_pad(e, "src");
                // GStreamer calls the deleter when the probe is removed or the pad goes away, so
                // the state lives as long as the probe can run.
                gst_pad_add_probe(out, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                                  FieldTimeProbe, new TFieldTimes,
                                  [](gpointer Data) { delete static_cast<TFieldTimes*>(Data); });
                gst_object_unref(out);
            }
        }
        if (f == QLatin1String("queue"))
            g_object_set(e, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time", guint64(3 * GST_SECOND), nullptr);
        gst_bin_add(Bin, e);
        gst_element_sync_state_with_parent(e);
        if (!gst_element_link(last, e))
            return QtFailure(QStringLiteral("Cannot link %1").arg(f));
        last = e;
    }
    GstPad* out = gst_element_get_static_pad(last, "src");
    if (out) {
        auto* probe = new TTagProbe{Title.toUtf8(), Language.toUtf8(), &Span};
        gst_pad_add_probe(out, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
                          TagProbe, probe, [](gpointer Data) { delete static_cast<TTagProbe*>(Data); });
        // Set while the chain is being built, so the stream's times are shifted from its first
        // segment on.
        if (Offset != 0)
            gst_pad_set_offset(out, Offset);
        gst_object_unref(out);
    }
    // Linking asks the muxer for a new input, so the order of the LinkChain calls is the order of
    // the tracks. A refusal usually means that the formats do not match.
    if (!gst_element_link(last, Mux))
        return QtFailure(QStringLiteral("The muxer does not take the stream \"%1\"").arg(Title));
    return {};
}

} // namespace

// Everything one elementary mux needs. It sits on the stack of MuxElementaryStreams, so every
// return from there also takes the pipeline down.
struct TQvMkvMuxer::TRun {
    GstElement* Pipeline = nullptr;
    GstElement* Mux = nullptr;
    int64_t InputSize = 0;
    std::mutex Lock;
    std::vector<TTrackFlags> TrackFlags; // in the order the muxer got its tracks
    QString LinkError;
    QStringList Sources;                 // the files read, which the destination may not be
    TStreamSpan Span;

    // The body runs before the members are destroyed. Setting the pipeline to NULL stops the
    // streaming threads while Span, which the tag probes write to, still exists. The muxer needs
    // no release of its own, as the pipeline owns it.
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
    failure_ = {};
    Notices.clear();
    PinCount = 0;
    StreamCount = 0;
    if (!QFileInfo(Source).isFile()) {
        failure_ = QtFailure(QStringLiteral("Loading transport stream failed.") + QStringLiteral(" ") + Source);
        return false;
    }
    TTsRemuxer remuxer;
    if (!remuxer.Open(Source)) {
        failure_ = remuxer.Failure();
        return false;
    }
    const std::vector<TTsRemuxer::TStream>& streams = remuxer.Streams();
    // The programme's video and audio by ascending PID, at most 32; they go into the file video first.
    std::vector<int> listed;
    // listed holds indexes into the remuxer's streams, not into StreamList. StreamList and PinList
    // are filled together, so the same index in both means the same stream, and the limit on
    // listed keeps both within their size.
    for (int i = 0; i < int(streams.size()) && int(listed.size()) < MuxerListSize; ++i) {
        const TTsRemuxer::TStream& s = streams[size_t(i)];
        // Drops only what is neither video nor labelled nor muxable. A stream with a label that
        // cannot be muxed is still listed for the host; the selection below logs it and passes
        // over it.
        if (!s.Video && s.Label.isEmpty() && !s.Muxable)
            continue;
        TMKVStream& entry = StreamList[StreamCount++];
        entry.isVideo = s.Video;
        entry.PID = s.Pid;
        entry.Name = QStringLiteral("PID ") + QString::number(s.Pid) + (s.Video ? QStringLiteral(" Video") : QString());
        TMKVPinList& pin = PinList[PinCount++];
        pin.CodecLabel = s.Label;
        pin.PinId = entry.Name;
        pin.PinName = entry.Name;
        pin.Language = s.Language;
        listed.push_back(i);
    }
    if (listed.empty()) {
        failure_ = QtFailure(QStringLiteral("Loading transport stream failed.") + QStringLiteral(" No video or audio stream found."));
        return false;
    }
    // Keeps the order within video and within audio. Indexes 0 (audio), 1 (video), 2 (audio)
    // become 1, 0, 2; StreamList itself stays in the order found.
    std::stable_partition(listed.begin(), listed.end(), [&streams](int I) { return streams[size_t(I)].Video; });

    std::vector<std::pair<int, TContainerTrack>> chosen;
    for (const int i : listed) {
        const TTsRemuxer::TStream& s = streams[size_t(i)];
        if (!s.Muxable) {
            Log(QStringLiteral("PID %1 (%2) is not muxed").arg(s.Pid).arg(s.Label.isEmpty() ? s.Kind : s.Label));
            continue;
        }
        // Ends the whole job rather than dropping the picture, and does so before the destination
        // is created.
        if (FileFormat == ffMP4 && s.Codec == TContainerTrack::TCodec::Mpeg2Video) {
            failure_ = QtFailure(QStringLiteral("MP4 cannot hold the MPEG video of PID %1.").arg(s.Pid));
            return false;
        }
        TContainerTrack track;
        // A labelled audio stream takes its label as title; video and unlabelled audio take the
        // PID, as in "PID 256 Video" or "PID 257". The handler is given this default, and title
        // and flags are read back after the call.
        track.Title = s.Video || s.Label.isEmpty() ? QStringLiteral("PID ") + QString::number(s.Pid) + (s.Video ? QStringLiteral(" Video") : QString())
                                                   : s.Label;
        TTrackFlags flags;
        if (OnSetTitleEvent)
            OnSetTitleEvent(*this, s.Video, s.Pid, track.Title, flags.isDefault, flags.isEnabled);
        track.Default = flags.isDefault;
        track.Enabled = flags.isEnabled;
        // A stream that names no language is undetermined.
        track.Language = s.Language.isEmpty() ? QStringLiteral("und") : s.Language;
        chosen.emplace_back(i, track);
    }
    if (chosen.empty()) {
        failure_ = QtFailure(QStringLiteral("The transport stream has no stream that can be muxed."));
        return false;
    }

    TOutputDevice output(Destination);
    output.AddSource(Source);
    if (!output.Create()) {
        failure_ = QtFailure(QStringLiteral("Setting destination file name failed.") + QStringLiteral(" ") + FailureText(output.Failure()));
        return false;
    }
    std::unique_ptr<TContainerWriter> writer;
    if (FileFormat == ffMP4)
        writer = std::make_unique<TMp4Writer>(output.File());
    else
        writer = std::make_unique<TMatroskaWriter>(output.File());
    // Remembers what the remuxer reported last, so that the closing 100 is raised only if it has
    // not been already.
    int lastPercent = -1;
    remuxer.OnProgress = [this, &lastPercent](int Percent) {
        lastPercent = Percent;
        if (OnMuxProgressEvent)
            OnMuxProgressEvent(*this, Percent);
    };
    remuxer.OnIdle = [this]() { return OnIdle && OnIdle(*this); };
    remuxer.OnLog = [this](const QString& Line) { Log(Line); };
    remuxer.OnLeftOut = [this](const QString& Line) { Notice(Line); };
    const TTsRemuxer::TResult result = remuxer.Run(*writer, chosen);
    if (result != TTsRemuxer::TResult::Done) {
        output.Discard();
        // An abort gives the short text alone; the remuxer's own failure is appended only to an
        // error.
        failure_ = QtFailure(result == TTsRemuxer::TResult::Aborted
                        ? QStringLiteral("User aborted muxing.")
                        : QStringLiteral("An error ocurred during muxing.") + QStringLiteral("\n") + FailureText(remuxer.Failure()));
        return false;
    }
    if (!output.Commit(true)) {
        failure_ = QtFailure(QStringLiteral("Unknown muxing error.") + QStringLiteral(" ") + FailureText(output.Failure()));
        return false;
    }
    if (OnMuxProgressEvent && lastPercent != 100)
        OnMuxProgressEvent(*this, 100);
    return true;
}

// ---- Elementary files ------------------------------------------------------------------------------------------

bool TQvMkvMuxer::MuxElementaryStreams(const QString& Destination)
{
    failure_ = {};
    Notices.clear();
    if (!InitMediaFramework()) {
        failure_ = QtFailure(QStringLiteral("GStreamer is not available."));
        return false;
    }
    TRun run;
    run.Pipeline = gst_pipeline_new("muxer");
    const TOutcome<GstElement*> mux = Make(FileFormat == ffMP4 ? "mp4mux" : "matroskamux");
    if (!mux.Ok()) {
        failure_ = mux.Failure();
        return false;
    }
    run.Mux = mux.Value();
    gst_bin_add(GST_BIN(run.Pipeline), run.Mux);
    bool videoDone = false;
    const int count = std::clamp(ElementaryFileCount, 0, MuxerListSize);
    // Starts at 0, so positive delays alone subtract nothing: 200 and 500 ms stay as they are.
    // With -100 and 50 ms the minimum is -100 and the offsets become 0 and 150, so no offset is
    // ever negative.
    int earliestDelay = 0;
    for (int i = 0; i < count; ++i)
        earliestDelay = std::min(earliestDelay, ElementaryFiles[i].DelayMs);
    for (int i = 0; i < count; ++i) {
        const TESStream& e = ElementaryFiles[i];
        const QString ext = QFileInfo(e.FileName).suffix().toLower();
        if (!QFileInfo(e.FileName).isFile()) {
            failure_ = QtFailure(QStringLiteral("Elementary file not found: ") + e.FileName);
            return false;
        }
        // Only a placeholder: each branch below either assigns an element or goes on to the next
        // file.
        TOutcome<GstElement*> made = TFailure{};
        QStringList parsers;
        QString title;
        if (TBCPushPinH264::AcceptsFile(e.FileName)) {
            if (videoDone) {
                Log(QStringLiteral("Only one video stream is muxed; left out: ") + e.FileName);
                continue;
            }
            videoDone = true;
            made = Make(H264PushSourceFactory);
            parsers << H264Chain(FileFormat == ffMP4);
        } else if (ext == QLatin1String("eac3")) {
            // This suffix is tested before TBCPushPinAC3::AcceptsFile, so such a file is left out
            // whatever that test would say. Notice also keeps the line in Notices, while the other
            // files left out are only logged.
            Notice(QStringLiteral("E-AC-3 files cannot be muxed by this muxer; left out: ") + e.FileName);
            continue;
        } else if (TBCPushPinAC3::AcceptsFile(e.FileName)) {
            made = Make(AC3PushSourceFactory);
            parsers << QStringLiteral("ac3parse");
        } else if (ext == QLatin1String("mp2") || ext == QLatin1String("mpa")) {
            made = Make("filesrc");
            parsers << QStringLiteral("mpegaudioparse");
        } else {
            Log(QStringLiteral("Not a stream the muxer takes, left out: ") + e.FileName);
            continue;
        }
        if (!made.Ok()) {
            failure_ = made.Failure();
            return false;
        }
        GstElement* source = made.Value();
        // Counts only the files that are really muxed; RunPipeline measures its progress against
        // this sum.
        run.InputSize += QFileInfo(e.FileName).size();
        run.Sources << e.FileName;
        g_object_set(source, "location", QFile::encodeName(e.FileName).constData(), nullptr);
        gst_bin_add(GST_BIN(run.Pipeline), source);
        // Each stream keeps its start against the others; the earliest starts the file.
        const int64_t offset = int64_t(e.DelayMs - earliestDelay) * GST_MSECOND;
        if (const TOutcome<> linked = LinkChain(GST_BIN(run.Pipeline), source, parsers, title, e.Language, run.Mux,
                                                run.Span, offset);
            !linked.Ok()) {
            failure_ = linked.Failure();
            return false;
        }
        // One entry per linked stream, added only after its link succeeded, so that entry i
        // belongs to track i + 1 of the file.
        run.TrackFlags.push_back(TTrackFlags{});
    }
    if (run.TrackFlags.empty()) {
        failure_ = QtFailure(QStringLiteral("No elementary file to mux."));
        return false;
    }
    return RunPipeline(run, Destination);
}

// ---- The run ---------------------------------------------------------------------------------------------------

bool TQvMkvMuxer::RunPipeline(TRun& Run, const QString& Destination)
{
    // Refuses a destination that is one of the files being read, then plays the pipeline into it.
    // The loop ends at the end of the stream, an error, an abort or a stall; only a run without a
    // failure goes on to the header work and the commit.
    TOutputDevice output(Destination);
    for (const QString& source : Run.Sources)
        output.AddSource(source);
    // Held open: the headers are mended through it once the muxer is done.
    if (!output.Create()) {
        failure_ = QtFailure(QStringLiteral("Setting destination file name failed.") + QStringLiteral(" ") + FailureText(output.Failure()));
        return false;
    }
    const TOutcome<GstElement*> made = Make("filesink");
    if (!made.Ok()) {
        failure_ = made.Failure();
        return false;
    }
    GstElement* sink = made.Value();
    g_object_set(sink, "location", QFile::encodeName(output.WritePath()).constData(), nullptr);
    // Matroska: times from the earliest stream's start, as players expect of a file.
    if (FileFormat == ffMKV)
        g_object_set(Run.Mux, "offset-to-zero", TRUE, nullptr);
    gst_bin_add(GST_BIN(Run.Pipeline), sink);
    if (!gst_element_link(Run.Mux, sink)) {
        failure_ = QtFailure(QStringLiteral("Setting destination file name failed."));
        return false;
    }
    GstBus* bus = gst_element_get_bus(Run.Pipeline);
    if (gst_element_set_state(Run.Pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        // The element that refused to start has said why.
        failure_ = QtFailure(QStringLiteral("Starting muxing failed."));
        if (GstMessage* m = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
            GError* e = nullptr;
            gst_message_parse_error(m, &e, nullptr);
            failure_ = QtFailure(FailureText(failure_) + QStringLiteral("\n") + QString::fromUtf8(e ? e->message : ""));
            g_clear_error(&e);
            gst_message_unref(m);
        }
        gst_object_unref(bus);
        return false;
    }
    // The watchdog restarts whenever the output has changed its size. Growth of the output is the
    // only sign of life it knows, so a muxer that reads for longer than StallTimeoutMs without
    // writing counts as stalled.
    QElapsedTimer sinceMove;
    sinceMove.start();
    int64_t lastOutput = -1;
    int lastPercent = -1;
    bool done = false;
    while (!done) {
        // Asked in every round, also while messages keep coming. failure_ is set before leaving,
        // which makes the code behind the loop discard the output.
        if (OnIdle && OnIdle(*this)) {
            failure_ = QtFailure(QStringLiteral("User aborted muxing."));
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
                    failure_ = QtFailure(QStringLiteral("An error ocurred during muxing.") + QStringLiteral("\n") + text);
                    Log(text + QStringLiteral(" ") + QString::fromUtf8(debug ? debug : ""));
                    done = true;
                } else {
                    // A warning is only logged; the run goes on.
                    Log(text);
                }
                g_clear_error(&e);
                g_free(debug);
            }
            gst_message_unref(m);
        }
        {
            std::lock_guard<std::mutex> guard(Run.Lock);
            if (!Run.LinkError.isEmpty() && !failure_.Failed()) {
                failure_ = QtFailure(Run.LinkError);
                done = true;
            }
        }
        if (done)
            break;
        const int64_t written = output.Size();
        if (written != lastOutput) {
            lastOutput = written;
            sinceMove.restart();
        } else if (sinceMove.elapsed() > StallTimeoutMs) {
            failure_ = QtFailure(QStringLiteral("Muxing stalled: nothing was read or written for %1 s.").arg(StallTimeoutMs / 1000));
            break;
        }
        // Input and output are nearly the same size, so bytes written stand for progress: 30 MB
        // out of 120 MB read gives 25. Container overhead can carry the output past the input,
        // hence the limit of 100.
        const int percent = Run.InputSize > 0 ? int(std::min<int64_t>(100, written * 100 / Run.InputSize)) : 0;
        if (percent != lastPercent) {
            lastPercent = percent;
            if (OnMuxProgressEvent)
                OnMuxProgressEvent(*this, percent);
        }
    }
    gst_object_unref(bus);
    // Has to come before any work on the headers: it stops the streaming threads and makes the
    // sink close its file, so nothing is written behind the corrections.
    gst_element_set_state(Run.Pipeline, GST_STATE_NULL);
    if (failure_.Failed()) {
        output.Discard();
        return false;
    }
    // A muxer that met the end without any stream data still writes its headers: that is no file.
    if (FileFormat == ffMKV && TMuxedFileHeaders::MatroskaClusterCount(output.File()) <= 0) {
        output.Discard();
        failure_ = QtFailure(QStringLiteral("An error ocurred during muxing.") + QStringLiteral("\n") +
                    QStringLiteral("The muxer wrote no picture or sound."));
        return false;
    }
    if (FileFormat == ffMKV) {
        // matroskamux gives the segment the longest single stream's span; the content runs from the earliest
        // start to the latest end.
        double seconds = 0;
        {
            std::lock_guard<std::mutex> guard(Run.Span.Lock);
            // Example: video from 0 to 60 s and audio from 2 to 61 s make 61 s, where the longest
            // single stream would give 60. Without any timed buffer the result is 0 and the
            // muxer's duration stays.
            seconds = Run.Span.First >= 0 ? double(Run.Span.End - Run.Span.First) / 1e9 : 0;
        }
        // From here to the commit a correction that fails is only logged, and the file is still
        // kept.
        if (seconds > 0)
            if (const TOutcome<> set = TMuxedFileHeaders::SetMatroskaDuration(output.File(), seconds); !set.Ok())
                Log(QStringLiteral("The segment duration could not be set: ") + FailureText(set.Failure()));
        // matroskamux writes the strings of its tags serialised, quotes and escapes and all.
        if (const TOutcome<int> mended = TMuxedFileHeaders::UnquoteMatroskaTagStrings(output.File()); !mended.Ok())
            Log(QStringLiteral("The tags could not be mended: ") + FailureText(mended.Failure()));
        ApplyTrackFlags(output.FileName(), Run.TrackFlags);
    } else {
        // MP4 tracks get only the enabled flag; isDefault is not used on this path.
        std::vector<bool> enabled;
        for (const TTrackFlags& f : Run.TrackFlags)
            enabled.push_back(f.isEnabled);
        if (const TOutcome<> marked = TMuxedFileHeaders::SetMp4TracksEnabled(output.File(), enabled); !marked.Ok())
            Log(QStringLiteral("The enabled tracks could not be marked: ") + FailureText(marked.Failure()));
    }
    if (!output.Commit(true)) {
        failure_ = QtFailure(QStringLiteral("Unknown muxing error.") + QStringLiteral(" ") + FailureText(output.Failure()));
        return false;
    }
    if (OnMuxProgressEvent && lastPercent != 100)
        OnMuxProgressEvent(*this, 100);
    return true;
}

// Has mkvpropedit set the flags in a single call. Nothing is returned, so a missing tool or a
// failed call leaves a line in the log and does not fail the mux.
void TQvMkvMuxer::ApplyTrackFlags(const QString& FileName, const std::vector<TTrackFlags>& Flags)
{
    if (MkvPropEditPath.isEmpty()) {
        Log(QStringLiteral("mkvpropedit not found: every track stays marked default and enabled"));
        return;
    }
    QStringList arguments{QStringLiteral("--quiet"), FileName};
    // The tool counts tracks from 1. The second track, not default but enabled, becomes "--edit
    // track:2 --set flag-default=0 --set flag-enabled=1".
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

// The index counts from 0 among streams of the wanted kind. With audio, video, audio listed, audio
// index 1 gives entry 2 and video index 1 gives -1. seen grows only on entries of that kind,
// because the comparison before it cuts the test short.
int TQvMkvMuxer::FindStream(bool isVideo, int VideoIndex, int AudioIndex) const
{
    int seen = 0;
    const int wanted = isVideo ? VideoIndex : AudioIndex;
    for (int i = 0; i < std::min(StreamCount, MuxerListSize); ++i)
        if (StreamList[i].isVideo == isVideo && seen++ == wanted)
            return i;
    return -1;
}

// A copy next to the given mkvmerge wins over one on the search path. The result is empty when
// neither exists, the value for which ApplyTrackFlags skips the tool.
QString TQvMkvMuxer::FindMkvPropEdit(const QString& MkvMergePath)
{
    if (!MkvMergePath.isEmpty()) {
        const QString beside = QFileInfo(MkvMergePath).absolutePath() + QStringLiteral("/mkvpropedit");
        if (QFileInfo(beside).isExecutable())
            return beside;
    }
    return QStandardPaths::findExecutable(QStringLiteral("mkvpropedit"));
}

// For what the host should still be able to read after the run; both mux methods clear the list
// when they start.
void TQvMkvMuxer::Notice(const QString& Line)
{
    Notices << Line;
    Log(Line);
}

void TQvMkvMuxer::Log(const QString& Line)
{
    if (OnLog)
        OnLog(*this, Line);
}
