#pragma once

#include <QString>

#include <array>

// The settings catalogue: every value the program keeps under its three keys, with its type, the
// default written at first start and the value a missing one stands for. A value whose default is
// derived at run time (a folder, a program path, a size from the recording) reads as 0 or empty here;
// its reader derives the default.

inline const QString ProductKey = QStringLiteral("\\Software\\Quorvin\\Tevaro");
inline const QString SettingsKey = QStringLiteral("\\Software\\Quorvin\\Tevaro\\Settings");
inline const QString LastKey = QStringLiteral("\\Software\\Quorvin\\Tevaro\\Last");
inline const QString PositionsKey = QStringLiteral("\\Software\\Quorvin\\Tevaro\\Positions");

enum class TSettingType { Bool, Int, String, Float, Binary };

struct TSettingEntry {
    const char* Name;
    TSettingType Type;
    int WhenMissing;  // bool and int values
};

struct TFirstStartDefault {
    const char* Name;
    TSettingType Type;
    int Value;
};

// Value names under SettingsKey.
namespace Setting {
inline constexpr const char* Language = "Language";
inline constexpr const char* LanguagePrLCID = "LanguagePrLCID";
inline constexpr const char* ShowLogfileWindow = "ShowLogfileWindow";
inline constexpr const char* UpdateCheck = "UpdateCheck";
inline constexpr const char* UpdateCheckBeta = "UpdateCheckBeta";
inline constexpr const char* PlaySound = "PlaySound";
inline constexpr const char* DisableFormAnimation = "DisableFormAnimation";
inline constexpr const char* DisableBorderDecoration = "DisableBorderDecoration";
inline constexpr const char* DisableFormSkin = "DisableFormSkin";
inline constexpr const char* EnableTeletextViewer = "EnableTeletextViewer";
inline constexpr const char* TempFolder = "TempFolder";
inline constexpr const char* CreateLogfile = "CreateLogfile";
inline constexpr const char* CreateTxtfile = "CreateTxtfile";
inline constexpr const char* ADS_SupportForNTFS = "ADS_SupportForNTFS";
inline constexpr const char* RememberLastPathInDialogs = "RememberLastPathInDialogs";
inline constexpr const char* MenuFileOpenedHistoryCount = "MenuFileOpenedHistoryCount";
inline constexpr const char* MenuFileCreatedHistoryCount = "MenuFileCreatedHistoryCount";
inline constexpr const char* Priority = "Priority";
inline constexpr const char* DirectXVersion = "DirectXVersion";
inline constexpr const char* LastUpdateMessage_Version = "LastUpdateMessage_Version";
inline constexpr const char* LastUpdateMessage_Date = "LastUpdateMessage_Date";
// The update server's address (scheme and host); missing means the maker's server.
inline constexpr const char* UpdateServer = "UpdateServer";
inline constexpr const char* InstantSubStreamWriting = "InstantSubStreamWriting";
inline constexpr const char* TimerPatchMode = "TimerPatchMode";
inline constexpr const char* PESDuplicatePacketHandling = "PESDuplicatePacketHandling";
inline constexpr const char* NoTeletext = "NoTeletext";
inline constexpr const char* NoSubtitles = "NoSubtitles";
inline constexpr const char* CutOutPreferCuttingBefore = "CutOutPreferCuttingBefore";
inline constexpr const char* IPFrameCutting = "IPFrameCutting";
inline constexpr const char* RemoveH264FillerData = "RemoveH264FillerData";
inline constexpr const char* IPFrameCuttingRemoveBFrames = "IPFrameCuttingRemoveBFrames";
inline constexpr const char* IPFrameCuttingRemoveBFramesIgnoreFirst = "IPFrameCuttingRemoveBFramesIgnoreFirst";
inline constexpr const char* ForceAC3TypeConsistence = "ForceAC3TypeConsistence";
inline constexpr const char* noPIDsReserved = "noPIDsReserved";
inline constexpr const char* AC3PreferedModeDetection = "AC3PreferedModeDetection";
inline constexpr const char* AC3ModeDetectionPreScanCount = "AC3ModeDetectionPreScanCount";
inline constexpr const char* H264ARDetectionPreScanCount = "H264ARDetectionPreScanCount";
inline constexpr const char* MPEG2ARDetectionPreScanCount = "MPEG2ARDetectionPreScanCount";
inline constexpr const char* OutputPostprocessing = "OutputPostprocessing";
inline constexpr const char* EnhancedPCRResetCheck = "EnhancedPCRResetCheck";
inline constexpr const char* PCRResetSearchDepthMB = "PCRResetSearchDepthMB";
inline constexpr const char* AutomaticCommercialDetection = "AutomaticCommercialDetection";
inline constexpr const char* SearchForScrambledAreas = "SearchForScrambledAreas";
inline constexpr const char* ReOrderAudioStreamInPMT = "ReOrderAudioStreamInPMT";
inline constexpr const char* InsertAC3Frames = "InsertAC3Frames";
inline constexpr const char* AudioChangeFilterTime_ms = "AudioChangeFilterTime_ms";
inline constexpr const char* AddAdditionalFrameOn50FPSMovies = "AddAdditionalFrameOn50FPSMovies";
inline constexpr const char* TeletextDetectionPreScanCount = "TeletextDetectionPreScanCount";
inline constexpr const char* MaxReadBufferSize = "MaxReadBufferSize";
inline constexpr const char* TeletextProcessing = "TeletextProcessing";
inline constexpr const char* TeletextAnalysing = "TeletextAnalysing";
inline constexpr const char* CreateSeparateTeletextSubtitleFiles = "CreateSeparateTeletextSubtitleFiles";
inline constexpr const char* TeletextTimeOffset = "TeletextTimeOffset";
inline constexpr const char* TeletextSubtitleOnlyFromSelectedPages = "TeletextSubtitleOnlyFromSelectedPages";
inline constexpr const char* TeletextSubtitlePageList = "TeletextSubtitlePageList";
inline constexpr const char* TeletextSRTFileExtension = "TeletextSRTFileExtension";
inline constexpr const char* TeletextSRTTextEncoding = "TeletextSRTTextEncoding";
inline constexpr const char* NoPreview = "NoPreview";
inline constexpr const char* NoTimerLocking = "NoTimerLocking";
inline constexpr const char* IFrameDetection = "IFrameDetection";
inline constexpr const char* NoCuttingScreenShoots = "NoCuttingScreenShoots";
inline constexpr const char* NoAutoCuttingScreenShoots = "NoAutoCuttingScreenShoots";
inline constexpr const char* ScreenShootJPGQuality = "ScreenShootJPGQuality";
inline constexpr const char* UseFastSampleGrabbing = "UseFastSampleGrabbing";
inline constexpr const char* FrameSeekingAccuracyFixForFfdshow = "FrameSeekingAccuracyFixForFfdshow";
inline constexpr const char* ThumbnailViewInterval = "ThumbnailViewInterval";
inline constexpr const char* ThumbnailViewSize = "ThumbnailViewSize";
inline constexpr const char* Default_VideoMpegFilter = "Default_VideoMpegFilter";
inline constexpr const char* Default_VideoH264Filter = "Default_VideoH264Filter";
inline constexpr const char* Default_Demuxer = "Default_Demuxer";
inline constexpr const char* Default_AudioFilter = "Default_AudioFilter";
inline constexpr const char* Default_VideoRendererFilter = "Default_VideoRendererFilter";
inline constexpr const char* PreviewVolume = "PreviewVolume";
inline constexpr const char* PreviousHaaliCustomAvcMt = "PreviousHaaliCustomAvcMt";
inline constexpr const char* ExportAllAudioForMP4 = "ExportAllAudioForMP4";
inline constexpr const char* TSMuxer_Path = "TSMuxer_Path";
inline constexpr const char* MKVToolnix_Path = "MKVToolnix_Path";
inline constexpr const char* ComSkip_Path = "ComSkip_Path";
inline constexpr const char* ComSkipVersion = "ComSkipVersion";
inline constexpr const char* ComSkipFileSize = "ComSkipFileSize";
inline constexpr const char* ComSkipForH264 = "ComSkipForH264";
inline constexpr const char* ComSkipThreads = "ComSkipThreads";
inline constexpr const char* DialogSkipScrambledPacketsOptions = "DialogSkipScrambledPacketsOptions";
inline constexpr const char* DialogDetectCommercialsOptions = "DialogDetectCommercialsOptions";
inline constexpr const char* DialogWrongStartPCRDetectedOptions = "DialogWrongStartPCRDetectedOptions";
inline constexpr const char* DialogCorrectPCRTimebaseOptions = "DialogCorrectPCRTimebaseOptions";
inline constexpr const char* DialogCorrectPCRProblemAtTheEnd = "DialogCorrectPCRProblemAtTheEnd";
inline constexpr const char* DialogCorrectFullRangeVideoFlag = "DialogCorrectFullRangeVideoFlag";
inline constexpr const char* DialogPatchVideoPESLength = "DialogPatchVideoPESLength";
inline constexpr const char* DialogCorrectStreamIDsForAC3 = "DialogCorrectStreamIDsForAC3";
inline constexpr const char* DialogCorrectPCRProblemsRestart = "DialogCorrectPCRProblemsRestart";
inline constexpr const char* DialogCorrectScrambledProblemsRestart = "DialogCorrectScrambledProblemsRestart";
inline constexpr const char* DialogCutOutScrambledAreasOptions = "DialogCutOutScrambledAreasOptions";
inline constexpr const char* DialogAdditionalStreamsAddToPMT = "DialogAdditionalStreamsAddToPMT";
inline constexpr const char* DialogOpenMultifile = "DialogOpenMultifile";
} // namespace Setting

