#include "toolkit/OutputFolder.h"

#include "toolkit/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

std::string WithoutTrailingSlash(std::string Name)
{
    while (Name.size() > 1 && Name.back() == '/')
        Name.pop_back();
    return Name;
}

std::string ParentOf(const std::string& Name)
{
    const size_t slash = Name.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : Name.substr(0, slash);
}

void RemoveTree(const std::string& Path)
{
    std::error_code ec;
    // remove_all does not follow the links it meets.
    std::filesystem::remove_all(Path, ec);
}

} // namespace

TOutputFolder::~TOutputFolder()
{
    Discard();
}

bool TOutputFolder::Fail(const std::string& Text)
{
    failure_.Keep({target_, Text});
    return false;
}

bool TOutputFolder::Create(const std::string& Target)
{
    if (!staging_.empty())
        return Fail("Cannot create " + Target + ": the folder is made already");
    target_ = WithoutTrailingSlash(Target);
    struct stat st {};
    if (target_.empty())
        return Fail("No folder name given");
    if (::stat(target_.c_str(), &st) == 0 && !S_ISDIR(st.st_mode))
        return Fail("Cannot create " + target_ + ": " + std::strerror(ENOTDIR));
    TOutputFile::RemoveStaleTemporaries(ParentOf(target_));
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string staging = TOutputFile::TemporaryNameFor(target_);
        if (::mkdir(staging.c_str(), 0777) != 0) {
            if (errno == EEXIST)
                continue;
            return Fail("Cannot create " + target_ + ": " + std::strerror(errno));
        }
        staging_ = staging;
        // Held while the run lives, so that no later run takes the folder for a stale one.
        lock_ = ::open(staging_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (lock_ >= 0)
            ::flock(lock_, LOCK_EX | LOCK_NB);
        return true;
    }
    return Fail("Cannot create " + target_ + ": no free temporary name");
}

bool TOutputFolder::Commit(bool RequireContent)
{
    if (staging_.empty())
        return Fail("Cannot create " + target_ + ": nothing was made");
    std::error_code ec;
    const bool empty = std::filesystem::is_empty(staging_, ec);
    if (RequireContent && (ec || empty)) {
        Discard();
        return Fail(target_ + " is empty");
    }
    if (!MoveEntries()) {
        Discard();
        return false;
    }
    if (staging_ != target_)
        ::rmdir(staging_.c_str());
    staging_.clear();
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
    return true;
}

bool TOutputFolder::MoveEntries()
{
    struct stat st {};
    if (::lstat(target_.c_str(), &st) != 0) {
        if (::rename(staging_.c_str(), target_.c_str()) != 0)
            return Fail("Cannot create " + target_ + ": " + std::strerror(errno));
        staging_ = target_;
        return true;
    }
    if (!S_ISDIR(st.st_mode))
        return Fail("Cannot create " + target_ + ": " + std::strerror(ENOTDIR));
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(staging_, ec))
        names.push_back(e.path().filename().string());
    if (ec)
        return Fail("Cannot read " + staging_ + ": " + ec.message());
    for (const std::string& name : names) {
        const std::string from = staging_ + "/" + name;
        const std::string to = target_ + "/" + name;
        // An entry of that name goes aside first: a folder cannot be renamed over one that is not empty.
        std::string aside;
        if (::lstat(to.c_str(), &st) == 0) {
            aside = TOutputFile::TemporaryNameFor(to);
            if (::rename(to.c_str(), aside.c_str()) != 0)
                return Fail("Cannot replace " + to + ": " + std::strerror(errno));
        }
        if (::rename(from.c_str(), to.c_str()) != 0) {
            const int error = errno;
            if (!aside.empty())
                ::rename(aside.c_str(), to.c_str());
            return Fail("Cannot create " + to + ": " + std::strerror(error));
        }
        if (!aside.empty())
            RemoveTree(aside);
    }
    return true;
}

void TOutputFolder::Discard()
{
    if (staging_.empty() || staging_ == target_)
        return;
    RemoveTree(staging_);
    staging_.clear();
    if (lock_ >= 0)
        ::close(lock_);
    lock_ = -1;
}
