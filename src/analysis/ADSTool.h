#pragma once

#include <QString>
#include <QUuid>
#include <QVariant>

#include <cstdint>
#include <functional>
#include <vector>

// One property read from a property set.
struct TADSProperties {
    QUuid FMTID;
    uint32_t PropertyId = 0;
    uint32_t Kind = 0;          // 1 for every property read
    uint16_t ValueType = 0;     // the variant type of the stored value
    QVariant Value;
    QString Text;
};

// One named stream of a file: "file:name", and the low 32 bits of its size.
struct TADSStreamEntry {
    QString Name;
    uint32_t Size = 0;
};
using TADSFileList = std::vector<TADSStreamEntry>;

// The property sets read, as the structured-storage API names them.
inline const QUuid FMTID_UserDefinedProperties{QStringLiteral("{D5CDD505-2E9C-101B-9397-08002B2CF9AE}")};
inline const QUuid FMTID_SummaryInformation{QStringLiteral("{F29F85E0-4FF9-1068-AB91-08002B27B3D9}")};
inline const QUuid FMTID_MediaFileSummaryInformation{QStringLiteral("{64440492-4C8B-11D1-8B70-080036B11A03}")};
inline const QUuid FMTID_MusicProperties{QStringLiteral("{56A3372E-CE9C-11D2-9F0E-006097C686F6}")};
inline const QUuid FMTID_DocSummaryInformation{QStringLiteral("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}")};

// The named streams of a file and the property sets that recording software stores in them. On Linux
// the streams are the file's extended attributes in the "user." namespace (as an NTFS volume mounted with
// streams exposed as extended attributes shows them): stream "name" is attribute "user.name". A property
// set is the stream that the structured-storage API keeps it in ("\005SummaryInformation", ...), in the
// serialised property-set format.
class TADSTool {
public:
    TADSTool() = default;

    const QString& Filename() const { return filename_; }
    void SetFilename(const QString& Value) { filename_ = Value; }
    bool Active() const { return active_; }
    // True reads the streams and the four property sets of Filename; false forgets them. Nothing happens
    // when the value does not change or Filename names no existing file.
    void SetActive(bool Value);
    const TADSFileList& ADSFileList() const { return adsFileList_; }
    void SetADSFileList(const TADSFileList& Value) { adsFileList_ = Value; }
    int ADSPropertyCount() const { return propertyCount_; }
    void SetADSPropertyCount(int) {}
    const TADSProperties& Property(int Index) const { return properties_.at(static_cast<size_t>(Index)); }

    // The named streams of a file; false when its volume keeps none or they cannot be listed.
    static bool ListStreams(const QString& FileName, TADSFileList& List);
    // Whether the volume that holds Path keeps named streams (user extended attributes); it stands for
    // the NTFS test of the Windows program.
    static bool IsNtfsVolume(const QString& Path);
    // The file-system name of the volume that holds Path.
    static QString VolumeFileSystem(const QString& Path);
    // The stream that holds a property set ("\005" and a name).
    static QString PropertySetStreamName(const QUuid& FMTID);

    // Reads the property set FMTID of Filename into the table; false when it is absent or unreadable.
    bool ReadPropertySet(const QUuid& FMTID);
    // The same from the bytes of a property-set stream.
    bool ReadPropertySetBytes(const QUuid& FMTID, const QByteArray& Stream);

    QString SummaryText(uint32_t PropertyId) const;
    // Set 2 the media-file summary information, 3 the music properties, any other the user-defined ones.
    QString PropertyText(uint32_t PropertyId, int Set) const;
    QVariant PropertyValue(uint32_t PropertyId, int Set) const;
    int FindProperty(uint32_t PropertyId, const QUuid& FMTID) const;
    void AddProperty(const QUuid& FMTID, uint32_t PropertyId, uint32_t Kind);
    void ClearProperties();

    // Copies every named stream of SourceFile to TargetFile; true when all copies succeeded (also when
    // there is none), false when a file is missing or a copy failed (each failure is reported).
    bool CopyStreams(const QString& SourceFile, const QString& TargetFile);
    // Copies "file:stream" to "file:stream", creating or replacing the target stream.
    bool CopyStreamFile(const QString& SourceStreamName, const QString& TargetStreamName);
    // The tail of a stream name from its last ":" on.
    static QString StreamNameOf(const QString& StreamName);

    // Raised for each stream that could not be copied, with the reason.
    std::function<void(TADSTool& Sender, const QString& StreamName, const QString& Reason)> OnCopyError;

private:
    static const QUuid& SetOf(int Set);
    void CopyFailed(const QString& StreamName, const QString& Reason);

    QString filename_;
    bool active_ = false;
    TADSFileList adsFileList_;
    std::vector<TADSProperties> properties_ = std::vector<TADSProperties>(100);
    int propertyCount_ = 0;
};