// Value names under LastKey.
namespace Last {
inline constexpr const char* Last_BootStage = "Last_BootStage";
inline constexpr const char* FileOpenedHistory = "FileOpenedHistory";
inline constexpr const char* FileResultHistory = "FileResultHistory";
inline constexpr const char* Last_Filename = "Last_Filename";
inline constexpr const char* Last_FileSize = "Last_FileSize";
inline constexpr const char* Last_FileSize2 = "Last_FileSize2";
inline constexpr const char* Last_Time = "Last_Time";
inline constexpr const char* Last_CuttingList = "Last_CuttingList";
inline constexpr const char* Last_ErrorAreasCuttingList = "Last_ErrorAreasCuttingList";
inline constexpr const char* Last_ErrorAreasFilename = "Last_ErrorAreasFilename";
inline constexpr const char* Last_LogFilename = "Last_LogFilename";
inline constexpr const char* Last_OpenDialog1 = "Last_OpenDialog1";
inline constexpr const char* Last_SaveDialog1 = "Last_SaveDialog1";
inline constexpr const char* Last_OpenDialog1FileMerger = "Last_OpenDialog1FileMerger";
inline constexpr const char* Last_FilenameEdit1FileMerger = "Last_FilenameEdit1FileMerger";
inline constexpr const char* Last_ConverterOpenDialog = "Last_ConverterOpenDialog";
inline constexpr const char* Last_ConverterFilenameEdit1 = "Last_ConverterFilenameEdit1";
inline constexpr const char* Last_ConverterFormat = "Last_ConverterFormat";
inline constexpr const char* Last_RemuxerFormat = "Last_RemuxerFormat";
} // namespace Last

