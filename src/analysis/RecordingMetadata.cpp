#include "analysis/RecordingMetadata.h"

#include "analysis/RecordingState.h"
#include "platform/NativeFileName.h"
#include "platform/SettingsCatalogue.h"
#include "shell/LanguageStringDB.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QMetaType>

namespace {

QString WithExtension(const QString& FileName, const QString& Extension)
{
    const QFileInfo info(FileName);
    const QString suffix = info.suffix();
    const QString base = suffix.isEmpty() ? FileName : FileName.left(FileName.size() - suffix.size() - 1);
    return base + Extension;
}

} // namespace

TRecordingMetadata::TRecordingMetadata(TRecordingState& State)
    : state_(State)
{
    adsTool_.OnCopyError = [this](TADSTool&, const QString& StreamName, const QString& Reason) {
        state_.Log(QStringLiteral("Could not copy stream %1: %2").arg(StreamName, Reason));
    };
}

void TRecordingMetadata::ReadDvbViewerMetadata(const QString& FileName)
{
    const std::optional<int> enabled = state_.Settings().Integer(Setting::ADS_SupportForNTFS);
    if (!enabled || *enabled == 0)
        return;
    adsTool_.SetFilename(FileName);
    adsTool_.SetActive(true);
    // The fix run copies these streams to its output.
    state_.SourceHasNtfsStreams = adsTool_.Active() && !adsTool_.ADSFileList().empty();
    state_.NtfsStreamSourceName = FileName;
    if (adsTool_.Active() && adsTool_.ADSPropertyCount() > 0) {
        const QString author = adsTool_.SummaryText(4);
        if (author.toLower().contains(QLatin1String("dvb viewer"))) {
            TRecordingInfo& info = state_.RecordingInfo;
            info.RecordedBy = author;
            info.Valid = true;
            info.Title = adsTool_.SummaryText(2);
            info.Subject = adsTool_.SummaryText(3);
            info.Comments = adsTool_.SummaryText(6);
            info.Channel = adsTool_.PropertyText(2, 1);
            info.FileName = adsTool_.Filename();
            const QVariant date = adsTool_.PropertyValue(9, 1);
            const int type = date.metaType().id();
            info.RecordingDate =
                type == QMetaType::Double || type == QMetaType::Int ? date.toDouble() : 0.0;
        }
    }
    adsTool_.SetActive(false);
}

void TRecordingMetadata::LogDvbViewerMetadata()
{
    const TRecordingInfo& info = state_.RecordingInfo;
    if (!info.Valid)
        return;
    state_.Log(QString());
    state_.Log(QStringLiteral("Recorded by: ") + info.RecordedBy);
    if (info.RecordingDate > 0)
        state_.Log(QStringLiteral("Date       : ") + TLanguageStringDB::QDateTimeFromDateTime(info.RecordingDate)
                                                        .toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    state_.Log(QStringLiteral("Channel    : ") + info.Channel);
    state_.Log(QStringLiteral("Title      : ") + info.Title + QStringLiteral(" / ") + info.Subject);
    state_.Log(info.Comments);
    state_.Log(QString());
}

bool TRecordingMetadata::DetectTechnisatRecording(const QString& FileName) const
{
    if (state_.IsFoundPid(0))
        return false;
    const bool stream =
        NativeExists(WithExtension(FileName, QStringLiteral(".ts4"))) ||
        NativeExists(WithExtension(FileName, QStringLiteral(".ts")));
    const QString rec = WithExtension(FileName, QStringLiteral(".rec"));
    if (!stream || !NativeExists(rec) || !NativeExists(WithExtension(FileName, QStringLiteral(".mks"))))
        return false;
    QFile file(rec);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return file.readLine(4096).contains("rec day");
}

bool TRecordingMetadata::CopyRecordingStreams(const QString& SourceFile, const QString& TargetFile)
{
    return adsTool_.CopyStreams(SourceFile, TargetFile);
}
