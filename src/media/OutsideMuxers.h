#pragma once

#include "shell/SettingLookup.h"

#include <QString>

// Where the outside muxers are: the remux run and the format converter offer only the targets whose muxer
// was found. A path is set only together with its found flag, and always names an executable file.
struct TOutsideMuxers {
    bool TsMuxerFound = false;
    QString TsMuxerPath;
    bool MkvMergeFound = false;
    QString MkvMergePath;
    // The stand-in of the Haali Matroska Muxer (matroskamux) is installed; set by the system-information step.
    bool HaaliMuxerFound = false;

    // The setting TSMuxer_Path (the program itself), else "tsMuxeR" (or "tsmuxer") in ProgramFolder, else
    // on PATH.
    void FindTsMuxer(const QString& ProgramFolder, const TSettingLookup& Settings);
    // "mkvmerge" in the folder of the setting MKVToolnix_Path, else beside the MKVToolNix GUI of the App
    // Paths entry mmg.exe (which is looked up on PATH).
    void FindMkvMerge(const TSettingLookup& Settings);
};