inline constexpr std::array<TSettingEntry, 94> SettingsCatalogue = {{
    {Setting::Language, TSettingType::String, 0},
    {Setting::LanguagePrLCID, TSettingType::Int, 0},
    {Setting::ShowLogfileWindow, TSettingType::Bool, 0},
    {Setting::UpdateCheck, TSettingType::Bool, 1},
    {Setting::UpdateCheckBeta, TSettingType::Bool, 0},
    {Setting::PlaySound, TSettingType::Bool, 1},
    {Setting::DisableFormAnimation, TSettingType::Bool, 0},
    {Setting::DisableBorderDecoration, TSettingType::Bool, 0},
    {Setting::DisableFormSkin, TSettingType::Bool, 0},
    {Setting::EnableTeletextViewer, TSettingType::Bool, 0},
    {Setting::TempFolder, TSettingType::String, 0},
    {Setting::CreateLogfile, TSettingType::Bool, 1},
    {Setting::CreateTxtfile, TSettingType::Bool, 1},
    {Setting::ADS_SupportForNTFS, TSettingType::Bool, 0},
    {Setting::RememberLastPathInDialogs, TSettingType::Bool, 0},
    {Setting::MenuFileOpenedHistoryCount, TSettingType::Int, 10},
    {Setting::MenuFileCreatedHistoryCount, TSettingType::Int, 10},
    {Setting::Priority, TSettingType::Int, 0},
    {Setting::DirectXVersion, TSettingType::String, 0},
    {Setting::LastUpdateMessage_Version, TSettingType::Float, 0},
    {Setting::LastUpdateMessage_Date, TSettingType::Float, 0},
    {Setting::InstantSubStreamWriting, TSettingType::Bool, 0},
    {Setting::TimerPatchMode, TSettingType::Int, 0},
    {Setting::PESDuplicatePacketHandling, TSettingType::Bool, 0},
    {Setting::NoTeletext, TSettingType::Bool, 0},
    {Setting::NoSubtitles, TSettingType::Bool, 0},
    {Setting::CutOutPreferCuttingBefore, TSettingType::Bool, 0},
    {Setting::IPFrameCutting, TSettingType::Bool, 0},
    {Setting::RemoveH264FillerData, TSettingType::Bool, 0},
    {Setting::IPFrameCuttingRemoveBFrames, TSettingType::Bool, 0},
    {Setting::IPFrameCuttingRemoveBFramesIgnoreFirst, TSettingType::Bool, 0},
    {Setting::ForceAC3TypeConsistence, TSettingType::Bool, 0},
    {Setting::noPIDsReserved, TSettingType::Bool, 0},
    {Setting::AC3PreferedModeDetection, TSettingType::Int, 0},
    {Setting::AC3ModeDetectionPreScanCount, TSettingType::Int, 0},
    {Setting::H264ARDetectionPreScanCount, TSettingType::Int, 0},
    {Setting::MPEG2ARDetectionPreScanCount, TSettingType::Int, 0},
    {Setting::OutputPostprocessing, TSettingType::Int, 0},
    {Setting::EnhancedPCRResetCheck, TSettingType::Bool, 0},
    {Setting::PCRResetSearchDepthMB, TSettingType::Int, 0},
    {Setting::AutomaticCommercialDetection, TSettingType::Bool, 0},
    {Setting::SearchForScrambledAreas, TSettingType::Bool, 0},
    {Setting::ReOrderAudioStreamInPMT, TSettingType::Bool, 0},
    {Setting::InsertAC3Frames, TSettingType::Bool, 0},
    {Setting::AudioChangeFilterTime_ms, TSettingType::Int, 10000},
    {Setting::AddAdditionalFrameOn50FPSMovies, TSettingType::Bool, 0},
    {Setting::TeletextDetectionPreScanCount, TSettingType::Int, 0},
    {Setting::MaxReadBufferSize, TSettingType::Int, 0},
    {Setting::TeletextProcessing, TSettingType::Bool, 0},
    {Setting::TeletextAnalysing, TSettingType::Bool, 0},
    {Setting::CreateSeparateTeletextSubtitleFiles, TSettingType::Bool, 0},
    {Setting::TeletextTimeOffset, TSettingType::Int, 0},
    {Setting::TeletextSubtitleOnlyFromSelectedPages, TSettingType::Bool, 0},
    {Setting::TeletextSubtitlePageList, TSettingType::String, 0},
    {Setting::TeletextSRTFileExtension, TSettingType::Int, 0},
    {Setting::TeletextSRTTextEncoding, TSettingType::Int, 0},
    {Setting::NoPreview, TSettingType::Bool, 0},
    {Setting::NoTimerLocking, TSettingType::Bool, 0},
    {Setting::IFrameDetection, TSettingType::Bool, 0},
    {Setting::NoCuttingScreenShoots, TSettingType::Bool, 0},
    {Setting::NoAutoCuttingScreenShoots, TSettingType::Bool, 0},
    {Setting::ScreenShootJPGQuality, TSettingType::Int, 74},
    {Setting::UseFastSampleGrabbing, TSettingType::Bool, 0},
    {Setting::FrameSeekingAccuracyFixForFfdshow, TSettingType::Bool, 0},
    {Setting::ThumbnailViewInterval, TSettingType::Int, 0},
    {Setting::ThumbnailViewSize, TSettingType::Int, 0},
    {Setting::Default_VideoMpegFilter, TSettingType::String, 0},
    {Setting::Default_VideoH264Filter, TSettingType::String, 0},
    {Setting::Default_Demuxer, TSettingType::String, 0},
    {Setting::Default_AudioFilter, TSettingType::String, 0},
    {Setting::Default_VideoRendererFilter, TSettingType::String, 0},
    {Setting::PreviewVolume, TSettingType::Int, 100},
    {Setting::PreviousHaaliCustomAvcMt, TSettingType::Int, 0},
    {Setting::ExportAllAudioForMP4, TSettingType::Bool, 0},
    {Setting::TSMuxer_Path, TSettingType::String, 0},
    {Setting::MKVToolnix_Path, TSettingType::String, 0},
    {Setting::ComSkip_Path, TSettingType::String, 0},
    {Setting::ComSkipVersion, TSettingType::String, 0},
    {Setting::ComSkipFileSize, TSettingType::Int, 0},
    {Setting::ComSkipForH264, TSettingType::Bool, 0},
    {Setting::ComSkipThreads, TSettingType::Int, 0},
    {Setting::DialogSkipScrambledPacketsOptions, TSettingType::Int, 0},
    {Setting::DialogDetectCommercialsOptions, TSettingType::Int, 0},
    {Setting::DialogWrongStartPCRDetectedOptions, TSettingType::Int, 0},
    {Setting::DialogCorrectPCRTimebaseOptions, TSettingType::Int, 0},
    {Setting::DialogCorrectPCRProblemAtTheEnd, TSettingType::Int, 0},
    {Setting::DialogCorrectFullRangeVideoFlag, TSettingType::Int, 0},
    {Setting::DialogPatchVideoPESLength, TSettingType::Int, 0},
    {Setting::DialogCorrectStreamIDsForAC3, TSettingType::Int, 0},
    {Setting::DialogCorrectPCRProblemsRestart, TSettingType::Int, 0},
    {Setting::DialogCorrectScrambledProblemsRestart, TSettingType::Int, 0},
    {Setting::DialogCutOutScrambledAreasOptions, TSettingType::Int, 0},
    {Setting::DialogAdditionalStreamsAddToPMT, TSettingType::Int, 0},
    {Setting::DialogOpenMultifile, TSettingType::Int, 0},
}};

