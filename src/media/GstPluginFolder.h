#pragma once

#include "toolkit/Failure.h"

#include <QString>

// The user's own GStreamer plugins: registering copies a plugin into $XDG_DATA_HOME/gstreamer-1.0/plugins,
// unregistering removes it from there (never elsewhere), and removing the registry cache makes the next
// start scan every plugin again. None of it runs as root: that would change root's own folders, where the
// files would not be the user's. Each returns false with Failure set when it did nothing.
class TGstPluginFolder {
public:
    // AsRoot: whether the program runs as root (asked of the process by default).
    explicit TGstPluginFolder(bool AsRoot);
    TGstPluginFolder();

    // $XDG_DATA_HOME/gstreamer-1.0/plugins (without a trailing "/").
    static QString UserPluginFolder();
    // GST_REGISTRY, else $XDG_CACHE_HOME/gstreamer-1.0/registry.<machine>.bin and its kin.
    static QString RegistryCacheFolder();

    // Copies a shared object into the user's plugin folder (replacing one of the same name); the new plugin
    // is seen after a restart.
    bool RegisterFilterFile(const QString& FileName);
    // Deletes a plugin file that lies in the user's plugin folder.
    bool UnregisterFilterFile(const QString& FileName);
    // True when FileName is a file of the user's plugin folder.
    static bool InUserPluginFolder(const QString& FileName);
    // Deletes GStreamer's registry cache of the user.
    bool RemoveRegistryCache();

    const TFailure& Failure() const { return failure_; }
    bool AsRoot() const { return asRoot_; }

private:
    bool Refused(const QString& Text);
    bool asRoot_;
    TFailure failure_;
};
