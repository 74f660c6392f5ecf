#pragma once

#include <string>

// A folder of files an outside program writes (a Blu-ray or AVCHD structure), by the rules of OutputFile.h:
// the program writes into a staging folder beside the target, named as TOutputFile names its temporaries;
// only Commit moves what was written into
// the target folder, each top-level entry in one step that replaces an entry of that name (files of the
// target that the program did not write stay). Discard, or destroying an uncommitted folder, removes the
// staging folder with everything in it.
class TOutputFolder {
public:
    TOutputFolder() = default;
    ~TOutputFolder();
    TOutputFolder(const TOutputFolder&) = delete;
    TOutputFolder& operator=(const TOutputFolder&) = delete;

    // Makes the staging folder for Target (a folder that may exist; its parent must); false with ErrorText.
    bool Create(const std::string& Target);
    const std::string& Target() const { return target_; }
    // Where the writer writes until Commit.
    const std::string& Path() const { return staging_; }
    // Moves every entry of the staging folder into the target (made when missing); false with ErrorText,
    // and the staging folder removed, when anything cannot be moved, or (RequireContent) nothing was written.
    bool Commit(bool RequireContent = false);
    void Discard();
    const std::string& ErrorText() const { return errorText_; }

private:
    bool Fail(const std::string& Text);
    bool MoveEntries();

    std::string target_;
    std::string staging_;
    int lock_ = -1;
    std::string errorText_;
};