// Written by WriteDefaultSettings, in this order, where the value does not exist yet.
inline constexpr std::array<TFirstStartDefault, 28> FirstStartDefaults = {{
    {Setting::NoTeletext, TSettingType::Bool, 1},
    {Setting::UpdateCheck, TSettingType::Bool, 1},
    {Setting::PlaySound, TSettingType::Bool, 1},
    {Setting::ComSkipForH264, TSettingType::Bool, 0},
    {Setting::TimerPatchMode, TSettingType::Int, 1},
    {Setting::IPFrameCutting, TSettingType::Bool, 1},
    {Setting::TeletextProcessing, TSettingType::Bool, 1},
    {Setting::TeletextAnalysing, TSettingType::Bool, 1},
    {Setting::IPFrameCuttingRemoveBFrames, TSettingType::Bool, 1},
    {Setting::IPFrameCuttingRemoveBFramesIgnoreFirst, TSettingType::Bool, 0},
    {Setting::CutOutPreferCuttingBefore, TSettingType::Bool, 1},
    {Setting::RemoveH264FillerData, TSettingType::Bool, 1},
    {Setting::UseFastSampleGrabbing, TSettingType::Bool, 1},
    {Setting::FrameSeekingAccuracyFixForFfdshow, TSettingType::Bool, 1},
    {Setting::AutomaticCommercialDetection, TSettingType::Bool, 1},
    {Setting::SearchForScrambledAreas, TSettingType::Bool, 1},
    {Setting::IFrameDetection, TSettingType::Bool, 1},
    {Setting::AC3ModeDetectionPreScanCount, TSettingType::Int, 18},
    {Setting::H264ARDetectionPreScanCount, TSettingType::Int, 18},
    {Setting::MPEG2ARDetectionPreScanCount, TSettingType::Int, 18},
    {Setting::RememberLastPathInDialogs, TSettingType::Bool, 1},
    {Setting::MenuFileOpenedHistoryCount, TSettingType::Int, 10},
    {Setting::MenuFileCreatedHistoryCount, TSettingType::Int, 10},
    {Setting::ThumbnailViewInterval, TSettingType::Int, 2},
    {Setting::ThumbnailViewSize, TSettingType::Int, 120},
    {Setting::PCRResetSearchDepthMB, TSettingType::Int, 140},
    {Setting::ADS_SupportForNTFS, TSettingType::Bool, 1},
    {Setting::CreateTxtfile, TSettingType::Bool, 1},
}};

