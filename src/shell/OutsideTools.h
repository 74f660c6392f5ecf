#pragma once

#include <QString>

// Where the outside programs the program works with are: tsMuxeR and mkvmerge (MKVToolNix), found
// through their settings, the program folder and PATH; and how their version banners read.
class TOutsideTools {
public:
    QString TsMuxerPath;
    bool TsMuxerAvailable = false;
    QString MkvMergePath;
    bool MkvMergeAvailable = false;

    // The setting TSMuxer_Path when that file exists, else "tsMuxeR" in ProgramFolder, else tsMuxeR on
    // PATH; cleared and not available when none is an executable file.
    void FindTsMuxer(const QString& ProgramFolder);
    // "mkvmerge" in the folder MKVToolnix_Path when that folder holds it, else the mkvmerge beside the
    // MKVToolNix programs found on PATH; cleared and not available when there is none.
    void FindMkvMerge();
    // Both, as the main window does while it is created.
    void FindTools(const QString& ProgramFolder);

    // The version in tsMuxeR's banner ("tsMuxeR version 2.6.16. github.com/..." or "...  Version 2.6.12.
    // http://..."): what follows "version" on the first line that holds it, up to an address, without a
    // closing dot. The whole trimmed output when no line holds "version".
    static QString ParseTsMuxerVersion(const QString& Output);
    // "74.0.0" from "mkvmerge v74.0.0 ('You Oughta Know') 64-bit"; empty when the output is not that.
    static QString ParseMkvMergeVersion(const QString& Output);
    // mkvmerge in Folder ("<Folder>/mkvmerge"); empty when Folder holds no such executable.
    static QString MkvMergeInFolder(const QString& Folder);
};
