#pragma once

#include <QString>

// Where the outside muxers are: tsMuxeR (TS and M2TS) and mkvmerge (Matroska). An empty path: not found.
struct TMuxerTools {
    QString TsMuxerPath;
    QString MkvMergePath;

    bool TsMuxerFound() const { return !TsMuxerPath.isEmpty(); }
    bool MkvMergeFound() const { return !MkvMergePath.isEmpty(); }

    // Looks both up: the settings TSMuxer_Path (the program) and MKVToolnix_Path (its folder), then the
    // program folder, then PATH. Only executable files count.
    static TMuxerTools Find(const QString& ProgramFolder);
};