// Under LastKey.
inline constexpr std::array<TSettingEntry, 19> LastCatalogue = {{
    {Last::Last_BootStage, TSettingType::Int, 0},
    {Last::FileOpenedHistory, TSettingType::String, 0},
    {Last::FileResultHistory, TSettingType::String, 0},
    {Last::Last_Filename, TSettingType::String, 0},
    {Last::Last_FileSize, TSettingType::Int, 0},
    {Last::Last_FileSize2, TSettingType::Int, 0},
    {Last::Last_Time, TSettingType::Float, 0},
    {Last::Last_CuttingList, TSettingType::Binary, 0},
    {Last::Last_ErrorAreasCuttingList, TSettingType::Binary, 0},
    {Last::Last_ErrorAreasFilename, TSettingType::String, 0},
    {Last::Last_LogFilename, TSettingType::String, 0},
    {Last::Last_OpenDialog1, TSettingType::String, 0},
    {Last::Last_SaveDialog1, TSettingType::String, 0},
    {Last::Last_OpenDialog1FileMerger, TSettingType::String, 0},
    {Last::Last_FilenameEdit1FileMerger, TSettingType::String, 0},
    {Last::Last_ConverterOpenDialog, TSettingType::String, 0},
    {Last::Last_ConverterFilenameEdit1, TSettingType::String, 0},
    {Last::Last_ConverterFormat, TSettingType::Int, 0},
    {Last::Last_RemuxerFormat, TSettingType::Int, 0},
}};
