#pragma once

#include <QString>

#include <cstdint>
#include <vector>

// One installed element of the media framework's registry.
struct TDxFilterInfo {
    bool FileExists = false;
    QString FriendlyName;         // the element's factory name
    QString FileName;             // the plugin file (for the program's own elements the program itself)
    QString FileVersion;          // the plugin's version
    QString CLSID;                // the name of the plugin that holds the element
    uint32_t Merit = 0;           // the element's rank
    uint32_t FilterDataVersion = 0;  // nothing stands for it: 0
    uint8_t Flags = 0;            // 1: a file is registered; 2: it lies in the system's plugin folder; 4: it exists
    QString Package;              // the package the plugin comes from
};

// The inventory of the installed elements, read once from GStreamer's registry on the first look-up and
// kept (elements installed later are seen after a restart). Also the version of the media framework and
// the screens, which stand for the DirectX version and the display adapters. Main thread only, except the
// two static queries.
class TDirectShowInfo {
public:
    // Initialises the media framework when it is not yet; empty inventory when it cannot be used.
    void EnumerateFilters();
    // A copy of the entry of that factory name (any case); FileExists false and empty texts when there is none.
    TDxFilterInfo FindFilter(const QString& FriendlyName);
    // Every entry, in the registry's order.
    const std::vector<TDxFilterInfo>& Filters();
    int Count() const { return static_cast<int>(filters_.size()); }
    // The folder of the system's plugins, with a trailing "/"; empty when not known.
    const QString& SystemFolder() const { return systemFolder_; }

    // "GStreamer 1.22.0"; any thread.
    static QString GetDirectXVersion();
    // The screens the application knows, "<manufacturer> <model> (<name>)" each, joined by CR LF; empty
    // without a GUI application.
    static QString GetDisplayAdapters();

private:
    std::vector<TDxFilterInfo> filters_;
    QString systemFolder_;
};
